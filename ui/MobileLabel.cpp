// SPDX-License-Identifier: MIT
#include "ui/MobileLabel.h"

namespace vorel {

MobileLabel::MobileLabel() : _textField(std::make_shared<platform::TextField>()) {
    _textField->setSelectable(false);
    _textField->setMouseEnabled(false);
    _textField->setAutoSize(platform::TextFieldAutoSize::CENTER);
    _textField->setDefaultTextFormat(platform::TextFormat(platform::TextFormat::sansSerifFamily(), FONT_SIZE,
                                                          0x000000, platform::TextFormatAlign::Center));
    addChild(_textField);
}

void MobileLabel::update() {
    Interface::update();
    // The width first: a word-wrapping label is only measured right at its final width.
    _textField->setX(0);
    _textField->setWidth(interfaceWidth);
    _textField->setY(interfaceHeight / 2.0 - _textField->textHeight() / 2);
}

} // namespace vorel
