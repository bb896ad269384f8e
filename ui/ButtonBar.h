// SPDX-License-Identifier: MIT
#pragma once

#include "ui/BaseButton.h"
#include "ui/Interface.h"

#include <memory>
#include <vector>

namespace vorel {

class CrystalButton;
class FlatButton;
class RadioButton;

// A row of buttons of equal width over the bar's whole width; hidden buttons give up their place.
class ButtonBar : public Interface {
public:
    // Space between neighbours, half of it at each end.
    int buttonMargin = 2;

    // Each creates a button, appends it to the row and as the bar's last child.
    std::shared_ptr<CrystalButton> createCrystalButton();
    std::shared_ptr<FlatButton> createFlatButton();
    std::shared_ptr<RadioButton> createRadioButton();

    const std::vector<std::shared_ptr<BaseButton>>& buttons() const { return _buttons; }

    void update() override;
    void dispose() override;

private:
    template <class Button> std::shared_ptr<Button> _append();

    std::vector<std::shared_ptr<BaseButton>> _buttons;
};

} // namespace vorel
