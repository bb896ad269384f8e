// SPDX-License-Identifier: MIT
#include "ui/Finger.h"

#include <cmath>

namespace vorel {

namespace {
// Below this a move is jitter of a resting finger.
constexpr double MOVE_THRESHOLD = 3;
} // namespace

// The stage must not be null. Neither the listeners nor the timer own the finger, so the caller
// has to keep the returned pointer for as long as it wants reports.
std::shared_ptr<Finger> Finger::trackFinger(const std::shared_ptr<platform::Stage>& stage,
                                            const platform::TouchEvent& touchEvent, bool enabledPressHold) {
    // The constructor is private and out of reach for std::make_shared, hence the plain new.
    std::shared_ptr<Finger> finger(new Finger());
    finger->touchPointID = touchEvent.touchPointID;
    finger->beginStageX = finger->stageX = finger->lastStageX = touchEvent.stageX;
    finger->beginStageY = finger->stageY = finger->lastStageY = touchEvent.stageY;
    finger->beginLocalX = touchEvent.localX;
    finger->beginLocalY = touchEvent.localY;
    finger->_stage = stage;

    Finger* self = finger.get();
    finger->_moveListener = stage->on(platform::TouchEvent::MOVE,
                                      [self](platform::TouchEvent& event) { self->_onTouchMove(event); });
    finger->_endListener = stage->on(platform::TouchEvent::END,
                                     [self](platform::TouchEvent& event) { self->_onTouchEnd(event); });

    if (enabledPressHold) {
        finger->_enabledPressHold = true;
        finger->_pressHoldTimer = platform::Scheduler::current().setTimeout(
            PRESS_HOLD_TIME, [weak = std::weak_ptr<Finger>(finger)] {
                if (const auto alive = weak.lock())
                    alive->_onPressHoldTimer();
            });
    }
    return finger;
}

Finger::~Finger() {
    _cancelPressHold();
}

void Finger::_onTouchMove(platform::TouchEvent& event) {
    // The stage reports every touch point, so those of other fingers are skipped.
    if (event.touchPointID != touchPointID)
        return;
    // The owner may drop the finger from inside its callback.
    const auto keepAlive = shared_from_this();
    // Measured from where the touch began: a finger that went 60 across and 60 down is about 85
    // away, over the limit of 80, and the long press is off.
    if (_enabledPressHold &&
        std::hypot(event.stageX - beginStageX, event.stageY - beginStageY) > PRESS_HOLD_DISTANCE)
        _cancelPressHold();
    // Measured from the last accepted position, so slow movement adds up: of two steps of 2 units
    // the first is ignored and the second reported as 4.
    if (std::hypot(event.stageX - stageX, event.stageY - stageY) < MOVE_THRESHOLD)
        return;
    lastStageX = stageX;
    lastStageY = stageY;
    stageX = event.stageX;
    stageY = event.stageY;
    if (onFingerMove)
        onFingerMove(event);
}

void Finger::_onTouchEnd(platform::TouchEvent& event) {
    if (event.touchPointID != touchPointID)
        return;
    const auto keepAlive = shared_from_this();
    // The end is taken over without the jitter threshold, so the final position is exact.
    lastStageX = stageX;
    lastStageY = stageY;
    stageX = event.stageX;
    stageY = event.stageY;
    if (onFingerEnd)
        onFingerEnd(event);
    // Comes after the callback, because dispose clears onFingerEnd.
    dispose();
}

void Finger::_onPressHoldTimer() {
    // The timer has fired, so its id is forgotten and dispose has nothing left to cancel.
    _pressHoldTimer = 0;
    _enabledPressHold = false;
    const auto keepAlive = shared_from_this();
    if (onPressHold)
        onPressHold();
    // A long press ends the tracking: lifting the finger later is not reported.
    dispose();
}

void Finger::_cancelPressHold() {
    _enabledPressHold = false;
    if (_pressHoldTimer != 0)
        platform::Scheduler::current().cancel(_pressHoldTimer);
    _pressHoldTimer = 0;
}

void Finger::dispose() {
    _moveListener.reset();
    _endListener.reset();
    onFingerEnd = nullptr;
    _stage.reset();
    _cancelPressHold();
}

} // namespace vorel
