// SPDX-License-Identifier: MIT
#include "ui/TextArea.h"

namespace vorel {

// Keeps a background sprite at child index 0, behind the text field that the base constructor
// added, and fits both to the element's size on each update.
TextArea::TextArea() : _background(std::make_shared<platform::Sprite>()) {
    addChildAt(_background, 0);
    textField->setMultiline(true);
}

void TextArea::update() {
    TextInterface::update();
    ControlSkin::draw(_background->graphics(), interfaceWidth, interfaceHeight, backgroundStyle);
    textField->setWidth(interfaceWidth);
    textField->setHeight(interfaceHeight);
}

} // namespace vorel
