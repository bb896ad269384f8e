// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interface.h"

namespace vorel {

// A filled and/or outlined rectangle of the element's logical size.
class Square : public Interface {
public:
    bool fill = true;
    quint32 fillColor = 0x446688; // RGB
    double fillAlpha = 0.5;
    bool line = false;
    double lineSize = 0;   // 0: a hairline
    quint32 lineColor = 0; // RGB, drawn fully opaque

    void update() override;
};

} // namespace vorel
