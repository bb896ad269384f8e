// SPDX-License-Identifier: MIT
#include "platform/display/Sprite.h"

#include "platform/display/Mouse.h"

namespace vorel::platform {

// Forwards painting, bounds and hit testing to one Graphics, which is built with a pointer back to
// the sprite that holds it.
Sprite::Sprite() : _graphics(this) {}

void Sprite::_paintContent(QPainter& painter) const {
    _graphics.paint(painter);
}

QRectF Sprite::_contentBounds() const {
    return _graphics.bounds();
}

QRectF Sprite::_contentRect() const {
    return _graphics.rect();
}

bool Sprite::_hitTestContent(QPointF localPoint, bool shapeFlag) const {
    return _graphics.hitTest(localPoint, shapeFlag);
}

QString Sprite::_autoCursor() const {
    // An empty name lets Stage::autoCursor() go on to the parent.
    return _buttonMode && _useHandCursor ? Mouse::BUTTON : QString();
}

} // namespace vorel::platform
