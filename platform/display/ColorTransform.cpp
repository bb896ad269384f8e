// SPDX-License-Identifier: MIT
#include "platform/display/ColorTransform.h"

#include <QRgb>

#include <algorithm>
#include <cmath>

namespace vorel::platform {

namespace {
// Adjusts colours channel by channel and folds two adjustments into one. Every channel is rounded
// to the nearest integer before clamping, and the QColor form goes through the packed form, so it
// too yields 8 bits per channel.
int channel(int value, double multiplier, double offset) {
    return std::clamp(static_cast<int>(std::lround(value * multiplier + offset)), 0, 255);
}
} // namespace

bool ColorTransform::isIdentity() const {
    return *this == ColorTransform();
}

ColorTransform ColorTransform::concat(const ColorTransform& inner) const {
    ColorTransform result;
    result.redMultiplier = redMultiplier * inner.redMultiplier;
    result.greenMultiplier = greenMultiplier * inner.greenMultiplier;
    result.blueMultiplier = blueMultiplier * inner.blueMultiplier;
    result.alphaMultiplier = alphaMultiplier * inner.alphaMultiplier;
    // The inner offset is scaled by this multiplier before this offset is added. With inner 0.5
    // and +20, then this 2 and +10, 100 becomes 70, then 150; combined, that is 100 * 1 + 50.
    // Nothing is clamped between the two steps.
    result.redOffset = inner.redOffset * redMultiplier + redOffset;
    result.greenOffset = inner.greenOffset * greenMultiplier + greenOffset;
    result.blueOffset = inner.blueOffset * blueMultiplier + blueOffset;
    result.alphaOffset = inner.alphaOffset * alphaMultiplier + alphaOffset;
    return result;
}

QColor ColorTransform::apply(const QColor& color) const {
    return QColor::fromRgba(applyToRgba(color.rgba()));
}

unsigned int ColorTransform::applyToRgba(unsigned int argb) const {
    return qRgba(channel(qRed(argb), redMultiplier, redOffset),
                 channel(qGreen(argb), greenMultiplier, greenOffset),
                 channel(qBlue(argb), blueMultiplier, blueOffset),
                 channel(qAlpha(argb), alphaMultiplier, alphaOffset));
}

} // namespace vorel::platform
