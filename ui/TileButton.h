// SPDX-License-Identifier: MIT
#pragma once

#include "platform/text/TextField.h"
#include "ui/TileObject.h"

namespace vorel {

// A tile with a large centred caption that tilts with it.
class TileButton : public TileObject {
public:
    static constexpr double FONT_SIZE = 38;

    TileButton();

    const std::shared_ptr<platform::TextField>& textField() const { return _textField; }

    // Centres the caption vertically for its current text.
    void updateText();
    void update() override;

private:
    const std::shared_ptr<platform::TextField> _textField;
};

} // namespace vorel
