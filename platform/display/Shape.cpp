// SPDX-License-Identifier: MIT
#include "platform/display/Shape.h"

namespace vorel::platform {

// Forwards painting, bounds and hit testing to one Graphics, which is built with a pointer back to
// the shape that holds it.
Shape::Shape() : _graphics(this) {}

void Shape::_paintContent(QPainter& painter) const {
    _graphics.paint(painter);
}

QRectF Shape::_contentBounds() const {
    return _graphics.bounds();
}

QRectF Shape::_contentRect() const {
    return _graphics.rect();
}

bool Shape::_hitTestContent(QPointF localPoint, bool shapeFlag) const {
    return _graphics.hitTest(localPoint, shapeFlag);
}

} // namespace vorel::platform
