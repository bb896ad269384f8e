// SPDX-License-Identifier: MIT
#pragma once

#include "draw/tools/Tool.h"

#include <cstdint>
#include <functional>

namespace vorel {

// The colour picker (tool index 3). While the pointer is down it reports the colour of the
// canvas's own layer under the pointer; it sends no records.
class Syringe : public Tool {
public:
    explicit Syringe(Canvas& canvas);

    // The unmultiplied ARGB colour under the pointer, at the press and on every move.
    std::function<void(std::uint32_t color)> onGetColor;

    void mouseDown() override;

private:
    void _pick();
    void _end();
};

} // namespace vorel
