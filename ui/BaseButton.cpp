// SPDX-License-Identifier: MIT
#include "ui/BaseButton.h"

#include "platform/display/FocusEvent.h"
#include "platform/display/KeyEvent.h"

#include <algorithm>

namespace vorel {

using platform::FocusEvent;
using platform::KeyEvent;

namespace {
// Turns pointer, focus and key events into one set of press, release, hover and out handlers,
// which pick the skin to show and run the callbacks. Focus acts as hover, and Space or Enter as a
// press, so both routes share the same toggle and repeat logic. Skins come from derived classes
// and are swapped in one at a time at the bottom of _interfaceLayer. A single timer id,
// _repeatTimer, stands first for the initial delay and then for the per-frame repeat, so one
// cancel stops either stage.
bool isActivationKey(unsigned int keyCode) {
    return keyCode == KeyEvent::KEY_SPACE || keyCode == KeyEvent::KEY_ENTER;
}
} // namespace

// No skin is set here, since the skin pointers are still null; a derived constructor fills them
// and then calls _setButtonSprite().
BaseButton::BaseButton()
    : iconSprite(std::make_shared<platform::Sprite>()), label(std::make_shared<Label>()) {
    _interfaceLayer->addChild(iconSprite);
    _interfaceLayer->addChild(label);
    setTabEnabled(true);
    // Focus and key events bubble from descendants too; only the button's own concern it.
    _focusInListener = on(FocusEvent::FOCUS_IN, [this](FocusEvent& event) {
        if (event.target().get() == this)
            _onFocusIn();
    });
    _focusOutListener = on(FocusEvent::FOCUS_OUT, [this](FocusEvent& event) {
        if (event.target().get() == this)
            _onFocusOut();
    });
    _keyDownListener = on(KeyEvent::DOWN, [this](KeyEvent& event) {
        if (event.target().get() == this)
            _onKeyDown(event.keyCode);
    });
    _keyUpListener = on(KeyEvent::UP, [this](KeyEvent& event) {
        if (event.target().get() == this)
            _onKeyUp(event.keyCode);
    });
}

// The timer callbacks capture a bare this, so none may outlive the button, even if dispose() was
// never called.
BaseButton::~BaseButton() {
    _cancelRepeat();
}

void BaseButton::setToggleSelected(bool value) {
    if (value == _toggleSelected)
        return;
    // Stored before the callbacks run, so a handler that reads toggleSelected() sees the new
    // value. Setting the current value again calls nothing.
    _toggleSelected = value;
    if (value) {
        _setButtonSprite(_buttonPress);
        _onTurnOnSelected();
    } else {
        _setButtonSprite(_buttonActive);
        _onTurnOffSelected();
    }
}

void BaseButton::update() {
    Interactive::update();
    if (_currentlyButtonSprite)
        _stretchToSize(*_currentlyButtonSprite);
    // An empty holder has no extent to scale. On an 80 x 24 button the side is 24 - 5 = 19, which
    // puts the icon at (30.5, 2.5); buttons under 5 units get a side of 0.
    if (iconSprite->numChildren() > 0) {
        const double side = std::max(0.0, std::min<double>(interfaceWidth, interfaceHeight) - 5);
        iconSprite->setWidth(side);
        iconSprite->setHeight(side);
        iconSprite->setPosition(interfaceWidth / 2.0 - iconSprite->width() / 2,
                                interfaceHeight / 2.0 - iconSprite->height() / 2);
    }
    label->interfaceWidth = interfaceWidth;
    label->interfaceHeight = interfaceHeight;
    label->update();
}

void BaseButton::dispose() {
    _cancelRepeat();
    _focusInListener.reset();
    _focusOutListener.reset();
    _keyDownListener.reset();
    _keyUpListener.reset();
    _currentlyButtonSprite.reset();
    _buttonActive.reset();
    _buttonOver.reset();
    _buttonPress.reset();
    Interactive::dispose();
}

void BaseButton::_onFocusIn() {
    _onMouseOver();
    if (onFocusIn)
        onFocusIn();
}

void BaseButton::_onFocusOut() {
    _onMouseOut();
    if (onFocusOut)
        onFocusOut();
}

void BaseButton::_onKeyDown(unsigned int keyCode) {
    if (isActivationKey(keyCode))
        _onPress();
    if (onKeyDown)
        onKeyDown();
}

void BaseButton::_onKeyUp(unsigned int keyCode) {
    if (isActivationKey(keyCode)) {
        // Release comes before click, so a click handler already sees the toggled state.
        _onRelease();
        _onClick();
    }
    if (onKeyUp)
        onKeyUp();
}

void BaseButton::_stretchToSize(platform::DisplayObject& picture) const {
    picture.setWidth(interfaceWidth);
    picture.setHeight(interfaceHeight);
}

void BaseButton::_setButtonSprite(const std::shared_ptr<platform::DisplayObject>& skin) {
    // The skin already showing is left in place; any other is removed first, so two skins never
    // lie on top of each other. A null skin just removes the old one.
    if (_currentlyButtonSprite && _currentlyButtonSprite != skin)
        _interfaceLayer->removeChild(_currentlyButtonSprite);
    _currentlyButtonSprite = skin;
    if (!skin)
        return;
    _stretchToSize(*skin);
    _interfaceLayer->addChildAt(skin, 0);
    // Keeps the caption above the icon and whatever else was added to the layer.
    _interfaceLayer->setChildIndex(label, _interfaceLayer->numChildren() - 1);
}

void BaseButton::_onTurnOnSelected() {
    if (onTurnOnSelected)
        onTurnOnSelected();
}

void BaseButton::_onTurnOffSelected() {
    if (onTurnOffSelected)
        onTurnOffSelected();
}

void BaseButton::_onPress() {
    // The base class hears of the press even when the button is disabled; only the repeat and the
    // pressed look depend on buttonEnable.
    Interactive::_onPress();
    if (!buttonEnable)
        return;
    if (repeatEnable)
        _startRepeat();
    _setButtonSprite(_buttonPress);
}

void BaseButton::_onRelease() {
    if (!buttonEnable) {
        // No onRelease, but the press is over all the same: a later pointer out must not report
        // a release outside.
        _cancelHold();
        return;
    }
    _cancelRepeat();
    if (toggle) {
        setToggleSelected(!_toggleSelected);
        // Switching off through setToggleSelected() leaves the normal skin, but the button is
        // still hovered or focused, so the hover skin replaces it.
        _setButtonSprite(_toggleSelected ? _buttonPress : _buttonOver);
    } else {
        _setButtonSprite(_buttonOver);
    }
    // Comes after the toggle, so the base handling runs with the selection already changed.
    Interactive::_onRelease();
}

void BaseButton::_onMouseOver() {
    Interactive::_onMouseOver();
    if (!buttonEnable)
        return;
    // A selected toggle keeps its pressed skin under the pointer, so hovering does not hide its
    // state.
    _setButtonSprite(toggle && _toggleSelected ? _buttonPress : _buttonOver);
}

void BaseButton::_onMouseOut() {
    Interactive::_onMouseOut();
    if (!buttonEnable)
        return;
    // Leaving or losing focus ends the repeat; coming back does not resume it without a new press.
    _cancelRepeat();
    _setButtonSprite(toggle && _toggleSelected ? _buttonPress : _buttonActive);
}

void BaseButton::_onRemovedStage() {
    // Off the stage no release may arrive to stop the repeat.
    _cancelRepeat();
    Interactive::_onRemovedStage();
}

void BaseButton::_startRepeat() {
    // _repeatTimer holds one id only; overwriting a live one would leave a timer that nothing can
    // cancel.
    _cancelRepeat();
    _repeatTimer = platform::Scheduler::current().setTimeout(REPEAT_DELAY, [this] {
        // Once the delay is over the repeat follows the display: one round per frame is as fast
        // as anyone can see its effect, and a burst of a thousand a second would flood the room.
        _repeatTimer = platform::Scheduler::current().onFrame([this] { _repeatOnce(); });
        // The first round runs at once, not a frame later. The frame timer is stored beforehand,
        // so a callback that disposes of the button can still cancel it.
        _repeatOnce();
    });
}

void BaseButton::_repeatOnce() {
    // A callback may remove or drop the button.
    const auto keepAlive = shared_from_this();
    // The callbacks alone: no look changes, no toggling, and the press itself goes on.
    if (onPress)
        onPress();
    if (onRelease)
        onRelease();
    if (onClick)
        onClick();
}

void BaseButton::_cancelRepeat() {
    // 0 means no timer. The id is cleared as it is cancelled, which makes repeated calls harmless.
    if (_repeatTimer)
        platform::Scheduler::current().cancel(std::exchange(_repeatTimer, 0));
}

} // namespace vorel
