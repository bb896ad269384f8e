// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"

#include <QString>

#include <memory>

namespace vorel::test {

// A named sprite that paints a grey rectangle, so pointer input has something to land on.
inline std::shared_ptr<platform::Sprite> box(const QString& name, double x, double y, double w, double h) {
    auto sprite = std::make_shared<platform::Sprite>();
    sprite->setName(name);
    sprite->graphics().beginFill(0x808080);
    sprite->graphics().drawRect(x, y, w, h);
    sprite->graphics().endFill();
    return sprite;
}

} // namespace vorel::test
