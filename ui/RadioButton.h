// SPDX-License-Identifier: MIT
#pragma once

#include "ui/CrystalButton.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorel {

// A toggle that belongs to a group by name: turning one on turns off the selected members of its
// group. Only buttons on stage take part, so a screen being built or torn down leaves the others
// alone. No member is selected until the first tap or a selection from code.
class RadioButton : public CrystalButton {
public:
    RadioButton();

    // None is a group of its own (all unnamed buttons together).
    std::optional<QString> radioName;

    // The radio buttons on stage, in the order they came.
    static const std::vector<std::weak_ptr<RadioButton>>& registry();

protected:
    void _onClick() override;
    void _onTurnOnSelected() override;
    void _onAddedStage() override;
    void _onRemovedStage() override;

private:
    static std::vector<std::weak_ptr<RadioButton>>& _registry();
};

} // namespace vorel
