// SPDX-License-Identifier: MIT
#include "ui/CrystalButton.h"

#include "ui/SkinPicture.h"

namespace vorel {

namespace {
const SkinLook NORMAL{0xFFFFFF, 0xEBEFF4, 0xC8CED6, 1, 0.9};
const SkinLook OVER{0xF6F9FE, 0xE0EAF8, 0x3A7BD5, 0.6, 0.9};
const SkinLook PRESS{0xCFDFF5, 0xDCE8F8, 0x3A7BD5, 1, 0};
} // namespace

CrystalButton::CrystalButton() {
    _buttonActive = std::make_shared<SkinPicture>(NORMAL);
    _buttonOver = std::make_shared<SkinPicture>(OVER);
    _buttonPress = std::make_shared<SkinPicture>(PRESS);
    _setButtonSprite(_buttonActive);
}

} // namespace vorel
