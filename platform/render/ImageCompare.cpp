// SPDX-License-Identifier: MIT
#include "platform/render/ImageCompare.h"

#include <algorithm>
#include <cstdlib>

namespace vorel::platform {

namespace {

// Measures how two images differ, pixel by pixel, and turns the result into a readable message.
// Both images are first brought to premultiplied ARGB, so colours hidden under zero alpha in a
// plain ARGB image do not count as differences. One pass over the rows then gathers the count, the
// largest delta and the first mismatch.
QImage premultiplied(const QImage& image) {
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The worst channel decides: #ff102030 against #ff102530 gives 5, from green alone.
int channelDelta(QRgb a, QRgb b) {
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                     std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

QString ImageDifference::describe() const {
    if (!sameSize)
        return QStringLiteral("images differ in size");
    if (differingPixels == 0)
        return QStringLiteral("images match");
    return QStringLiteral(
               "%1 pixels differ (largest channel delta %2); first at (%3, %4): expected #%5, got #%6")
        .arg(differingPixels)
        .arg(largestChannelDelta)
        .arg(firstDifference.x())
        .arg(firstDifference.y())
        .arg(firstExpected, 8, 16, QLatin1Char('0'))
        .arg(firstActual, 8, 16, QLatin1Char('0'));
}

ImageDifference compareImages(const QImage& expected, const QImage& actual, int tolerance) {
    ImageDifference result;
    if (expected.size() != actual.size()) {
        // The counters stay at 0 here, so only this flag tells the result from a match.
        result.sameSize = false;
        return result;
    }
    const QImage a = premultiplied(expected);
    const QImage b = premultiplied(actual);
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = channelDelta(rowA[x], rowB[x]);
            // Recorded before the tolerance test, so matching images can still report a delta: 2
            // under a tolerance of 3.
            result.largestChannelDelta = std::max(result.largestChannelDelta, delta);
            if (delta <= tolerance)
                continue;
            // The old count is 0 only for the first mismatch.
            if (result.differingPixels++ == 0) {
                result.firstDifference = {x, y};
                result.firstExpected = rowA[x];
                result.firstActual = rowB[x];
            }
        }
    }
    return result;
}

} // namespace vorel::platform
