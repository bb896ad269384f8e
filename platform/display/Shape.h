// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"
#include "platform/display/Graphics.h"

namespace vorel::platform {

// A plain vector drawing. Not interactive: a pointer hit on it targets its container.
class Shape : public DisplayObject {
public:
    Shape();

    Graphics& graphics() { return _graphics; }
    const Graphics& graphics() const { return _graphics; }

    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;
    QRectF _contentRect() const override;
    bool _hitTestContent(QPointF localPoint, bool shapeFlag) const override;

private:
    Graphics _graphics;
};

} // namespace vorel::platform
