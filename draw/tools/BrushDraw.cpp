// SPDX-License-Identifier: MIT
#include "draw/tools/BrushDraw.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vorel {

namespace {

// The unit vector at halfTurns * pi radians.
QPointF unit(double halfTurns) {
    const double angle = halfTurns * std::numbers::pi;
    return {std::cos(angle), std::sin(angle)};
}

} // namespace

void BrushDraw::brushStyle(unsigned int color, double alpha) {
    brushColor = color;
    brushAlpha = alpha;
}

void BrushDraw::strokeFirstPoint(QPointF point) {
    strokeLastPoint = point;
    strokePoints = {point};
    strokeDistance = 0;
    strokeLastRPPI = std::numeric_limits<double>::quiet_NaN();
    strokeLastSize = 0;
    _fillBegun = false;
}

void BrushDraw::strokeUpdatePoint(QPointF point, double pressure) {
    const QPointF p0 = strokeLastPoint;
    const QPointF p1 = point;
    const double s0 = strokeLastSize;

    strokeDistance += std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
    const double a1 = std::atan2(p1.y() - p0.y(), p1.x() - p0.x()) / std::numbers::pi;
    const double a0 = std::isnan(strokeLastRPPI) ? a1 : strokeLastRPPI;

    double s1 = std::max(brushMin, brushMax * pressure);
    if (strokeDistance < strokeIn)
        s1 = (s1 - brushMin) * strokeDistance / strokeIn + brushMin;
    // A stroke that runs on past the length its record gives ends at the thinnest size: letting
    // the taper go on below it would grow the stroke without bound on the other side.
    if (strokeTotalDistance > 0 && strokeDistance > strokeTotalDistance - strokeOut)
        s1 = (s1 - brushMin) * std::max(0.0, strokeTotalDistance - strokeDistance) / strokeOut + brushMin;

    double turn = a1 - a0;
    if (turn < -1)
        turn += 2;
    else if (turn > 1)
        turn -= 2;

    if (turn >= 0 && turn < 0.5) {
        const QPointF v1 = p0 + s0 * unit(a0 + 0.5);
        _polygon({v1, p0 + s0 * unit(a0 - 0.5), p0 + s0 * unit(a1 - 0.5), p1 + s1 * unit(a1 - 0.5),
                  p1 + s1 * unit(a1 + 0.5), v1 + s0 * unit(a0 - 1)});
    } else if (turn > -0.5 && turn < 0) {
        const QPointF v1 = p0 + s0 * unit(a0 - 0.5);
        _polygon({v1, p0 + s0 * unit(a0 + 0.5), p0 + s0 * unit(a1 + 0.5), p1 + s1 * unit(a1 + 0.5),
                  p1 + s1 * unit(a1 - 0.5), v1 + s0 * unit(a0 - 1)});
    } else {
        // A sharp corner: a band of the previous width along the new segment, and a triangle
        // that closes the gap on the outer side of the corner.
        const QPointF d1 = p0 + s0 * unit(a1 - 0.5);
        const QPointF d4 = p0 + s0 * unit(a1 + 0.5);
        _polygon({d1, p1 + s0 * unit(a1 - 0.5), p1 + s0 * unit(a1 + 0.5), d4});
        if (turn > 0)
            _polygon({p0, p0 + s0 * unit(a0 - 0.5), d1});
        else
            _polygon({p0, p0 + s0 * unit(a0 + 0.5), d4});
    }

    strokeLastRPPI = a1;
    strokeLastPoint = p1;
    strokeLastSize = s1;
    strokePoints.push_back(p1);
}

void BrushDraw::_polygon(std::initializer_list<QPointF> vertices) {
    if (!_fillBegun) {
        graphics.beginFill(brushColor, brushAlpha, platform::Winding::NON_ZERO);
        _fillBegun = true;
    }
    // Under the non-zero rule polygons add up to their union only when they all run the same way
    // round; one that runs the other way would cut its area out of its neighbours.
    double twiceArea = 0;
    for (const QPointF* vertex = vertices.begin(); vertex != vertices.end(); ++vertex) {
        const QPointF& next = vertex + 1 == vertices.end() ? *vertices.begin() : *(vertex + 1);
        twiceArea += vertex->x() * next.y() - next.x() * vertex->y();
    }
    const auto draw = [this](auto first, auto end) {
        graphics.moveTo(first->x(), first->y());
        for (++first; first != end; ++first)
            graphics.lineTo(first->x(), first->y());
    };
    if (twiceArea >= 0)
        draw(vertices.begin(), vertices.end());
    else
        draw(std::make_reverse_iterator(vertices.end()), std::make_reverse_iterator(vertices.begin()));
}

} // namespace vorel
