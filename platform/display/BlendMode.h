// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace vorel::platform {

// How a node is composited onto what lies below it. The order is part of the stroke record
// format (a blend index is a position in this list), so it never changes.
enum class BlendMode {
    NORMAL,
    LAYER,
    MULTIPLY,
    SCREEN,
    LIGHTEN,
    DARKEN,
    DIFFERENCE,
    ADD,
    SUBTRACT,
    INVERT,
    ALPHA,
    ERASE,
    OVERLAY,
    HARDLIGHT,
    SHADER,
};

// "normal", "layer", "multiply", "screen", "lighten", "darken", "difference", "add", "subtract",
// "invert", "alpha", "erase", "overlay", "hardlight", "shader".
QString blendModeName(BlendMode mode);
// The mode of one of the names above; nothing for any other text.
std::optional<BlendMode> blendModeFromName(const QString& name);

} // namespace vorel::platform
