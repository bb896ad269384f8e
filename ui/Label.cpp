// SPDX-License-Identifier: MIT
#include "ui/Label.h"

namespace vorel {

// A caption never takes the pointer from the control it labels; a line whose links or menu
// must be reached enables its field again.
Label::Label() {
    textField->setSelectable(false);
    textField->setMouseEnabled(false);
}

void Label::setMultiLine(bool value) {
    if (value == _multiLine)
        return;
    _multiLine = value;
    textField->setMultiline(value);
    textField->setWordWrap(value);
}

void Label::update() {
    TextInterface::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    textField->setWidth(width);
    // The margin centres the text in the label's width; it becomes the format of what is there
    // and of what is set later, so a new caption is centred too.
    platform::TextFormat format = textField->getTextFormat();
    format.leftMargin = width / 2 - textField->textWidth() / 2;
    textField->setDefaultTextFormat(format);
    textField->setTextFormat(format);
    if (_multiLine) {
        textField->setY(0);
        textField->setHeight(height);
    } else {
        const double y = height / 2 - textField->textHeight() / 2 - 2;
        textField->setY(y);
        textField->setHeight(height - y);
    }
}

} // namespace vorel
