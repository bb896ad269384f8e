// SPDX-License-Identifier: MIT
#include "platform/display/Bitmap.h"

#include <QPainter>

namespace vorel::platform {

// Draws a shared image at the node's origin and reports its pixel size as the bounds; a missing or
// null image draws nothing and has empty bounds. Both setters return early on an unchanged value.
Bitmap::Bitmap(std::shared_ptr<QImage> image, bool smoothing)
    : _image(std::move(image)), _smoothing(smoothing) {}

void Bitmap::setImage(std::shared_ptr<QImage> image) {
    // Compares pointers, not pixels, so passing the same image again after drawing into it
    // invalidates nothing.
    if (_image == image)
        return;
    _image = std::move(image);
    _invalidateContent();
}

void Bitmap::imageChanged() {
    _invalidateContent();
}

void Bitmap::setSmoothing(bool value) {
    if (_smoothing == value)
        return;
    _smoothing = value;
    _invalidateAppearance();
}

void Bitmap::_paintContent(QPainter& painter) const {
    if (!_image || _image->isNull())
        return;
    const bool wasSmooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, _smoothing);
    painter.drawImage(QPointF(0, 0), *_image);
    // Put back so that this bitmap's choice does not carry over to whatever the painter draws
    // next.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
}

QRectF Bitmap::_contentBounds() const {
    if (!_image || _image->isNull())
        return {};
    return QRectF(0, 0, _image->width(), _image->height());
}

} // namespace vorel::platform
