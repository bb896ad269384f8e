// SPDX-License-Identifier: MIT
#include "bench/support/BenchStrokes.h"

#include "draw/DataPackage.h"
#include "draw/XBase.h"

#include <algorithm>
#include <cmath>

namespace vorel::bench {

// Translucent alphas run from 0x30 to 0xDF, so no stroke is invisible, and full opacity comes only
// from the first branch.
quint32 randomStrokeColour(QRandomGenerator& random) {
    const quint32 alpha = random.bounded(2) == 0 ? 0xFF : 0x30 + random.bounded(0xB0);
    return (alpha << 24) | (random.generate() & 0xFFFFFF);
}

QString wanderingPencilRecord(QRandomGenerator& random) {
    double x = random.bounded(1800.0) + 60, y = random.bounded(960.0) + 60;
    double heading = random.bounded(6.283);
    QString points;
    for (int i = 0; i < 50; ++i) {
        // The heading turns by at most 0.3 radians a point, which makes a smooth curve instead of
        // a scribble.
        heading += random.bounded(0.6) - 0.3;
        // A stroke that wanders off slides along the paper's edge: x stays within 0 to 1919 before
        // it is scaled by 1000.
        x = std::clamp(x + 4 * std::cos(heading), 0.0, 1919.0);
        y = std::clamp(y + 4 * std::sin(heading), 0.0, 1079.0);
        points += XBase::encode(x * 1000, 4) + XBase::encode(y * 1000, 4);
    }
    const double width = 1 + random.bounded(8);
    return QStringLiteral("000") +
           DataPackage::encode({XBase::encode(randomStrokeColour(random)), XBase::encode(width * 10)},
                               points);
}

namespace {

QString point4(double value) {
    return XBase::encode(value, 4);
}

// The points circle the centre in steps of about 9 degrees. The radius stays below 60 and the
// centre at least 60 from each edge, so no clamp is needed.
QString fillRecord(QRandomGenerator& random) {
    const double cx = random.bounded(1800.0) + 60, cy = random.bounded(960.0) + 60;
    QString points;
    for (int i = 0; i < 40; ++i) {
        const double angle = i * 6.283 / 40, radius = 20 + random.bounded(40.0);
        points +=
            point4((cx + radius * std::cos(angle)) * 100) + point4((cy + radius * std::sin(angle)) * 100);
    }
    return QStringLiteral("010") + DataPackage::encode({XBase::encode(randomStrokeColour(random))}, points);
}

QString brushRecord(QRandomGenerator& random) {
    double x = random.bounded(1800.0) + 60, y = random.bounded(960.0) + 60;
    QString points;
    double length = 0;
    for (int i = 0; i < 40; ++i) {
        x += 5;
        y += random.bounded(6.0) - 3;
        // Counts the rightward advance only, not the drift in y, so it ends at 40 * 5 = 200.
        length += 5;
        points += point4(x * 100) + point4(y * 100) + point4((30 + random.bounded(70)) * 1.0);
    }
    return QStringLiteral("040") +
           DataPackage::encode({QStringLiteral("1"), XBase::encode(randomStrokeColour(random)),
                                XBase::encode(length), XBase::encode(8)},
                               points);
}

} // namespace

// One generator with a fixed seed feeds all records in turn, so a smaller count gives the start of
// a longer list, and an extra random draw in any record changes all that follow.
std::vector<QString> busyRoomRecords(int count) {
    QRandomGenerator random(2024);
    std::vector<QString> records;
    for (int i = 0; i < count; ++i) {
        // Remainders 10 and 21 put ten pencil strokes before each fill and each brush stroke.
        if (i % 22 == 10)
            records.push_back(fillRecord(random));
        else if (i % 22 == 21)
            records.push_back(brushRecord(random));
        else
            records.push_back(wanderingPencilRecord(random));
    }
    return records;
}

} // namespace vorel::bench
