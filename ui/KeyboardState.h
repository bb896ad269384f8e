// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"
#include "platform/display/KeyEvent.h"

#include <QHash>

#include <functional>
#include <memory>

namespace vorel {

// Which keys are down, for one owner node, from the key events of the stage the owner is shown
// on. When the application loses the input focus every key reads as up, so none stays stuck.
class KeyboardState {
public:
    explicit KeyboardState(const std::shared_ptr<platform::DisplayObject>& owner);
    KeyboardState(const KeyboardState&) = delete;
    KeyboardState& operator=(const KeyboardState&) = delete;

    // Key code -> down.
    QHash<unsigned int, bool> keyCodes;
    bool isDown(unsigned int keyCode) const { return keyCodes.value(keyCode, false); }

    std::function<void()> onAddedToStage;
    std::function<void()> onRemoveFromStage;
    std::function<void(platform::KeyEvent&)> onKeyDown;
    std::function<void(platform::KeyEvent&)> onKeyUp;

    void releaseKeyCode() { keyCodes.clear(); }
    // Detaches from the owner and its stage.
    void dispose();

private:
    void _onAddedToStage();

    std::weak_ptr<platform::DisplayObject> _owner;
    platform::Listener _ownerAddedListener;
    platform::Listener _ownerRemovedListener;
    platform::Listener _keyDownListener;
    platform::Listener _keyUpListener;
    platform::Listener _deactivateListener;
};

} // namespace vorel
