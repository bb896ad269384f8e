// SPDX-License-Identifier: MIT
#include "ui/TextInput.h"

#include "platform/display/FocusEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/TextEvent.h"
#include "ui/ControlSkin.h"

namespace vorel {

// Turns the inherited text field into an input: the constructor puts a background behind it and
// forwards its events to optional callbacks, update lays out both, and dispose resets the
// listeners before the base class is disposed. The callbacks are tested when an event fires, so
// they can be set or replaced after construction.
TextInput::TextInput() : _background(std::make_shared<platform::Sprite>()) {
    addChildAt(_background, 0);
    textField->setType(platform::TextFieldType::INPUT);
    textField->setSelectable(true);
    textField->setNeedsSoftKeyboard(true);
    textField->setTabEnabled(true);
    _textInputListener = textField->on(platform::TextEvent::TEXT_INPUT, [this] {
        if (onTextInput)
            onTextInput();
    });
    _focusOutListener = textField->on(platform::FocusEvent::FOCUS_OUT, [this] {
        if (onTextFocusOut)
            onTextFocusOut();
    });
    _keyDownListener = textField->on(platform::KeyEvent::DOWN, [this](platform::KeyEvent& event) {
        if (event.keyCode == platform::KeyEvent::KEY_ENTER) {
            if (onEnter)
                onEnter();
        } else if (event.keyCode == platform::KeyEvent::KEY_ESCAPE) {
            // Handled here, Escape means nothing more to the screen around the input.
            if (onEscape) {
                // Consumed only when a handler exists; without one, Escape keeps its default
                // effect.
                event.preventDefault();
                onEscape();
            }
        }
    });
}

void TextInput::update() {
    TextInterface::update();
    ControlSkin::draw(_background->graphics(), interfaceWidth, interfaceHeight, {});
    const double height = interfaceHeight;
    const double textHeight = textField->textHeight();
    textField->setWidth(interfaceWidth);
    textField->setHeight(textHeight + 2);
    // Centres the text, then lifts it by 2: with height 30 and text height 16 the field is 18 high
    // at y 5.
    textField->setY(height / 2 - textHeight / 2 - 2);
}

void TextInput::dispose() {
    _textInputListener.reset();
    _focusOutListener.reset();
    _keyDownListener.reset();
    TextInterface::dispose();
}

} // namespace vorel
