// SPDX-License-Identifier: MIT
#pragma once

namespace vorel::platform {

// Progress curves of the tweening engine. In curves start slowly, Out curves end slowly,
// InOut curves do both; Back overshoots the ends a little.
enum class Easing {
    Linear,
    QuadIn,
    QuadOut,
    QuadInOut,
    CubicIn,
    CubicOut,
    CubicInOut,
    QuartIn,
    QuartOut,
    QuartInOut,
    QuintIn,
    QuintOut,
    QuintInOut,
    ExpoIn,
    ExpoOut,
    ExpoInOut,
    SineIn,
    SineOut,
    SineInOut,
    BackIn,
    BackOut,
    BackInOut,
};

// Eased progress for a linear progress t in [0, 1]; 0 and 1 map to exactly 0 and 1.
double ease(Easing easing, double t);

} // namespace vorel::platform
