// SPDX-License-Identifier: MIT
#include "ui/TileButton.h"

namespace vorel {

// Puts a caption inside the tile's background sprite, so it moves with the tile, and centres it
// again on each update. After a change of text alone, updateText is enough.
TileButton::TileButton() : _textField(std::make_shared<platform::TextField>()) {
    _textField->setSelectable(false);
    _textField->setMouseEnabled(false);
    _textField->setDefaultTextFormat(platform::TextFormat(platform::TextFormat::sansSerifFamily(), FONT_SIZE,
                                                          0xFFFFFF, platform::TextFormatAlign::Center));
    _tileBackgroundSprite->addChild(_textField);
}

void TileButton::updateText() {
    const double height = interfaceHeight;
    const double y = height / 2 - _textField->textHeight() / 2;
    _textField->setY(y);
    // The field reaches down to the tile's bottom: height 100 with text 40 high gives y 30 and
    // field height 70.
    _textField->setHeight(height - y);
}

void TileButton::update() {
    TileObject::update();
    _textField->setWidth(interfaceWidth);
    updateText();
}

} // namespace vorel
