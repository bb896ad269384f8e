// SPDX-License-Identifier: MIT
#include "draw/tools/Eraser.h"

#include "draw/Canvas.h"
#include "platform/display/PointerEvent.h"

#include <array>
#include <cmath>

namespace vorel {

namespace {

// Around each step: the point itself, its four diagonal neighbours at half a unit, then its four
// straight neighbours at one unit.
constexpr std::array<QPointF, 9> ERASE_PATTERN = {QPointF(0, 0),      QPointF(0.5, 0.5),  QPointF(-0.5, -0.5),
                                                  QPointF(-0.5, 0.5), QPointF(0.5, -0.5), QPointF(1, 0),
                                                  QPointF(-1, 0),     QPointF(0, 1),      QPointF(0, -1)};

} // namespace

Eraser::Eraser(Canvas& canvas) : Tool(canvas) {}

void Eraser::mouseDown() {
    Tool::mouseDown();
    _follow(platform::PointerEvent::MOVE, [this] { _eraseStep(); });
    _follow(platform::PointerEvent::UP, [this] { _end(); });
    _lastPoint = _canvas.getMousePoint();
    _onForceBreak = [this] { _end(); };
    _eraseStep();
}

void Eraser::_eraseStep() {
    const QPointF p = _canvas.getMousePoint();
    const double steps =
        std::trunc(std::max(1.0, std::hypot(p.x() - _lastPoint.x(), p.y() - _lastPoint.y())));
    const QPointF v = (p - _lastPoint) / steps;
    // The walk starts one step past the previous position and ends one step beyond p.
    for (double i = 0; i <= steps; ++i) {
        _lastPoint += v;
        for (const QPointF& offset : ERASE_PATTERN)
            _canvas.eraseFromPoint(_canvas.layer, _lastPoint + offset);
    }
    _lastPoint = _canvas.getMousePoint();
}

void Eraser::_end() {
    _stopFollowing();
    _eraseStep();
    _onForceBreak = nullptr;
    isUsing = false;
}

} // namespace vorel
