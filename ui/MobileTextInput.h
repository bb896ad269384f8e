// SPDX-License-Identifier: MIT
#pragma once

#include "platform/tween/Tween.h"
#include "ui/TextInput.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

// A one-line input in large type for touch screens. While the on-screen keyboard is open the text
// and its background slide up to 60 units below the top of the stage, so the keyboard never covers
// what is being typed; they go back when it closes.
class MobileTextInput : public TextInput {
public:
    static constexpr double FONT_SIZE = 40;
    // Stage y the input moves to while the keyboard is open.
    static constexpr double KEYBOARD_TOP_MARGIN = 60;
    static constexpr double SLIDE_SECONDS = 0.5;

    MobileTextInput();

    std::function<void()> onSoftKeyboardDeactivate;

    void dispose() override;

protected:
    void _onAddedStage() override;
    void _onRemovedStage() override;

private:
    void _onSoftKeyboardActivate();
    void _onSoftKeyboardDeactivate();
    void _stopSliding();

    // Where layout had put the field and the background before they slid up.
    std::optional<double> _restingFieldY;
    double _restingBackgroundY = 0;
    std::shared_ptr<platform::Tween> _fieldSlide;
    std::shared_ptr<platform::Tween> _backgroundSlide;
    platform::Listener _keyboardOpenListener;
    platform::Listener _keyboardCloseListener;
};

} // namespace vorel
