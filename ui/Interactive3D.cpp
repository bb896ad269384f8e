// SPDX-License-Identifier: MIT
#include "ui/Interactive3D.h"

#include "platform/display/PointerEvent.h"
#include "platform/display/Stage.h"
#include "platform/display/TouchEvent.h"

#include <QLineF>

namespace vorel {

using platform::PointerEvent;
using platform::TouchEvent;

// Subscribes on the element itself, as there is no separate hit layer. A touch goes to a Finger, a
// press to the mouse hold, and both can end in _onMouseMiddleClick. _isDown and _isOver together
// decide what a release means.
Interactive3D::Interactive3D() {
    _touchBeginListener = on(TouchEvent::BEGIN, [this](TouchEvent& event) { _onTouchBegin(event); });
    _downListener = on(PointerEvent::DOWN, [this](PointerEvent& event) {
        // A finger already tracks a press that comes from the touch screen.
        if (!_finger)
            _startMouseHold(event.stagePoint());
        _onMouseDown(globalToLocal(event.stagePoint()));
    });
    _upListener = on(PointerEvent::UP, [this] { _onMouseUp(); });
    _overListener = on(PointerEvent::OVER, [this] { _onMouseOver(); });
    _outListener = on(PointerEvent::OUT, [this] { _onMouseOut(); });
    _middleClickListener = on(PointerEvent::MIDDLE_CLICK, [this] { _onMouseMiddleClick(); });
}

// The finger and the hold timer call back through a bare this, so both must be ended here even
// when dispose was never called.
Interactive3D::~Interactive3D() {
    _dropFinger();
    _stopMouseHold();
}

void Interactive3D::dispose() {
    _dropFinger();
    _stopMouseHold();
    _stageUpListener.reset();
    _touchBeginListener.reset();
    _downListener.reset();
    _upListener.reset();
    _overListener.reset();
    _outListener.reset();
    _middleClickListener.reset();
    Interface3D::dispose();
}

void Interactive3D::_onTouchBegin(TouchEvent& event) {
    // Off the stage no finger can be tracked, yet onTouchBegin below is still reported.
    if (const auto stage = _onStage.lock()) {
        // One finger is tracked at a time: a second touch replaces the first, whose end is then
        // not reported.
        _dropFinger();
        _finger = Finger::trackFinger(stage, event, true);
        _finger->onFingerEnd = [this](TouchEvent& ended) {
            // Forgotten before _onTouchEnd, so the handlers already see no tracked finger.
            _finger.reset();
            _onTouchEnd(ended);
        };
        _finger->onPressHold = [this] {
            // A long press ends the finger's story: no touch end follows it.
            _dropFinger();
            _onMouseMiddleClick();
        };
    }
    if (onTouchBegin)
        onTouchBegin();
}

void Interactive3D::_onTouchEnd(TouchEvent& event) {
    if (onTouchEnd)
        onTouchEnd();
    // Only the first finger also drives the pointer, whose path reports the release of a tap; a
    // further finger has no other way to release the element.
    if (!event.isPrimaryTouchPoint && hitTestPoint(event.stagePoint(), true))
        _onRelease();
}

void Interactive3D::_onMouseDown(QPointF) {
    if (onMouseDown)
        onMouseDown();
    _isDown = true;
    if (const auto stage = _onStage.lock())
        _stageUpListener = stage->on(PointerEvent::UP, [this] { _onMouseUp(); });
}

void Interactive3D::_onMouseUp() {
    _stopMouseHold();
    // The release reaches both the element and the stage; the first one handles it.
    if (onMouseUp)
        onMouseUp();
    _stageUpListener.reset();
    // Pressed and released on the element gives a release; pressed, dragged off and let go gives a
    // release outside. A pointer pressed elsewhere and released here gets onMouseUp alone.
    if (_isOver) {
        if (_isDown)
            _onRelease();
    } else {
        _onReleaseOutside();
    }
    // Cleared last, because the choice above depends on it.
    _isDown = false;
}

void Interactive3D::_onMouseOver() {
    if (onMouseOver)
        onMouseOver();
    _isOver = true;
}

void Interactive3D::_onMouseOut() {
    if (onMouseOut)
        onMouseOut();
    _isOver = false;
}

void Interactive3D::_onMouseMiddleClick() {
    if (onMouseMiddleClick)
        onMouseMiddleClick();
}

void Interactive3D::_onRelease() {
    if (onRelease)
        onRelease();
}

void Interactive3D::_onReleaseOutside() {
    if (onReleaseOutside)
        onReleaseOutside();
}

// Resets by hand what later events would have settled: without this, a stale _isOver or _isDown
// would misjudge the first release after the element is back on a stage.
void Interactive3D::_onRemovedStage() {
    _dropFinger();
    _stopMouseHold();
    _stageUpListener.reset();
    _isDown = false;
    _isOver = false;
    Interface3D::_onRemovedStage();
}

void Interactive3D::_startMouseHold(QPointF stagePoint) {
    _stopMouseHold();
    const auto stage = _onStage.lock();
    if (!stage)
        return;
    // Distance is taken from the press point, not from the previous move, so slow drift adds up:
    // 50 units and then 40 more the same way make 90, beyond the limit of 80, and end the hold.
    _mouseHoldMoveListener = stage->on(PointerEvent::MOVE, [this, stagePoint](PointerEvent& event) {
        if (QLineF(stagePoint, event.stagePoint()).length() > Finger::PRESS_HOLD_DISTANCE)
            _stopMouseHold();
    });
    _mouseHoldTimer = platform::Scheduler::current().setTimeout(Finger::PRESS_HOLD_TIME, [this] {
        // This timer has already fired, so its id is cleared first and _stopMouseHold has only the
        // move listener left to drop. _isDown is left alone: letting go after a long press still
        // reports the release.
        _mouseHoldTimer = 0;
        _stopMouseHold();
        _onMouseMiddleClick();
    });
}

void Interactive3D::_stopMouseHold() {
    _mouseHoldMoveListener.reset();
    if (_mouseHoldTimer != 0)
        platform::Scheduler::current().cancel(std::exchange(_mouseHoldTimer, 0));
}

void Interactive3D::_dropFinger() {
    // The member is already null when the finger is disposed, so a nested call finds nothing to
    // dispose twice.
    if (const auto finger = std::exchange(_finger, nullptr))
        finger->dispose();
}

} // namespace vorel
