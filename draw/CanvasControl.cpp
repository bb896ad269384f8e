// SPDX-License-Identifier: MIT
#include "draw/CanvasControl.h"

#include "locale/Localizer.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/display/TouchEvent.h"
#include "ui/Finger.h"
#include "ui/KeyboardState.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorel {

// Turns menu choices, wheel steps, modifier drags and two-finger gestures into changes of
// renderMatrix. Zooms and fits hand a matrix to transitionMatrix, while turns and shifts change
// renderMatrix directly and go through _reservRendering, which shows vector mode until input
// rests; mirroring renders at once. _followsFit ties these paths to layout: the two fit commands
// set it, zooming, turning, shifting or mirroring clears it, and update() refits a resized view
// while it is set. A pointer press reaches the active tool only if no multi-finger gesture is
// under way and neither Space nor Control is held.
bool CanvasControl::useTouchUpdateAfterEvent = true;

namespace {

// A matrix step about a view point: translate by minus the point, the step, translate back.
QTransform about(QPointF point, const QTransform& step) {
    // QTransform products apply the left factor first, so the result, multiplied onto the right of
    // renderMatrix, acts in view coordinates. With point (100, 50) and a scale of 2, view point
    // (110, 50) goes to (10, 0), (20, 0) and then (120, 50), while (100, 50) stays where it is.
    return QTransform::fromTranslate(-point.x(), -point.y()) * step *
           QTransform::fromTranslate(point.x(), point.y());
}

QTransform turnBy(double rad) {
    QTransform turn;
    turn.rotateRadians(rad);
    return turn;
}

// Two presses of Control this close in time and place return the view to its default.
constexpr std::int64_t DOUBLE_PRESS_TIME = 200; // ms
constexpr double DOUBLE_PRESS_DISTANCE = 8;

} // namespace

CanvasControl::CanvasControl() {
    addCustomeMenu(Localizer::from(QStringLiteral("ZOOM_IN")), true, true, true,
                   [this] { canvasScale(2, true, 0.3); });
    addCustomeMenu(Localizer::from(QStringLiteral("ZOOM_OUT")), false, true, true,
                   [this] { canvasScale(0.5, false, 0.3); });
    addCustomeMenu(Localizer::from(QStringLiteral("SCALE_ADJUST")), false, true, true,
                   [this] { canvasScaleAdjustment(); });
    addCustomeMenu(Localizer::from(QStringLiteral("SCALE_INITELATION")), false, true, true,
                   [this] { canvasMatrixToDefault(); });
    _wheelListener =
        on(platform::PointerEvent::WHEEL, [this](platform::PointerEvent& event) { _onWheel(event); });
    // The stage delivers every touch point with its id, which is the raw input this needs.
    _touchBeginListener =
        on(platform::TouchEvent::BEGIN, [this](platform::TouchEvent& event) { _onTouchBegin(event); });
}

CanvasControl::~CanvasControl() {
    // The pending callback captures this, so it must not outlive the object. dispose() zeroes the
    // id, which makes this a no-op afterwards.
    if (_renderingTimeoutID != 0)
        platform::Scheduler::current().cancel(_renderingTimeoutID);
}

void CanvasControl::_onAddedStage() {
    Canvas::_onAddedStage();
    // The tracker needs the element as a shared node, which exists only once it is in a tree; it
    // follows later stage visits by itself.
    if (!_keybaordState)
        _keybaordState = std::make_unique<KeyboardState>(shared_from_this());
}

QPointF CanvasControl::_viewCentre() const {
    return {interfaceWidth / 2.0, interfaceHeight / 2.0};
}

QPointF CanvasControl::_pointer() const {
    return mousePosition();
}

// Shows the changed matrix at once in vector mode and puts off the layer images until no further
// call has come for ms. Callers change renderMatrix first, because renderingVector() below reads
// it.
void CanvasControl::_reservRendering(unsigned int ms) {
    setIsVector(true);
    platform::Scheduler& scheduler = platform::Scheduler::current();
    // Restarting the timer on each call makes a whole drag end in one full render instead of one
    // per move.
    if (_renderingTimeoutID != 0)
        scheduler.cancel(_renderingTimeoutID);
    _renderingTimeoutID = scheduler.setTimeout(ms, [this] {
        // Cleared first, so that later calls, dispose() and the destructor do not cancel a timer
        // that has already fired.
        _renderingTimeoutID = 0;
        // A running transition still moves the view and ends vector mode itself at its final
        // matrix; ending it here would leave the layers drawn at a matrix halfway.
        if (transitionRunning())
            return;
        // Must precede rendering(), which draws in whatever mode is current.
        setIsVector(false);
        rendering();
    });
    renderingVector();
}

