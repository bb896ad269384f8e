// SPDX-License-Identifier: MIT
#pragma once

#include "draw/Canvas.h"
#include "platform/display/Listener.h"
#include "platform/time/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::platform {
class TouchEvent;
}

namespace vorel {

class Finger;
class KeyboardState;

// The canvas with view navigation: zoom, pan, rotation, fitting the paper, the wheel, Space and
// Control drags, two-finger gestures and the context-menu entries. Every immediate view change
// shows the vector display and re-renders the layers once the view has been still for 100 ms.
//
// Matrix steps act in view coordinates (they compose after renderMatrix). A view fitted by Fit
// (or by the default view) stays fitted when the element is resized, until the user zooms, pans,
// turns or mirrors it.
class CanvasControl : public Canvas {
public:
    // Ask for an immediate screen refresh after handling the newest finger's move.
    static bool useTouchUpdateAfterEvent;
    static constexpr unsigned int RESERVE_RENDERING_DELAY = 100; // ms

    CanvasControl();
    ~CanvasControl() override;

    std::function<void()> onMouseWheel;

    // Animated zoom by multiply; lookMouse keeps the canvas point under the pointer in place.
    void canvasScale(double multiply = 1.5, bool lookMouse = false, double msec = 0.022);
    // Immediate zoom about a view point.
    void canvasScaleFromPoint(double multiply, double fromX, double fromY);
    // Animated fit of the whole paper, keeping rotation and mirroring.
    void canvasScaleAdjustment();
    // Animated return to the unrotated fitted view.
    void canvasMatrixToDefault();
    void canvasRotate(double rad);
    void canvasRotateFromPoint(double rad, double fromX, double fromY);
    void canvasTranslate(double bx, double by);
    void invertHorizontal();
    void invertVertical();
    // The fitted matrix of the paper as start maps it into the view.
    QTransform fittedMatrix(const QTransform& start) const;

    // Lays out for the new size; a view that follows the fit is fitted to it.
    void update() override;
    void dispose() override;

protected:
    // Vector display now, the layers re-rendered ms after the last call.
    void _reservRendering(unsigned int ms = RESERVE_RENDERING_DELAY);
    void _onCanvasMouseDown(platform::PointerEvent& event) override;
    void _onAddedStage() override;

    std::unique_ptr<KeyboardState> _keybaordState;
    // The deferred re-render.
    platform::TimerId _renderingTimeoutID = 0;
    bool _reservedTouch = false;
    std::vector<std::shared_ptr<Finger>> _fingers;
    std::optional<double> _controlMouseX;
    std::optional<double> _controlMouseY;
    std::int64_t _controlLastMouseDownTime = 0;
    double _controlRad = 0;
    // The view is the fit (or on its way there), so a resize fits it again; which fit.
    bool _followsFit = false;
    bool _fitsFromDefault = false;
    // The size of the last layout.
    QSize _laidOutSize;
    // Wheel steps not yet acted on: touchpads and fine wheels report fractions of a step.
    double _wheelSteps = 0;

private:
    QPointF _viewCentre() const;
    QPointF _pointer() const;
    void _onWheel(platform::PointerEvent& event);
    void _onTouchBegin(platform::TouchEvent& event);
    void _onFingerMove(const Finger& finger);
    void _onFingerEnd(const Finger& finger);
    void _followDrag(bool rotate);
    void _stopDrag();

    platform::Listener _wheelListener;
    platform::Listener _touchBeginListener;
    platform::Listener _dragMoveListener;
    platform::Listener _dragUpListener;
};

} // namespace vorel
