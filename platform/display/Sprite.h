// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Container.h"
#include "platform/display/Graphics.h"

namespace vorel::platform {

// A container with a vector drawing of its own below its children.
class Sprite : public Container {
public:
    Sprite();

    Graphics& graphics() { return _graphics; }
    const Graphics& graphics() const { return _graphics; }

    // With buttonMode and useHandCursor, the pointer shows the "button" cursor over the sprite.
    bool buttonMode() const { return _buttonMode; }
    void setButtonMode(bool value) { _buttonMode = value; }
    bool useHandCursor() const { return _useHandCursor; }
    void setUseHandCursor(bool value) { _useHandCursor = value; }

    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;
    QRectF _contentRect() const override;
    bool _hitTestContent(QPointF localPoint, bool shapeFlag) const override;
    QString _autoCursor() const override;

private:
    Graphics _graphics;
    bool _buttonMode = false;
    bool _useHandCursor = true;
};

} // namespace vorel::platform
