// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace vorel::platform {

// How far apart two images are; compared on premultiplied ARGB channels.
struct ImageDifference {
    bool sameSize = true;
    // Pixels where some channel differs by more than the tolerance.
    qsizetype differingPixels = 0;
    // The largest channel difference seen anywhere.
    int largestChannelDelta = 0;
    // The first differing pixel in reading order, with both values, for a readable failure.
    QPoint firstDifference{-1, -1};
    QRgb firstExpected = 0, firstActual = 0;

    bool matches() const { return sameSize && differingPixels == 0; }
    QString describe() const;
};

// Compares `actual` with `expected` allowing each channel to differ by up to `tolerance`.
ImageDifference compareImages(const QImage& expected, const QImage& actual, int tolerance);

} // namespace vorel::platform
