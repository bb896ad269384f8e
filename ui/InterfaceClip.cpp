// SPDX-License-Identifier: MIT
#include "ui/InterfaceClip.h"

#include "platform/display/PointerEvent.h"

namespace vorel {

// Holds one picture as its child, resizes it on update and turns a press on it into a drag. The
// press subscribes to move and up events on the stage, not on the picture, and the up event ends
// both subscriptions. The press subscription exists only while a picture is set and reporting is
// enabled, so both setters evaluate it again.
InterfaceClip::InterfaceClip(std::shared_ptr<platform::DisplayObject> picture) {
    if (picture)
        setClipSprite(std::move(picture));
}

void InterfaceClip::setClipSprite(std::shared_ptr<platform::DisplayObject> picture) {
    if (picture == _clipSprite)
        return;
    // The old picture leaves before the new one arrives, which keeps the picture the only child,
    // as the press handling assumes.
    removeChildren();
    _clipSprite = std::move(picture);
    if (_clipSprite)
        addChild(_clipSprite);
    _listenForPress();
}

void InterfaceClip::setClipMouseEventEnabled(bool enabled) {
    if (enabled == _clipMouseEventEnabled)
        return;
    _clipMouseEventEnabled = enabled;
    _listenForPress();
}

// The picture is the only child, so a press that reaches this element began on the picture;
// listening here also covers pictures that are plain content nodes and never targets themselves.
void InterfaceClip::_listenForPress() {
    if (_clipMouseEventEnabled && _clipSprite)
        _pressListener = on(platform::PointerEvent::DOWN, [this] { _onClipMouseDown(); });
    else
        _pressListener.reset();
}

void InterfaceClip::_onClipMouseDown() {
    if (const auto stage = _onStage.lock()) {
        // Assigning replaces the subscription of an earlier drag, so a second press without an up
        // in between does not report each move twice.
        _dragMoveListener = stage->on(platform::PointerEvent::MOVE, [this] {
            if (onClipMouseMove)
                onClipMouseMove();
        });
        _dragUpListener = stage->on(platform::PointerEvent::UP, [this] {
            _dragMoveListener.reset();
            _dragUpListener.reset();
            if (onClipMouseUp)
                onClipMouseUp();
        });
    }
    if (onClipMouseDown)
        onClipMouseDown();
}

void InterfaceClip::update() {
    Interface::update();
    if (!_clipSprite)
        return;
    _clipSprite->setWidth(interfaceWidth);
    _clipSprite->setHeight(interfaceHeight);
}

// The drag subscriptions sit on the stage and capture this, so removing the children would not end
// them.
void InterfaceClip::dispose() {
    _pressListener.reset();
    _dragMoveListener.reset();
    _dragUpListener.reset();
    _clipSprite.reset();
    Interface::dispose();
}

} // namespace vorel
