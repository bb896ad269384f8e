// SPDX-License-Identifier: MIT
#pragma once

namespace vorel::platform {

// A drop shadow below (or, inner, inside) a node's painted pixels. The renderer draws it; the
// node only carries the settings. Defaults are those of a plain soft shadow to the bottom right.
struct DropShadowFilter {
    double distance = 4.0;  // offset of the shadow in pixels
    double angle = 45.0;    // direction of the offset, degrees, 0 = to the right, 90 = down
    unsigned int color = 0; // RGB
    double alpha = 1.0;     // 0..1
    double blurX = 4.0;     // blur radius in pixels
    double blurY = 4.0;
    double strength = 1.0;   // multiplier of the shadow's opacity
    int quality = 1;         // blur passes
    bool inner = false;      // shadow inside the shape's edges
    bool knockout = false;   // the object itself is cut out of the shadow
    bool hideObject = false; // only the shadow is painted

    bool operator==(const DropShadowFilter&) const = default;
};

} // namespace vorel::platform
