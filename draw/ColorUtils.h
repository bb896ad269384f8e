// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace vorel {

// Conversions between packed ARGB colours and packed AHSV colours, the form the colour selector
// keeps its state in. AHSV: alpha in bits 24-31 (as in ARGB), hue in 16-23 (0-255 for a full
// turn: 0 red, 42.5 yellow, 85 green, 127.5 cyan, 170 blue, 212.5 magenta), saturation in 8-15
// and value in 0-7. Both carry the alpha byte through unchanged.
class ColorUtils {
public:
    static std::uint32_t HSVtoRGB(std::uint32_t hsv);
    // Hue and saturation are truncated to whole bytes, so a colour that goes there and back may
    // move by a few units in one channel.
    static std::uint32_t RGBtoHSV(std::uint32_t rgb);
};

} // namespace vorel
