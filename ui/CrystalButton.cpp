// SPDX-License-Identifier: MIT
#include "ui/CrystalButton.h"

#include "ui/ControlSkin.h"
#include "ui/SkinPicture.h"

namespace vorel {

namespace {
// Defines the looks for the normal, hover and pressed states and builds one skin picture from
// each. BaseButton does all the switching between them.
const SkinLook NORMAL{ControlSkin::SURFACE, 0xEBEFF4, ControlSkin::BORDER, 1, 0.9};
const SkinLook OVER{0xF6F9FE, 0xE0EAF8, ControlSkin::ACCENT, 0.6, 0.9};
const SkinLook PRESS{0xCFDFF5, 0xDCE8F8, ControlSkin::ACCENT, 1, 0};
} // namespace

CrystalButton::CrystalButton() {
    _buttonActive = std::make_shared<SkinPicture>(NORMAL);
    _buttonOver = std::make_shared<SkinPicture>(OVER);
    _buttonPress = std::make_shared<SkinPicture>(PRESS);
    // Without this the button would have no skin until its first event.
    _setButtonSprite(_buttonActive);
}

} // namespace vorel
