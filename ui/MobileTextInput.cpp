// SPDX-License-Identifier: MIT
#include "ui/MobileTextInput.h"

#include "platform/tween/Tween.h"
#include "ui/Log.h"

namespace vorel {

namespace {
using Node = platform::DisplayObject;
// Moves a text field and its background out of the on-screen keyboard's way and back. Coming on
// stage subscribes to the field's two keyboard events; opening records the resting positions and
// starts two parallel tweens, closing stops them and puts both nodes back. _restingFieldY is set
// from opening to closing, so its presence tells both handlers whether there are positions to
// restore.
const platform::TweenProperty<Node> Y{"y", [](const Node& n) { return n.y(); },
                                      [](Node& n, double v) { n.setY(v); }};

QString describe(const QRectF& area) {
    return QStringLiteral("(x=%1, y=%2, w=%3, h=%4)")
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}
} // namespace

MobileTextInput::MobileTextInput() {
    textFormat.font = platform::TextFormat::sansSerifFamily();
    textFormat.size = FONT_SIZE;
    textField->setDefaultTextFormat(textFormat);
    textField->setNeedsSoftKeyboard(true);
    textField->setSoftKeyboardInputAreaOfInterest(QRectF(0, 0, 100, 100));
}

void MobileTextInput::_stopSliding() {
    if (const auto slide = std::exchange(_fieldSlide, nullptr))
        slide->kill();
    if (const auto slide = std::exchange(_backgroundSlide, nullptr))
        slide->kill();
}

void MobileTextInput::dispose() {
    _stopSliding();
    _keyboardOpenListener.reset();
    _keyboardCloseListener.reset();
    TextInput::dispose();
}

void MobileTextInput::_onAddedStage() {
    TextInput::_onAddedStage();
    _keyboardOpenListener =
        textField->on(platform::Event::SOFT_KEYBOARD_ACTIVATE, [this] { _onSoftKeyboardActivate(); });
    _keyboardCloseListener =
        textField->on(platform::Event::SOFT_KEYBOARD_DEACTIVATE, [this] { _onSoftKeyboardDeactivate(); });
}

void MobileTextInput::_onRemovedStage() {
    _keyboardOpenListener.reset();
    _keyboardCloseListener.reset();
    TextInput::_onRemovedStage();
}

void MobileTextInput::_onSoftKeyboardActivate() {
    const auto stage = _onStage.lock();
    if (!stage)
        return;
    // The stage's y = 60 in this element's own coordinates: with the element at stage y 300,
    // unscaled, target.y() is -240, and a field resting at 5 slides to -235.
    const QPointF target = globalToLocal(QPointF(0, KEYBOARD_TOP_MARGIN));
    Log::add(describe(stage->softKeyboardRect()));
    Log::add(QStringLiteral("(x=%1, y=%2)").arg(target.x()).arg(target.y()));
    // Only the first opening records: a repeated event during a slide would otherwise save raised
    // positions as the resting ones.
    if (!_restingFieldY) {
        _restingFieldY = textField->y();
        _restingBackgroundY = _background->y();
    }
    // Both keep their offset to each other as they slide.
    _fieldSlide = platform::Tween::to<Node>(textField, SLIDE_SECONDS, {{Y, *_restingFieldY + target.y()}},
                                            platform::Easing::ExpoOut);
    _backgroundSlide = platform::Tween::to<Node>(
        _background, SLIDE_SECONDS, {{Y, _restingBackgroundY + target.y()}}, platform::Easing::ExpoOut);
}

void MobileTextInput::_onSoftKeyboardDeactivate() {
    if (const auto stage = _onStage.lock())
        stage->setFocus(nullptr);
    if (_restingFieldY) {
        // A tween still running would overwrite the positions set next.
        _stopSliding();
        textField->setY(*_restingFieldY);
        _background->setY(_restingBackgroundY);
        // Lets the next opening record afresh, as layout may have moved the field by then.
        _restingFieldY.reset();
    }
    if (onSoftKeyboardDeactivate)
        onSoftKeyboardDeactivate();
}

} // namespace vorel
