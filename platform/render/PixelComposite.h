// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/ColorTransform.h"

#include <QImage>
#include <QPoint>
#include <QRect>

namespace vorel::platform {

// Blends that QPainter has no composition mode for; both are done here pixel by pixel.
enum class PixelBlend {
    // Backdrop minus source per channel, floored at 0, composited like the separable blends.
    Subtract,
    // Where the source has paint the backdrop's colour is inverted; the source's colour never shows
    // and the backdrop's coverage stays what it was.
    Invert,
};

// Composites `source` (premultiplied ARGB) with its top-left corner at `at` onto `target`
// (premultiplied ARGB), scaling the source's coverage by `opacity`. Only pixels inside `clip`
// (target coordinates) change.
void compositePixels(QImage& target, const QImage& source, QPoint at, double opacity, PixelBlend blend,
                     const QRect& clip);

// Applies `transform` to every painted pixel of a premultiplied image. Fully transparent pixels stay
// transparent: an offset only tints what the object actually covers.
void applyColorTransform(QImage& image, const ColorTransform& transform);

// An image of the same size whose every pixel is `color` (RGB) at the coverage of `image` times
// `alpha`, spread by a box blur of blurX by blurY pixels repeated `passes` times and scaled by
// `strength` (held at full coverage). This is the body of a drop shadow before it is offset.
QImage shadowOf(const QImage& image, unsigned color, double alpha, double blurX, double blurY, int passes,
                double strength);

} // namespace vorel::platform
