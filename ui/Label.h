// SPDX-License-Identifier: MIT
#pragma once

#include "ui/TextInterface.h"

namespace vorel {

// A caption centred in its box: horizontally always, vertically unless it is multi-line (a
// multi-line label keeps its text at the top and wraps it at the label's width). Its text takes no
// pointer input.
class Label : public TextInterface {
public:
    Label();

    bool multiLine() const { return _multiLine; }
    void setMultiLine(bool value);

    void update() override;

private:
    bool _multiLine = false;
};

} // namespace vorel