void CanvasControl::canvasScale(double multiply, bool lookMouse, double msec) {
    _followsFit = false;
    // Works on a copy; the view itself is moved by the transition.
    QTransform m = renderMatrix;
    const QPointF c = _viewCentre();
    if (lookMouse) {
        const QPointF offset = _pointer() - c;
        // Shifting by d before scaling about the centre keeps the point under the pointer in
        // place. With multiply 2 and the pointer 100 right of the centre, d is 50: the point moves
        // to 50 from the centre and the scale returns it to 100.
        const QPointF d = offset - offset / multiply;
        m *= QTransform::fromTranslate(-d.x(), -d.y());
    }
    m *= about(c, QTransform::fromScale(multiply, multiply));
    transitionMatrix(m, msec);
}

// Uses the same shift as canvasScale to hold the given view point still, but writes renderMatrix
// before calling transitionMatrix.
void CanvasControl::canvasScaleFromPoint(double multiply, double fromX, double fromY) {
    _followsFit = false;
    const QPointF c = _viewCentre();
    const QPointF offset = QPointF(fromX, fromY) - c;
    const QPointF d = offset - offset / multiply;
    renderMatrix *= QTransform::fromTranslate(-d.x(), -d.y());
    renderMatrix *= about(c, QTransform::fromScale(multiply, multiply));
    transitionMatrix(renderMatrix);
}

// Replaces the scale and position of start and keeps its turn and mirroring, by fitting the
// bounding box of the paper as start maps it. The box must have a width and a height, since both
// are divisors.
QTransform CanvasControl::fittedMatrix(const QTransform& start) const {
    const QRectF box = start.map(QPolygonF(QRectF(0, 0, canvasWidth, canvasHeight))).boundingRect();
    // The smaller ratio keeps the whole box visible. A 700 by 450 paper from the identity in a
    // 1400 by 1000 view gives min(2, 2.22) = 2, and the last translation then centres it with 50
    // above and below.
    const double s = std::min(interfaceWidth / box.width(), interfaceHeight / box.height());
    return start * QTransform::fromTranslate(-box.left(), -box.top()) * QTransform::fromScale(s, s) *
           QTransform::fromTranslate(interfaceWidth / 2.0 - s * box.width() / 2,
                                     interfaceHeight / 2.0 - s * box.height() / 2);
}

void CanvasControl::canvasScaleAdjustment() {
    _followsFit = true;
    _fitsFromDefault = false;
    transitionMatrix(fittedMatrix(renderMatrix), 0.4);
}

// Fits from the identity, so any turn or mirroring is dropped, whereas canvasScaleAdjustment keeps
// them.
void CanvasControl::canvasMatrixToDefault() {
    _followsFit = true;
    _fitsFromDefault = true;
    transitionMatrix(fittedMatrix(QTransform()), 0.4);
}

void CanvasControl::update() {
    Canvas::update();
    const QSize size(static_cast<int>(interfaceWidth), static_cast<int>(interfaceHeight));
    // An empty recorded size means there is no earlier layout to compare with, so the first real
    // size does not count as a resize.
    const bool resized = !_laidOutSize.isEmpty() && size != _laidOutSize;
    _laidOutSize = size;
    if (!resized || !_followsFit)
        return;
    // A fit still on its way is sent to the new one; a finished one is refitted at once, so the
    // paper follows the window's edge while it is dragged.
    if (transitionRunning()) {
        // The matrix is still on its way here, so _fitsFromDefault decides which fit to aim at
        // again.
        if (_fitsFromDefault)
            canvasMatrixToDefault();
        else
            canvasScaleAdjustment();
        return;
    }
    // Serves both kinds of fit: a finished default fit has no turn or mirroring, so refitting it
    // gives the same result as starting from the identity.
    renderMatrix = fittedMatrix(renderMatrix);
    rendering();
}

void CanvasControl::canvasRotate(double rad) {
    _followsFit = false;
    renderMatrix *= about(_viewCentre(), turnBy(rad));
    _reservRendering();
}

