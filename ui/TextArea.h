// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Sprite.h"
#include "ui/ControlSkin.h"
#include "ui/TextInterface.h"

namespace vorel {

// A block of text over a background picture, both the element's size.
class TextArea : public TextInterface {
public:
    TextArea();

    const std::shared_ptr<platform::Sprite>& background() const { return _background; }
    // The picture's look; update redraws it.
    ControlSkin::Style backgroundStyle{.fill = 0xF4F6F9};

    void update() override;

private:
    const std::shared_ptr<platform::Sprite> _background;
};

} // namespace vorel
