// SPDX-License-Identifier: MIT
#pragma once

#include "ui/CheckBoxButton.h"
#include "ui/Interactive.h"
#include "ui/Label.h"

namespace vorel {

// A check box with its caption; the whole rectangle, caption included, takes the pointer and
// lights up under it.
class CheckBox : public Interactive {
public:
    CheckBox();

    const std::shared_ptr<Label> label;

    bool selected() const { return _selected; }
    // A change shows it in the box and calls onSelected; the current value changes nothing.
    void setSelected(bool value);

    // Every change of selected.
    std::function<void()> onSelected;

    void update() override;

protected:
    void _onMouseOver() override;
    void _onMouseOut() override;
    void _onRelease() override;

private:
    const std::shared_ptr<CheckBoxButton> _box;
    bool _selected = false;
};

} // namespace vorel
