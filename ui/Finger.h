// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Listener.h"
#include "platform/display/Stage.h"
#include "platform/display/TouchEvent.h"
#include "platform/time/Scheduler.h"

#include <functional>
#include <memory>

namespace vorel {

// Follows one touch point from its begin to its end, anywhere on the stage, and reports a long
// press. Moves of less than 3 units are not reported, so a resting finger stays quiet.
class Finger : public std::enable_shared_from_this<Finger> {
public:
    static constexpr double PRESS_HOLD_TIME = 800;    // ms
    static constexpr double PRESS_HOLD_DISTANCE = 80; // stage units

    static std::shared_ptr<Finger> trackFinger(const std::shared_ptr<platform::Stage>& stage,
                                               const platform::TouchEvent& touchEvent,
                                               bool enabledPressHold = false);
    ~Finger();
    Finger(const Finger&) = delete;
    Finger& operator=(const Finger&) = delete;

    int touchPointID = 0;
    double beginStageX = 0;
    double beginStageY = 0;
    double beginLocalX = 0;
    double beginLocalY = 0;
    double stageX = 0;
    double stageY = 0;
    double lastStageX = 0;
    double lastStageY = 0;

    std::function<void(platform::TouchEvent&)> onFingerMove;
    std::function<void(platform::TouchEvent&)> onFingerEnd;
    std::function<void()> onPressHold;

    // A long press is still pending.
    bool enabledPressHold() const { return _enabledPressHold; }

    // Stops following the touch point: no move, end or long press is reported afterwards.
    void dispose();

private:
    Finger() = default;

    void _onTouchMove(platform::TouchEvent& event);
    void _onTouchEnd(platform::TouchEvent& event);
    void _onPressHoldTimer();
    void _cancelPressHold();

    bool _enabledPressHold = false;
    platform::TimerId _pressHoldTimer = 0;
    std::weak_ptr<platform::Stage> _stage;
    platform::Listener _moveListener;
    platform::Listener _endListener;
};

} // namespace vorel
