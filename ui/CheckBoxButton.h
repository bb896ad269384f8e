// SPDX-License-Identifier: MIT
#pragma once

#include "ui/BaseButton.h"

namespace vorel {

// The box of a check box: a small rounded box that shows a check mark while selected. Each
// release flips the selection.
class CheckBoxButton : public BaseButton {
public:
    CheckBoxButton();

    bool selected() const { return _selected; }
    // Shows or hides the check mark; no callback.
    void setSelected(bool value);

    std::function<void()> onSelected;
    std::function<void()> onUnSelected;

    void _onSelected();
    void _onUnSelected();

protected:
    void _onRelease() override;

private:
    std::shared_ptr<platform::DisplayObject> _checkMark;
    bool _selected = false;
};

} // namespace vorel
