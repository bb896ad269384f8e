// SPDX-License-Identifier: MIT
#pragma once

#include "platform/text/TextField.h"
#include "ui/Interface.h"

namespace vorel {

// Large black type centred in the element, beside the touch tiles.
class MobileLabel : public Interface {
public:
    static constexpr double FONT_SIZE = 38;

    MobileLabel();

    const std::shared_ptr<platform::TextField>& textField() const { return _textField; }

    // Centres the text vertically and gives it the element's width.
    void update() override;

private:
    const std::shared_ptr<platform::TextField> _textField;
};

} // namespace vorel
