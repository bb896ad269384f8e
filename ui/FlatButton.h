// SPDX-License-Identifier: MIT
#pragma once

#include "ui/BaseButton.h"

namespace vorel {

// A button that lies flat on its surroundings: until it is first hovered, pressed or selected only
// its icon and caption show; then a flat white, light blue or blue-tinted surface.
class FlatButton : public BaseButton {
public:
    FlatButton();
};

} // namespace vorel
