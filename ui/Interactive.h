// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

#include <functional>
#include <memory>

namespace vorel {

// An element that turns pointer input into optional callbacks. Three layers, back to front: the
// looks (skin, icon, caption), extra content of derived controls, and a transparent hit layer of
// the element's size that takes every pointer event, so nothing drawn below ever steals the
// pointer from the control.
//
// A press that leaves the element is followed to its release anywhere on the stage, which then
// reports onReleaseOutside instead of onRelease.
class Interactive : public Interface {
public:
    Interactive();
    ~Interactive() override;

    // While held, pointer moves anywhere on the stage report onMouseMove.
    bool useMouseMove = false;

    std::function<void()> onClick;
    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void()> onReleaseOutside;
    std::function<void()> onMouseOver;
    std::function<void()> onMouseOut;
    std::function<void()> onMouseMove;
    std::function<void()> onMiddleMouseDown;

    // Redraws the hit layer over the whole logical size.
    void update() override;
    void dispose() override;

protected:
    // Handlers of the hit layer's events; overrides call the base.
    virtual void _onClick();
    virtual void _onPress();
    virtual void _onRelease();
    virtual void _onReleaseOutside();
    virtual void _onMouseOver();
    virtual void _onMouseOut();
    virtual void _onMouseMove();
    virtual void _onMiddleMouseDown();
    void _onRemovedStage() override;

    // A press on the element that has not ended yet.
    bool _held() const { return _isHeld; }
    // Ends a press without any callback (a control that ignores the release).
    void _cancelHold();

    std::shared_ptr<platform::Sprite> _interfaceLayer;
    std::shared_ptr<platform::Sprite> _contentLayer;
    std::shared_ptr<platform::Sprite> _hitLayer;

private:
    void _dropStageListeners();

    bool _isHeld = false;
    platform::Listener _clickListener;
    platform::Listener _downListener;
    platform::Listener _upListener;
    platform::Listener _overListener;
    platform::Listener _outListener;
    platform::Listener _middleDownListener;
    platform::Listener _stageMoveListener;
    platform::Listener _stageUpListener;
};

} // namespace vorel