void CanvasControl::canvasRotateFromPoint(double rad, double fromX, double fromY) {
    _followsFit = false;
    renderMatrix *= about(QPointF(fromX, fromY), turnBy(rad));
    _reservRendering();
}

void CanvasControl::canvasTranslate(double bx, double by) {
    _followsFit = false;
    // Appended after the view mapping, so bx and by are view distances whatever the zoom or turn.
    renderMatrix *= QTransform::fromTranslate(bx, by);
    _reservRendering();
}

void CanvasControl::invertHorizontal() {
    _followsFit = false;
    // Flips left and right as seen on screen, even when the paper is turned, because the step is
    // applied after renderMatrix.
    renderMatrix *= about(_viewCentre(), QTransform::fromScale(-1, 1));
    rendering();
}

void CanvasControl::invertVertical() {
    _followsFit = false;
    renderMatrix *= about(_viewCentre(), QTransform::fromScale(1, -1));
    rendering();
}

void CanvasControl::_onWheel(platform::PointerEvent& event) {
    // Fractions add up to whole steps; turning the other way starts afresh at once.
    if (_wheelSteps * event.delta < 0)
        _wheelSteps = 0;
    // Three events of 0.4 add up to 0.4, 0.8 and 1.2; the third yields one step and leaves 0.2 for
    // the next event.
    _wheelSteps += event.delta;
    const double steps = std::trunc(_wheelSteps);
    _wheelSteps -= steps;
    // Steps beyond four are dropped, not carried over, as the whole steps have already been
    // subtracted.
    const double delta = std::clamp(steps, -4.0, 4.0);
    // Less than a step moves nothing, and leaves a fitted view fitted.
    if (delta == 0) {
        if (onMouseWheel)
            onMouseWheel();
        return;
    }
    // Both keys are tested first, since either single test would match as well. One step turns by
    // 1.8 degrees or zooms by 1/24; at four steps the zoom factor stays between 5/6 and 7/6, and
    // only zooming in holds the pointer's point.
    if (event.ctrlKey && event.shiftKey)
        canvasRotate(std::numbers::pi * delta / 100);
    else if (event.ctrlKey)
        canvasTranslate(0, 2 * delta);
    else if (event.shiftKey)
        canvasTranslate(2 * delta, 0);
    else
        canvasScale(1 + delta / 24, delta > 0, 0.1);
    if (onMouseWheel)
        onMouseWheel();
}

void CanvasControl::_onCanvasMouseDown(platform::PointerEvent& event) {
    if (_reservedTouch)
        return;
    const bool space = _keybaordState && _keybaordState->isDown(platform::KeyEvent::KEY_SPACE);
    const bool control = _keybaordState && _keybaordState->isDown(platform::KeyEvent::KEY_CONTROL);
    const QPointF q = _pointer();
    if (space) {
        _followDrag(false);
        // During a Space drag these two fields hold the last pointer position; for Control they
        // hold the place of the previous press.
        _controlMouseX = q.x();
        _controlMouseY = q.y();
        return;
    }
    if (control) {
        const QPointF c = _viewCentre();
        _controlRad = std::atan2(q.y() - c.y(), q.x() - c.x());
        _followDrag(true);
        const std::int64_t now = platform::Scheduler::current().now();
        // An x of 0 stands for no earlier press. A pair in time uses up the stored press; if it
        // was too far apart, the current press is stored below as the first of a new pair.
        if (_controlMouseX && *_controlMouseX != 0 && now - _controlLastMouseDownTime < DOUBLE_PRESS_TIME) {
            const double dist = QLineF(q, QPointF(*_controlMouseX, _controlMouseY.value_or(0))).length();
            _controlMouseX = 0;
            _controlMouseY = 0;
            if (dist < DOUBLE_PRESS_DISTANCE) {
                canvasMatrixToDefault();
                return;
            }
        }
        _controlLastMouseDownTime = now;
        _controlMouseX = q.x();
        _controlMouseY = q.y();
        return;
    }
    Canvas::_onCanvasMouseDown(event);
}

