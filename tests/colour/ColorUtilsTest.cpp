// SPDX-License-Identifier: MIT
#include "draw/ColorUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace vorel {
namespace {

TEST(ColorUtils, ConvertsKnownColoursBothWays) {
    const struct {
        std::uint32_t argb;
        std::uint32_t ahsv;
    } cases[] = {
        {0xFFFF0000, 0xFF00FFFF}, // red
        {0xFF0000FF, 0xFFAAFFFF}, // blue: hue 170
        {0xFF00FF00, 0xFF55FFFF}, // green: hue 85
        {0xFF808080, 0xFF000080}, // mid grey: no hue, no saturation
        {0x00000000, 0x00000000}, // black
        {0x80FFFFFF, 0x800000FF}, // white, and an alpha of 128 passes unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorUtils::RGBtoHSV(c.argb), c.ahsv) << std::hex << c.argb;
        EXPECT_EQ(ColorUtils::HSVtoRGB(c.ahsv), c.argb) << std::hex << c.ahsv;
    }
}

TEST(ColorUtils, HueAndSaturationAreTruncated) {
    // A red leaning to blue sits just below a full turn, not at 0.
    EXPECT_EQ((ColorUtils::RGBtoHSV(0xFFFF000A) >> 16) & 0xFF, 253u);
    // There and back moves green by two units.
    EXPECT_EQ(ColorUtils::RGBtoHSV(0xFF336699), 0xFF94AA99u);
    EXPECT_EQ(ColorUtils::HSVtoRGB(0xFF94AA99), 0xFF336899u);
}

TEST(ColorUtils, HueOfAFullTurnIsRed) {
    EXPECT_EQ(ColorUtils::HSVtoRGB(0xFFFFFFFF), 0xFFFF0000u);
}

TEST(ColorUtils, EveryColourComesBackWithinTheTruncation) {
    // Sweeps a coarse grid of the RGB cube with several alphas: the alpha byte never changes and
    // no channel moves by more than the byte-sized hue and saturation can explain.
    for (std::uint32_t alpha : {0x00u, 0x7Fu, 0x80u, 0xFFu}) {
        for (std::uint32_t r = 0; r < 256; r += 15) {
            for (std::uint32_t g = 0; g < 256; g += 15) {
                for (std::uint32_t b = 0; b < 256; b += 15) {
                    const std::uint32_t argb = (alpha << 24) | (r << 16) | (g << 8) | b;
                    const std::uint32_t hsv = ColorUtils::RGBtoHSV(argb);
                    ASSERT_EQ(hsv >> 24, alpha);
                    ASSERT_LE((hsv >> 16) & 0xFF, 254u);
                    const std::uint32_t back = ColorUtils::HSVtoRGB(hsv);
                    ASSERT_EQ(back >> 24, alpha);
                    for (int shift : {16, 8, 0}) {
                        const int delta = int((back >> shift) & 0xFF) - int((argb >> shift) & 0xFF);
                        ASSERT_LE(std::abs(delta), 8) << std::hex << argb << " -> " << back;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace vorel
