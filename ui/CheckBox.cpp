// SPDX-License-Identifier: MIT
#include "ui/CheckBox.h"

namespace vorel {

// Joins a box and a caption into one control that flips on release. _selected holds the state
// here, and setSelected() copies it to the box before calling onSelected, so pointer and code
// changes take the same path.
CheckBox::CheckBox() : label(std::make_shared<Label>()), _box(std::make_shared<CheckBoxButton>()) {
    _contentLayer->addChild(_box);
    _contentLayer->addChild(label);
}

void CheckBox::setSelected(bool value) {
    if (value == _selected)
        return;
    _selected = value;
    _box->setSelected(value);
    if (onSelected)
        onSelected();
}

void CheckBox::update() {
    Interactive::update();
    const double height = interfaceHeight;
    // At height 20 the box is 17 x 17 at (2, 2) and the caption starts at x = 20.
    _box->setGrid(2, 2, height - 3, height - 3);
    _box->update();
    label->setGrid(height, 0, interfaceWidth - height, height);
    label->update();
}

void CheckBox::_onMouseOver() {
    Interactive::_onMouseOver();
    platform::Graphics& g = _interfaceLayer->graphics();
    g.clear();
    g.lineStyle(0, 0x88AADD, 0.5);
    g.beginFill(0xAACCFF, 0.2);
    g.drawRect(0, 0, interfaceWidth, interfaceHeight);
    g.endFill();
}

void CheckBox::_onMouseOut() {
    Interactive::_onMouseOut();
    _interfaceLayer->graphics().clear();
}

void CheckBox::_onRelease() {
    Interactive::_onRelease();
    setSelected(!_selected);
}

} // namespace vorel