void CanvasControl::_followDrag(bool rotate) {
    const auto onStage = stage();
    if (!onStage)
        return;
    _dragMoveListener = onStage->on(platform::PointerEvent::MOVE, [this, rotate] {
        const QPointF q = _pointer();
        if (rotate) {
            const QPointF c = _viewCentre();
            const double r = std::atan2(q.y() - c.y(), q.x() - c.x());
            // When atan2 wraps from 179 to -179 degrees the difference is -358, which is the same
            // turn as +2, so crossing the wrap causes no jump.
            canvasRotate(r - _controlRad);
            _controlRad = r;
        } else {
            _followsFit = false;
            // Moves by the distance since the last event, which is why the stored position is
            // renewed right after.
            renderMatrix *= QTransform::fromTranslate(q.x() - _controlMouseX.value_or(0),
                                                      q.y() - _controlMouseY.value_or(0));
            _controlMouseX = q.x();
            _controlMouseY = q.y();
        }
        _reservRendering();
    });
    _dragUpListener = onStage->on(platform::PointerEvent::UP, [this] { _stopDrag(); });
}

void CanvasControl::_stopDrag() {
    _dragMoveListener.reset();
    _dragUpListener.reset();
}

void CanvasControl::_onTouchBegin(platform::TouchEvent& event) {
    const auto onStage = stage();
    if (!onStage)
        return;
    // Checked before the new finger is added, so a size of 1 means the second finger is landing:
    // the stroke begun by the first is broken and further presses are kept from the tool.
    if (_fingers.size() == 1) {
        _reservedTouch = true;
        // The tool itself, not forceBreakTool: a room client's undo of the broken stroke belongs
        // to its own break path, not to a gesture.
        _activeTool->forceBreak();
    }
    auto finger = Finger::trackFinger(onStage, event, false);
    // Only the address is captured, to tell fingers apart; it stays the same when ownership moves
    // into _fingers.
    const Finger* tracked = finger.get();
    finger->onFingerMove = [this, tracked](platform::TouchEvent&) { _onFingerMove(*tracked); };
    finger->onFingerEnd = [this, tracked](platform::TouchEvent&) { _onFingerEnd(*tracked); };
    _fingers.push_back(std::move(finger));
}

void CanvasControl::_onFingerMove(const Finger& finger) {
    // Acts on moves of the second finger while exactly two are down, so one step of the pair is
    // applied once; a third finger suspends the gesture.
    if (_fingers.size() != 2 || _fingers[1].get() != &finger)
        return;
    const Finger& f0 = *_fingers[0];
    const Finger& f1 = *_fingers[1];
    const QPointF last0 = globalToLocal({f0.lastStageX, f0.lastStageY});
    const QPointF now0 = globalToLocal({f0.stageX, f0.stageY});
    const QPointF last1 = globalToLocal({f1.lastStageX, f1.lastStageY});
    const QPointF now1 = globalToLocal({f1.stageX, f1.stageY});
    const double oldAngle = std::atan2(last0.y() - last1.y(), last0.x() - last1.x());
    const double newAngle = std::atan2(now0.y() - now1.y(), now0.x() - now1.x());
    const double oldDist = QLineF(last0, last1).length();
    const double newDist = QLineF(now0, now1).length();
    // Fingers that touched at one point give no scale to speak of; wait for the next move.
    if (!(oldDist > 0))
        return;
    const double k = newDist / oldDist;
    _followsFit = false;
    // Carries last0 to now0 and last1 to now1. From (0, 0) and (100, 0) to (10, 0) and (10, 200),
    // the turn is 90 degrees and k is 2: the second point goes to (0, 200) and, shifted by 10, to
    // (10, 200).
    renderMatrix *= about(last0, turnBy(newAngle - oldAngle) * QTransform::fromScale(k, k)) *
                    QTransform::fromTranslate(now0.x() - last0.x(), now0.y() - last0.y());
    _reservRendering();
}

void CanvasControl::_onFingerEnd(const Finger& finger) {
    std::erase_if(_fingers, [&](const auto& tracked) { return tracked.get() == &finger; });
    // Held until the last finger lifts, so the finger left over from a gesture does not start
    // drawing.
    if (_fingers.empty())
        _reservedTouch = false;
}

// Ends everything that could still call back into this object, the timer, drag, fingers, listeners
// and key tracker, before the base class is disposed.
void CanvasControl::dispose() {
    if (_renderingTimeoutID != 0)
        platform::Scheduler::current().cancel(_renderingTimeoutID);
    _renderingTimeoutID = 0;
    _stopDrag();
    for (const auto& finger : _fingers)
        finger->dispose();
    _fingers.clear();
    _wheelListener.reset();
    _touchBeginListener.reset();
    if (_keybaordState)
        _keybaordState->dispose();
    Canvas::dispose();
}

} // namespace vorel
