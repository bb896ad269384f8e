// SPDX-License-Identifier: MIT
#include "ui/ButtonBar.h"

#include "ui/CrystalButton.h"
#include "ui/FlatButton.h"
#include "ui/RadioButton.h"

namespace vorel {

// Creates buttons of a requested type and lays the visible ones out in equal columns. Each new
// button goes into both _buttons, which sets the order of the row, and the display children.
// Positions change only in update(), so call it after adding, hiding or showing a button.
template <class Button> std::shared_ptr<Button> ButtonBar::_append() {
    auto button = std::make_shared<Button>();
    _buttons.push_back(button);
    addChild(button);
    return button;
}

std::shared_ptr<CrystalButton> ButtonBar::createCrystalButton() {
    return _append<CrystalButton>();
}

std::shared_ptr<FlatButton> ButtonBar::createFlatButton() {
    return _append<FlatButton>();
}

std::shared_ptr<RadioButton> ButtonBar::createRadioButton() {
    return _append<RadioButton>();
}

void ButtonBar::update() {
    Interface::update();
    std::vector<BaseButton*> shown;
    for (const auto& button : _buttons) {
        if (button->visible())
            shown.push_back(button.get());
    }
    // Also keeps the division below from having a zero count.
    if (shown.empty())
        return;
    // With width 300, three shown buttons and margin 2, the pitch is 100: buttons start at 1, 101
    // and 201, each 98 wide.
    const double pitch = static_cast<double>(interfaceWidth) / static_cast<double>(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setGrid(static_cast<double>(i) * pitch + buttonMargin / 2.0, 0, pitch - buttonMargin,
                          interfaceHeight);
        shown[i]->update();
    }
}

void ButtonBar::dispose() {
    _buttons.clear();
    Interface::dispose();
}

} // namespace vorel
