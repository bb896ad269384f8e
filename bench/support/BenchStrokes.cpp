// SPDX-License-Identifier: MIT
#include "bench/support/BenchStrokes.h"

#include "draw/DataPackage.h"
#include "draw/XBase.h"

#include <algorithm>
#include <cmath>

namespace vorel::bench {

quint32 randomStrokeColour(QRandomGenerator& random) {
    const quint32 alpha = random.bounded(2) == 0 ? 0xFF : 0x30 + random.bounded(0xB0);
    return (alpha << 24) | (random.generate() & 0xFFFFFF);
}

QString wanderingPencilRecord(QRandomGenerator& random) {
    double x = random.bounded(1800.0) + 60, y = random.bounded(960.0) + 60;
    double heading = random.bounded(6.283);
    QString points;
    for (int i = 0; i < 50; ++i) {
        heading += random.bounded(0.6) - 0.3;
        x = std::clamp(x + 4 * std::cos(heading), 0.0, 1919.0);
        y = std::clamp(y + 4 * std::sin(heading), 0.0, 1079.0);
        points += XBase::encode(x * 1000, 4) + XBase::encode(y * 1000, 4);
    }
    const double width = 1 + random.bounded(8);
    return QStringLiteral("000") +
           DataPackage::encode({XBase::encode(randomStrokeColour(random)), XBase::encode(width * 10)},
                               points);
}

} // namespace vorel::bench
