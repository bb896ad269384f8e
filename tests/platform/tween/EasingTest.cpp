// SPDX-License-Identifier: MIT
#include "platform/tween/Easing.h"

#include <gtest/gtest.h>

#include <array>

namespace vorel::platform {
namespace {

// Checks ease() in three ways that cover for each other. Sample points pin the curves to known
// values, the mirror test ties the In, Out and InOut variants of a family together between the
// ends, and the last test demands exact results at 0 and 1. The samples are rows of this struct,
// while the other two tests walk the FAMILIES table.
struct EasedPoint {
    Easing easing;
    double t;
    double expected;
};

// Values worked out by hand from the curves' definitions.
TEST(Easing, MatchesTheCurvesAtSamplePoints) {
    // The rows follow from the power forms: QuartOut at 0.25 is 1 - 0.75^4 = 1 - 0.31640625, and
    // ExpoIn at 0.1 is 2^(10 × (0.1 - 1)) = 2^-9 = 1 / 512.
    const EasedPoint points[] = {
        {Easing::Linear, 0.25, 0.25},
        {Easing::QuadIn, 0.5, 0.25},
        {Easing::QuadOut, 0.5, 0.75},
        {Easing::QuadInOut, 0.25, 0.125},
        {Easing::QuadInOut, 0.75, 0.875},
        {Easing::CubicIn, 0.5, 0.125},
        {Easing::CubicOut, 0.5, 0.875},
        {Easing::CubicInOut, 0.25, 0.0625},
        {Easing::QuartIn, 0.5, 0.0625},
        {Easing::QuartOut, 0.5, 0.9375},
        {Easing::QuartOut, 0.25, 1 - 0.31640625},
        {Easing::QuartInOut, 0.25, 0.03125},
        {Easing::QuintIn, 0.5, 0.03125},
        {Easing::QuintOut, 0.5, 0.96875},
        {Easing::QuintOut, 0.2, 1 - 0.32768},
        {Easing::QuintInOut, 0.75, 0.984375},
        {Easing::ExpoIn, 0.5, 0.03125},
        {Easing::ExpoIn, 0.1, 1.0 / 512},
        {Easing::ExpoOut, 0.5, 0.96875},
        {Easing::ExpoOut, 0.1, 0.5},
        {Easing::ExpoInOut, 0.25, 0.015625},
        {Easing::ExpoInOut, 0.5, 0.5},
        {Easing::SineIn, 0.5, 1 - 0.70710678118654752},
        {Easing::SineOut, 0.5, 0.70710678118654752},
        {Easing::SineInOut, 0.25, (1 - 0.70710678118654752) / 2},
        {Easing::BackIn, 0.5, -0.0876975},
        {Easing::BackOut, 0.5, 1.0876975},
        {Easing::BackInOut, 0.25, -0.09968184375},
    };
    for (const EasedPoint& point : points)
        EXPECT_NEAR(ease(point.easing, point.t), point.expected, 1e-12)
            << "easing " << static_cast<int>(point.easing) << " at " << point.t;
}

// The order inside a row is fixed as In, Out, InOut, because the mirror test unpacks rows by
// position. Linear has no variants and so no row.
constexpr std::array FAMILIES = {
    std::array{Easing::QuadIn, Easing::QuadOut, Easing::QuadInOut},
    std::array{Easing::CubicIn, Easing::CubicOut, Easing::CubicInOut},
    std::array{Easing::QuartIn, Easing::QuartOut, Easing::QuartInOut},
    std::array{Easing::QuintIn, Easing::QuintOut, Easing::QuintInOut},
    std::array{Easing::ExpoIn, Easing::ExpoOut, Easing::ExpoInOut},
    std::array{Easing::SineIn, Easing::SineOut, Easing::SineInOut},
    std::array{Easing::BackIn, Easing::BackOut, Easing::BackInOut},
};

// Out is In played backwards, and InOut is In squeezed into the first half and Out into the
// second; a slip in one variant of a family shows up here. (Back's InOut overshoots with its own
// constant, so only its Out is mirrored.)
TEST(Easing, VariantsOfAFamilyMirrorEachOther) {
    for (const auto& [in, out, inOut] : FAMILIES) {
        for (double t = 0.05; t < 1; t += 0.05) {
            EXPECT_NEAR(ease(out, t), 1 - ease(in, 1 - t), 1e-12) << static_cast<int>(out) << " at " << t;
            // Comes after the Out check, so Back is still tested for that half of the rule.
            if (in == Easing::BackIn)
                continue;
            // For Quint at 0.75 this is 0.5 + ease(out, 0.5) / 2 = 0.5 + 0.96875 / 2 = 0.984375,
            // the value in the sample table.
            const double expected = t < 0.5 ? ease(in, 2 * t) / 2 : 0.5 + ease(out, 2 * t - 1) / 2;
            EXPECT_NEAR(ease(inOut, t), expected, 1e-9) << static_cast<int>(inOut) << " at " << t;
        }
    }
}

TEST(Easing, EveryCurveStartsAndEndsExactly) {
    for (const auto& family : FAMILIES) {
        for (Easing easing : family) {
            // Compared without tolerance: the bare formula 2^(10 × (t - 1)) would give 1 / 1024 at
            // 0, which must not pass.
            EXPECT_EQ(ease(easing, 0), 0.0) << static_cast<int>(easing);
            EXPECT_EQ(ease(easing, 1), 1.0) << static_cast<int>(easing);
        }
    }
}

} // namespace
} // namespace vorel::platform
