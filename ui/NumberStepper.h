// SPDX-License-Identifier: MIT
#pragma once

#include "ui/CrystalButton.h"
#include "ui/TextInput.h"

namespace vorel {

// A numeric input with up and down arrow buttons beside it that step the value, once at the press
// and continuously while held. The value stays within minValue .. maxValue and shows to the
// nearest hundredth.
class NumberStepper : public Interface {
public:
    // Width of the arrow buttons.
    static constexpr int CONTROL_WIDTH = 15;

    explicit NumberStepper(double start = 0, double min = 0, double max = 100, double step = 1);

    const std::shared_ptr<TextInput> textInput;
    const std::shared_ptr<CrystalButton> upButton;
    const std::shared_ptr<CrystalButton> downButton;

    double minValue = 0;
    double maxValue = 100;
    double stepSize = 1;

    double value() const { return _value; }
    // Clamps into minValue .. maxValue and shows the result; not-a-number changes nothing.
    void setValue(double value);

    // Enter in the input, after the typed value was taken.
    std::function<void()> onEnter;
    // After every step and every Enter, also when the value stayed the same.
    std::function<void()> onChange;

    // The text shown for a value: to the nearest hundredth, halves upwards, without trailing zeros.
    static QString valueText(double value);

    void update() override;
    void dispose() override;

private:
    void _step(double delta);
    void _takeTypedValue();

    double _value = 0;
};

} // namespace vorel
