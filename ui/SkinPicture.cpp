// SPDX-License-Identifier: MIT
#include "ui/SkinPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {
// Paints a gradient-filled rounded box, then an optional highlight line and an outline over it,
// inside one save/restore pair so that scale, pen and brush do not leak to the caller. The bounds
// stay in unstretched design units, while painting works in units already multiplied by the scale.
// Colours are 24-bit RGB with a separate opacity, clamped to 0..1.
QColor rgb(unsigned value, double alpha = 1) {
    QColor colour(static_cast<QRgb>(value & 0xFFFFFFu));
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}
} // namespace

QRectF SkinPicture::_contentBounds() const {
    return {0, 0, DESIGN_WIDTH, DESIGN_HEIGHT};
}

void SkinPicture::_paintContent(QPainter& painter) const {
    const double sx = scaleX();
    const double sy = scaleY();
    // A zero scale leaves no area to paint and would make the divisions below infinite.
    if (sx == 0 || sy == 0)
        return;
    painter.save();
    // Undo the stretch: from here on one unit is one displayed unit, so the corners stay round.
    painter.scale(1 / sx, 1 / sy);
    // A negative scale gives a negative size, which normalized() turns round: with scaleX -2 the
    // box runs from x -200 to 0.
    const QRectF box = QRectF(0, 0, DESIGN_WIDTH * sx, DESIGN_HEIGHT * sy).normalized();
    const double radius = std::min(CORNER_RADIUS, std::min(box.width(), box.height()) / 2);

    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, rgb(_look.top));
    gradient.setColorAt(1, rgb(_look.bottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, radius, radius);

    // At a width of 2 * radius or less, no straight edge is left between the corners.
    if (_look.highlightAlpha > 0 && box.width() > 2 * radius) {
        painter.setPen(QPen(rgb(0xFFFFFF, _look.highlightAlpha), 1));
        // A 1 unit pen centred on 1.5 covers 1 to 2, right below the outline's 0 to 1.
        const double y = box.top() + 1.5;
        painter.drawLine(QPointF(box.left() + radius, y), QPointF(box.right() - radius, y));
    }
    if (_look.borderAlpha > 0 && box.width() > 1 && box.height() > 1) {
        // Half a unit inside, so the 1 px line covers whole pixels at the edge.
        const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
        const double outlineRadius = std::max(0.0, radius - 0.5);
        painter.setPen(QPen(rgb(_look.border, _look.borderAlpha), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, outlineRadius, outlineRadius);
    }
    painter.restore();
}

} // namespace vorel
