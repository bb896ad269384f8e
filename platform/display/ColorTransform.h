// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

namespace vorel::platform {

// Per-channel colour adjustment: each channel becomes value * multiplier + offset (offsets in
// 0..255 units), clamped to 0..255. Applied to unpremultiplied colour.
struct ColorTransform {
    double redMultiplier = 1.0;
    double greenMultiplier = 1.0;
    double blueMultiplier = 1.0;
    double alphaMultiplier = 1.0;
    double redOffset = 0.0;
    double greenOffset = 0.0;
    double blueOffset = 0.0;
    double alphaOffset = 0.0;

    bool isIdentity() const;
    // This transform applied after inner: the result of applying inner, then this one.
    ColorTransform concat(const ColorTransform& inner) const;
    QColor apply(const QColor& color) const;
    // One unpremultiplied ARGB value (QRgb layout).
    unsigned int applyToRgba(unsigned int argb) const;

    bool operator==(const ColorTransform&) const = default;
};

} // namespace vorel::platform
