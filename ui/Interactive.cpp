// SPDX-License-Identifier: MIT
#include "ui/Interactive.h"

#include "platform/display/PointerEvent.h"

namespace vorel {

using platform::PointerEvent;

// Stacks the layers in the order they are added, the hit layer last and so on top, and routes its
// events to the virtual handlers. A press sets _isHeld; the stage is listened to only while a
// press needs it, for moves from the press itself and for the release once the pointer has left
// the element.
Interactive::Interactive()
    : _interfaceLayer(std::make_shared<platform::Sprite>()),
      _contentLayer(std::make_shared<platform::Sprite>()), _hitLayer(std::make_shared<platform::Sprite>()) {
    addChild(_interfaceLayer);
    addChild(_contentLayer);
    addChild(_hitLayer);
    _clickListener = _hitLayer->on(PointerEvent::CLICK, [this] { _onClick(); });
    _downListener = _hitLayer->on(PointerEvent::DOWN, [this] { _onPress(); });
    _upListener = _hitLayer->on(PointerEvent::UP, [this] { _onRelease(); });
    _overListener = _hitLayer->on(PointerEvent::OVER, [this] { _onMouseOver(); });
    _outListener = _hitLayer->on(PointerEvent::OUT, [this] { _onMouseOut(); });
    _middleDownListener = _hitLayer->on(PointerEvent::MIDDLE_DOWN, [this] { _onMiddleMouseDown(); });
}

Interactive::~Interactive() = default;

void Interactive::update() {
    Interface::update();
    platform::Graphics& g = _hitLayer->graphics();
    g.clear();
    // The fill has zero alpha: it shows nothing but gives the layer an area of the element's size.
    g.beginFill(0, 0);
    g.drawRect(0, 0, interfaceWidth, interfaceHeight);
    g.endFill();
}

// The listeners capture a bare this, so they are released before the base is disposed.
void Interactive::dispose() {
    _dropStageListeners();
    _clickListener.reset();
    _downListener.reset();
    _upListener.reset();
    _overListener.reset();
    _outListener.reset();
    _middleDownListener.reset();
    Interface::dispose();
}

void Interactive::_onClick() {
    if (onClick)
        onClick();
}

void Interactive::_onPress() {
    if (onPress)
        onPress();
    // Set after the callback, so _held() is still false inside onPress, while inside onRelease it
    // is still true.
    _isHeld = true;
    if (useMouseMove) {
        if (const auto stage = _onStage.lock())
            _stageMoveListener = stage->on(PointerEvent::MOVE, [this] { _onMouseMove(); });
    }
}

void Interactive::_onRelease() {
    if (onRelease)
        onRelease();
    _isHeld = false;
    _dropStageListeners();
}

// Unlike _onRelease, this ends the hold before its callback, so _held() is already false inside
// onReleaseOutside.
void Interactive::_onReleaseOutside() {
    _isHeld = false;
    if (onReleaseOutside)
        onReleaseOutside();
    _dropStageListeners();
}

void Interactive::_onMouseOver() {
    if (onMouseOver)
        onMouseOver();
}

void Interactive::_onMouseOut() {
    if (onMouseOut)
        onMouseOut();
    // Leaving without a press needs no watch, and the active check keeps a single subscription
    // when the pointer goes out and back several times during one press. Coming back does not end
    // the watch; a release on the element does, through _onRelease.
    if (!_isHeld || _stageUpListener.active())
        return;
    if (const auto stage = _onStage.lock())
        _stageUpListener = stage->on(PointerEvent::UP, [this] { _onReleaseOutside(); });
}

void Interactive::_onMouseMove() {
    if (onMouseMove)
        onMouseMove();
}

void Interactive::_onMiddleMouseDown() {
    if (onMiddleMouseDown)
        onMiddleMouseDown();
}

void Interactive::_onRemovedStage() {
    // The stage-wide subscriptions belong to the stage being left; a press cannot end there now.
    _cancelHold();
    Interface::_onRemovedStage();
}

void Interactive::_cancelHold() {
    _isHeld = false;
    _dropStageListeners();
}

// Moves and the outside release are dropped together, whichever way the press ends.
void Interactive::_dropStageListeners() {
    _stageMoveListener.reset();
    _stageUpListener.reset();
}

} // namespace vorel
