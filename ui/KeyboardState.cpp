// SPDX-License-Identifier: MIT
#include "ui/KeyboardState.h"

#include "platform/display/Stage.h"

namespace vorel {

// Turns the key events of the owner's stage into a table of held keys. Each arrival on a stage
// runs onAddedToStage and then subscribes to that stage. A key event updates the table before its
// callback runs, so isDown already agrees with the event inside the callback.
KeyboardState::KeyboardState(const std::shared_ptr<platform::DisplayObject>& owner) : _owner(owner) {
    // The raw pointer serves only to compare identity; capturing the shared pointer would let a
    // subscription on the owner hold the owner itself.
    const platform::DisplayObject* ownerNode = owner.get();
    _ownerAddedListener =
        owner->on(platform::Event::ADDED_TO_STAGE, [this, ownerNode](platform::Event& event) {
            if (event.target().get() == ownerNode)
                _onAddedToStage();
        });
    _ownerRemovedListener =
        owner->on(platform::Event::REMOVED_FROM_STAGE, [this, ownerNode](platform::Event& event) {
            if (event.target().get() == ownerNode && onRemoveFromStage)
                onRemoveFromStage();
        });
    // An owner that is already displayed sends no added event for this visit, so the keys are
    // followed at once. onAddedToStage is still empty here and does not run.
    if (owner->stage())
        _onAddedToStage();
}

void KeyboardState::_onAddedToStage() {
    if (onAddedToStage)
        onAddedToStage();
    // The stage is read after the callback, which may have taken the owner off it.
    const auto owner = _owner.lock();
    const auto stage = owner ? owner->stage() : nullptr;
    if (!stage)
        return;
    // Assigning replaces the subscriptions of an earlier stage visit, so keys never count twice.
    _keyDownListener = stage->on(platform::KeyEvent::DOWN, [this](platform::KeyEvent& event) {
        keyCodes.insert(event.keyCode, true);
        if (onKeyDown)
            onKeyDown(event);
    });
    _keyUpListener = stage->on(platform::KeyEvent::UP, [this](platform::KeyEvent& event) {
        keyCodes.insert(event.keyCode, false);
        if (onKeyUp)
            onKeyUp(event);
    });
    _deactivateListener = stage->on(platform::Event::DEACTIVATE, [this] { releaseKeyCode(); });
}

void KeyboardState::dispose() {
    _ownerAddedListener.reset();
    _ownerRemovedListener.reset();
    _keyDownListener.reset();
    _keyUpListener.reset();
    _deactivateListener.reset();
    _owner.reset();
}

} // namespace vorel
