// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "ui/Finger.h"
#include "ui/Interface3D.h"

#include <QPointF>

#include <functional>
#include <memory>

namespace vorel {

namespace platform {
class TouchEvent;
}

// A 3D element worked by pointer and touch. The pointer path reports press, release and release
// outside like a button; the touch path follows the finger and reports a long press (the finger
// resting within 80 units for 800 ms) as a middle click. A tap on the touch screen takes both
// paths, since the first finger also drives the pointer. On a desktop the mouse is the finger: a
// press held as long and as still is the same long press.
class Interactive3D : public Interface3D {
public:
    Interactive3D();
    ~Interactive3D() override;

    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;
    std::function<void()> onMouseOver;
    std::function<void()> onMouseOut;
    std::function<void()> onMouseMiddleClick;
    std::function<void()> onRelease;
    std::function<void()> onReleaseOutside;
    std::function<void()> onTouchBegin;
    std::function<void()> onTouchEnd;

    void dispose() override;

protected:
    // Points are in the element's own coordinates. Overrides call the base.
    virtual void _onTouchBegin(platform::TouchEvent& event);
    virtual void _onTouchEnd(platform::TouchEvent& event);
    virtual void _onMouseDown(QPointF local);
    virtual void _onMouseUp();
    virtual void _onMouseOver();
    virtual void _onMouseOut();
    virtual void _onMouseMiddleClick();
    virtual void _onRelease();
    virtual void _onReleaseOutside();
    void _onRemovedStage() override;

private:
    void _dropFinger();
    void _startMouseHold(QPointF stagePoint);
    void _stopMouseHold();

    bool _isOver = false;
    bool _isDown = false;
    std::shared_ptr<Finger> _finger;
    platform::Listener _touchBeginListener;
    platform::Listener _downListener;
    platform::Listener _upListener;
    platform::Listener _overListener;
    platform::Listener _outListener;
    platform::Listener _middleClickListener;
    platform::Listener _stageUpListener;
    platform::TimerId _mouseHoldTimer = 0;
    platform::Listener _mouseHoldMoveListener;
};

} // namespace vorel
