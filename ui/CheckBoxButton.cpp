// SPDX-License-Identifier: MIT
#include "ui/CheckBoxButton.h"

#include "platform/display/Shape.h"
#include "ui/ControlSkin.h"
#include "ui/SkinPicture.h"

namespace vorel {

namespace {
const SkinLook NORMAL{ControlSkin::SURFACE, ControlSkin::SURFACE, ControlSkin::BORDER, 1, 0};
const SkinLook OVER{0xF3F7FD, 0xF3F7FD, ControlSkin::ACCENT, 1, 0};
const SkinLook PRESS{0xE1ECFA, 0xE1ECFA, ControlSkin::ACCENT, 1, 0};

constexpr unsigned CHECK_COLOUR = ControlSkin::ACCENT;

// A check mark in a 100 x 100 box (an invisible fill spans the box, so stretching the icon
// holder scales the box and not the mark's own extent).
std::shared_ptr<platform::Shape> makeCheckMark() {
    auto mark = std::make_shared<platform::Shape>();
    platform::Graphics& g = mark->graphics();
    g.beginFill(0, 0);
    g.drawRect(0, 0, 100, 100);
    g.endFill();
    g.lineStyle(14, CHECK_COLOUR, 1, false, platform::LineScaleMode::NORMAL, platform::CapsStyle::ROUND,
                platform::JointStyle::ROUND);
    g.moveTo(22, 53);
    g.lineTo(42, 72);
    g.lineTo(78, 30);
    return mark;
}
} // namespace

CheckBoxButton::CheckBoxButton() : _checkMark(makeCheckMark()) {
    _buttonActive = std::make_shared<SkinPicture>(NORMAL);
    _buttonOver = std::make_shared<SkinPicture>(OVER);
    _buttonPress = std::make_shared<SkinPicture>(PRESS);
    _setButtonSprite(_buttonActive);
    _checkMark->setVisible(false);
    iconSprite->addChild(_checkMark);
}

void CheckBoxButton::setSelected(bool value) {
    _selected = value;
    _checkMark->setVisible(value);
}

void CheckBoxButton::_onSelected() {
    if (onSelected)
        onSelected();
}

void CheckBoxButton::_onUnSelected() {
    if (onUnSelected)
        onUnSelected();
}

void CheckBoxButton::_onRelease() {
    BaseButton::_onRelease();
    // A disabled box keeps its state, as it keeps its look.
    if (!buttonEnable)
        return;
    setSelected(!_selected);
    if (_selected)
        _onSelected();
    else
        _onUnSelected();
}

} // namespace vorel
