// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "ui/Interactive.h"
#include "ui/Label.h"

#include <functional>
#include <memory>

namespace vorel {

// A button with three skins (normal, hover, pressed or selected), an icon holder and a caption,
// drawn back to front in that order. It can toggle, repeat while held, and be worked from the
// keyboard (Space or Enter) while it has the focus. Derived classes supply the skins.
class BaseButton : public Interactive {
public:
    // Holding the button repeats onPress, onRelease and onClick after this delay...
    static constexpr double REPEAT_DELAY = 500; // ms
    // ...and then once every display frame until the release.

    BaseButton();
    ~BaseButton() override;

    // Callers add an icon picture to it; it is fitted into the button, centred.
    const std::shared_ptr<platform::Sprite> iconSprite;
    const std::shared_ptr<Label> label;

    bool repeatEnable = false;
    // A disabled button keeps its look and gives neither onRelease nor a repeat; onClick still comes.
    bool buttonEnable = true;
    bool toggle = false;

    bool toggleSelected() const { return _toggleSelected; }
    // Works from code whatever toggle and buttonEnable say.
    void setToggleSelected(bool value);

    std::function<void()> onTurnOnSelected;
    std::function<void()> onTurnOffSelected;
    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;

    void update() override;
    void dispose() override;

    // Focus and keys, also for owners that forward them.
    void _onFocusIn();
    void _onFocusOut();
    void _onKeyDown(unsigned int keyCode);
    void _onKeyUp(unsigned int keyCode);

protected:
    // Shows skin (none: no skin) stretched to the logical size, behind the icon and caption.
    void _setButtonSprite(const std::shared_ptr<platform::DisplayObject>& skin);
    virtual void _onTurnOnSelected();
    virtual void _onTurnOffSelected();

    void _onPress() override;
    void _onRelease() override;
    void _onMouseOver() override;
    void _onMouseOut() override;
    void _onRemovedStage() override;

    std::shared_ptr<platform::DisplayObject> _buttonActive;
    std::shared_ptr<platform::DisplayObject> _buttonOver;
    std::shared_ptr<platform::DisplayObject> _buttonPress;
    std::shared_ptr<platform::DisplayObject> _currentlyButtonSprite;

private:
    void _stretchToSize(platform::DisplayObject& picture) const;
    void _startRepeat();
    void _repeatOnce();
    void _cancelRepeat();

    bool _toggleSelected = false;
    platform::TimerId _repeatTimer = 0;
    platform::Listener _focusInListener;
    platform::Listener _focusOutListener;
    platform::Listener _keyDownListener;
    platform::Listener _keyUpListener;
};

} // namespace vorel
