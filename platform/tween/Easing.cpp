// SPDX-License-Identifier: MIT
#include "platform/tween/Easing.h"

#include <cmath>
#include <numbers>

namespace vorel::platform {

namespace {

// How far the Back curves overshoot; the customary constant gives about 10 %.
constexpr double BACK_OVERSHOOT = 1.70158;

double powerIn(double t, int power) {
    return std::pow(t, power);
}

double powerOut(double t, int power) {
    // powerIn turned half a revolution: it starts fast and slows down. For power 2, t = 0.5 gives
    // 1 - 0.25 = 0.75.
    return 1 - std::pow(1 - t, power);
}

double powerInOut(double t, int power) {
    // The factor 2^(power - 1) makes the halves meet at 0.5. For power 3, t = 0.25 gives 4 *
    // 0.015625 = 0.0625, and t = 0.75 gives 1 - 0.125 / 2 = 0.9375.
    return t < 0.5 ? std::pow(2, power - 1) * std::pow(t, power) : 1 - std::pow(2 - 2 * t, power) / 2;
}

// The exponential curves never quite reach their ends; ease() pins 0 and 1.
double expoIn(double t) {
    return std::pow(2, 10 * t - 10);
}

double expoOut(double t) {
    return 1 - std::pow(2, -10 * t);
}

double expoInOut(double t) {
    // Both halves give 0.5 at t = 0.5, where each exponent is 0, so there is no jump.
    return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, 10 - 20 * t)) / 2;
}

double backIn(double t) {
    // Negative until t reaches about 0.63, which is the pull back before the start: t = 0.5 gives
    // about -0.088. The coefficients differ by 1, so the curve ends at 1.
    return (BACK_OVERSHOOT + 1) * t * t * t - BACK_OVERSHOOT * t * t;
}

double backOut(double t) {
    // The mirror image passes 1 before settling: t = 0.5 gives about 1.088.
    return 1 - backIn(1 - t);
}

double backInOut(double t) {
    // The in-out variant overshoots about as far as the one-sided curves.
    constexpr double overshoot = BACK_OVERSHOOT * 1.525;
    // u runs from 0 to 1 over the first half, and v below from -1 to 0 over the second. At u = 1
    // and v = -1 both formulas give 0.5.
    const double u = 2 * t;
    if (t < 0.5)
        return u * u * ((overshoot + 1) * u - overshoot) / 2;
    const double v = u - 2;
    return (v * v * ((overshoot + 1) * v + overshoot) + 2) / 2;
}

} // namespace

// Maps progress t to eased progress. A t outside 0..1 gives the nearer end, but the Back curves
// leave the range 0..1 in between, so callers must not rely on a bounded result.
double ease(Easing easing, double t) {
    using std::numbers::pi;
    // Every curve starts and ends exactly, whatever rounding its formula has at the ends.
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    switch (easing) {
    case Easing::Linear:
        return t;
    case Easing::QuadIn:
        return powerIn(t, 2);
    case Easing::QuadOut:
        return powerOut(t, 2);
    case Easing::QuadInOut:
        return powerInOut(t, 2);
    case Easing::CubicIn:
        return powerIn(t, 3);
    case Easing::CubicOut:
        return powerOut(t, 3);
    case Easing::CubicInOut:
        return powerInOut(t, 3);
    case Easing::QuartIn:
        return powerIn(t, 4);
    case Easing::QuartOut:
        return powerOut(t, 4);
    case Easing::QuartInOut:
        return powerInOut(t, 4);
    case Easing::QuintIn:
        return powerIn(t, 5);
    case Easing::QuintOut:
        return powerOut(t, 5);
    case Easing::QuintInOut:
        return powerInOut(t, 5);
    case Easing::ExpoIn:
        return expoIn(t);
    case Easing::ExpoOut:
        return expoOut(t);
    case Easing::ExpoInOut:
        return expoInOut(t);
    case Easing::SineIn:
        // A quarter of a cosine wave: t = 0.5 gives 1 - cos(45°), about 0.293.
        return 1 - std::cos(t * pi / 2);
    case Easing::SineOut:
        return std::sin(t * pi / 2);
    case Easing::SineInOut:
        return (1 - std::cos(pi * t)) / 2;
    case Easing::BackIn:
        return backIn(t);
    case Easing::BackOut:
        return backOut(t);
    case Easing::BackInOut:
        return backInOut(t);
    }
    // A value that matches none of the cases eases linearly.
    return t;
}

} // namespace vorel::platform
