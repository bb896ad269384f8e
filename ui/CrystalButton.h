// SPDX-License-Identifier: MIT
#pragma once

#include "ui/BaseButton.h"

namespace vorel {

// The raised button of the screens and dialogs: a softly shaded white surface that turns blue
// under the pointer and when pressed or selected. Shows its normal skin from creation.
class CrystalButton : public BaseButton {
public:
    CrystalButton();
};

} // namespace vorel
