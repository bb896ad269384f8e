// SPDX-License-Identifier: MIT
#include "ui/NumberStepper.h"

#include "platform/codec/NumberText.h"
#include "ui/SvgPicture.h"

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

std::shared_ptr<SvgPicture> arrowPicture(bool pointingUp) {
    auto arrow = std::make_shared<SvgPicture>(SvgPicture::STEPPER_ARROW);
    if (pointingUp) {
        // Mirrored vertically and moved down by its own height, so it covers the same box.
        arrow->setScaleY(-1);
        arrow->setY(arrow->designSize().height());
    }
    return arrow;
}

} // namespace

NumberStepper::NumberStepper(double start, double min, double max, double step)
    : textInput(std::make_shared<TextInput>()), upButton(std::make_shared<CrystalButton>()),
      downButton(std::make_shared<CrystalButton>()), minValue(min), maxValue(max), stepSize(step) {
    addChild(textInput);
    addChild(upButton);
    addChild(downButton);
    textInput->textField->setRestrict(QStringLiteral("0123456789."));
    textInput->onEnter = [this] { _takeTypedValue(); };
    upButton->iconSprite->addChild(arrowPicture(true));
    downButton->iconSprite->addChild(arrowPicture(false));
    for (const auto& button : {upButton, downButton})
        button->repeatEnable = true;
    upButton->onPress = [this] { _step(stepSize); };
    downButton->onPress = [this] { _step(-stepSize); };
    setValue(start);
}

QString NumberStepper::valueText(double value) {
    return platform::shortestNumberText(std::floor(value * 100 + 0.5) / 100);
}

// Not-a-number keeps the current value, so the stepper never holds something outside its range.
void NumberStepper::setValue(double value) {
    _value = std::max(minValue, std::min(maxValue, std::isnan(value) ? _value : value));
    textInput->setText(valueText(_value));
}

void NumberStepper::_step(double delta) {
    setValue(_value + delta);
    if (onChange)
        onChange();
}

// The whole text as a decimal number, blanks around it ignored, an empty text as 0. A text that
// is no number leaves the value as it was and shows it again.
void NumberStepper::_takeTypedValue() {
    const QString typed = textInput->text().trimmed();
    bool readable = true;
    const double number = typed.isEmpty() ? 0.0 : typed.toDouble(&readable);
    setValue(readable ? number : std::nan(""));
    if (onChange)
        onChange();
    if (onEnter)
        onEnter();
}

void NumberStepper::update() {
    Interface::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    const double buttonHeight = std::trunc(height / 2);
    textInput->setGrid(0, 0, width - CONTROL_WIDTH, height);
    upButton->setGrid(width - CONTROL_WIDTH, 0, CONTROL_WIDTH, buttonHeight);
    downButton->setGrid(width - CONTROL_WIDTH, height / 2, CONTROL_WIDTH, buttonHeight);
    textInput->update();
    upButton->update();
    downButton->update();
}

void NumberStepper::dispose() {
    textInput->onEnter = nullptr;
    upButton->onPress = nullptr;
    downButton->onPress = nullptr;
    Interface::dispose();
}

} // namespace vorel
