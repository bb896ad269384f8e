// SPDX-License-Identifier: MIT
#include "draw/ColorUtils.h"

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// Halves round up; the result never exceeds a byte.
std::uint32_t toChannel(double value) {
    // Only the top needs a cap: the callers multiply factors between 0 and 1, so no value is
    // negative.
    return static_cast<std::uint32_t>(std::min(255.0, std::floor(value + 0.5)));
}

} // namespace

std::uint32_t ColorUtils::HSVtoRGB(std::uint32_t hsv) {
    const std::uint32_t alpha = hsv & 0xFF000000u;
    const double h = ((hsv >> 16) & 0xFF) / 255.0;
    const double s = ((hsv >> 8) & 0xFF) / 255.0;
    const double v = (hsv & 0xFF) / 255.0;

    // Six sectors make up the turn: turn is the sector and f the position within it. Hue 42 gives
    // 6 * 42 / 255 = 0.988, so sector 0 with f = 0.988.
    const double turn = std::floor(6 * h);
    // The fraction is taken before the sector wraps, so a hue of 255 (a full turn) is red again.
    const double f = 6 * h - turn;
    const int sector = static_cast<int>(turn) % 6;

    // V is the strongest channel and P the weakest; Q falls from V to P across a sector while T
    // rises from P to V. Hue 42 at full saturation and value gives V 255, P 0 and T 252, which is
    // 0xFFFC00.
    const std::uint32_t V = toChannel(255 * v);
    const std::uint32_t P = toChannel(255 * v * (1 - s));
    const std::uint32_t Q = toChannel(255 * v * (1 - f * s));
    const std::uint32_t T = toChannel(255 * v * (1 - (1 - f) * s));

    std::uint32_t red = V, green = T, blue = P;
    switch (sector) {
    case 1:
        red = Q, green = V, blue = P;
        break;
    case 2:
        red = P, green = V, blue = T;
        break;
    case 3:
        red = P, green = Q, blue = V;
        break;
    case 4:
        red = T, green = P, blue = V;
        break;
    case 5:
        red = V, green = P, blue = Q;
        break;
    default:
        break;
    }
    return alpha | (red << 16) | (green << 8) | blue;
}

std::uint32_t ColorUtils::RGBtoHSV(std::uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF;
    const int g = (rgb >> 8) & 0xFF;
    const int b = rgb & 0xFF;
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    // Held as a double because dif / max below would be 0 or 1 in integer division.
    const double dif = max - min;

    std::uint32_t hue = 0;
    std::uint32_t saturation = 0;
    // Black skips the block, since the saturation divides by max. Inside, each hue branch needs
    // one channel strictly above another, so dif is never 0 where the hue divides by it.
    if (max != 0) {
        double h = 0;
        if (r >= g && r > b)
            h = 42.5 * (g - b) / dif;
        else if (g >= b && g > r)
            h = 42.5 * (b - r) / dif + 85;
        else if (b >= r && b > g)
            h = 42.5 * (r - g) / dif + 170;
        // A grey matches none of the above and keeps hue 0.
        if (h < 0)
            h += 255;
        // A red with a trace of blue comes out negative and wraps: (255, 0, 1) gives -0.17, then
        // 254.83, stored as 254. Yellow gives 42.5, stored as 42, so HSVtoRGB() returns it as
        // 0xFFFC00.
        hue = static_cast<std::uint32_t>(std::fmod(h, 255));
        saturation = static_cast<std::uint32_t>(dif / max * 255);
    }
    return (rgb & 0xFF000000u) | (hue << 16) | (saturation << 8) | static_cast<std::uint32_t>(max);
}

} // namespace vorel
