// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"
#include "ui/TextInterface.h"

namespace vorel {

// A one-line text input over a background picture, with callbacks for typing, Enter, Escape and
// losing the focus.
class TextInput : public TextInterface {
public:
    TextInput();

    // Every text input the field receives.
    std::function<void()> onTextInput;
    std::function<void()> onTextFocusOut;
    std::function<void()> onEnter;
    std::function<void()> onEscape;

    const std::shared_ptr<platform::Sprite>& background() const { return _background; }

    void update() override;
    void dispose() override;

protected:
    const std::shared_ptr<platform::Sprite> _background;

private:
    platform::Listener _textInputListener;
    platform::Listener _focusOutListener;
    platform::Listener _keyDownListener;
};

} // namespace vorel
