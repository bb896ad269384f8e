// SPDX-License-Identifier: MIT
#include "ui/RadioButton.h"

#include <algorithm>

namespace vorel {

RadioButton::RadioButton() {
    toggle = true;
}

std::vector<std::weak_ptr<RadioButton>>& RadioButton::_registry() {
    static std::vector<std::weak_ptr<RadioButton>> buttons;
    return buttons;
}

const std::vector<std::weak_ptr<RadioButton>>& RadioButton::registry() {
    return _registry();
}

void RadioButton::_onClick() {
    CrystalButton::_onClick();
    if (!toggleSelected())
        setToggleSelected(true);
}

void RadioButton::_onTurnOnSelected() {
    CrystalButton::_onTurnOnSelected();
    // A copy: turning a member off runs its callbacks, which may add or remove buttons.
    const auto members = _registry();
    for (const auto& weak : members) {
        const auto other = weak.lock();
        if (other && other.get() != this && other->radioName == radioName && other->toggleSelected())
            other->setToggleSelected(false);
    }
}

void RadioButton::_onAddedStage() {
    CrystalButton::_onAddedStage();
    // Buttons that died on a stage that went away without taking them off.
    std::erase_if(_registry(), [](const auto& weak) { return weak.expired(); });
    _registry().push_back(std::static_pointer_cast<RadioButton>(shared_from_this()));
}

void RadioButton::_onRemovedStage() {
    auto& buttons = _registry();
    const auto found = std::find_if(buttons.begin(), buttons.end(),
                                    [this](const auto& weak) { return weak.lock().get() == this; });
    if (found != buttons.end())
        buttons.erase(found);
    CrystalButton::_onRemovedStage();
}

} // namespace vorel
