// SPDX-License-Identifier: MIT
#include "ui/FlatButton.h"

#include "ui/ControlSkin.h"
#include "ui/SkinPicture.h"

namespace vorel {

namespace {
// Supplies BaseButton with its active, over and press pictures: a plain surface, a light blue one,
// and a deeper blue one that has the accent colour where the others have the border colour.
const SkinLook NORMAL{ControlSkin::SURFACE, ControlSkin::SURFACE, ControlSkin::BORDER, 1, 0};
const SkinLook OVER{0xEDF3FC, 0xEDF3FC, ControlSkin::BORDER, 1, 0};
const SkinLook PRESS{0xD8E5F8, 0xD8E5F8, ControlSkin::ACCENT, 1, 0};
} // namespace

FlatButton::FlatButton() {
    _buttonActive = std::make_shared<SkinPicture>(NORMAL);
    _buttonOver = std::make_shared<SkinPicture>(OVER);
    _buttonPress = std::make_shared<SkinPicture>(PRESS);
}

} // namespace vorel
