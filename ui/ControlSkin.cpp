// SPDX-License-Identifier: MIT
#include "ui/ControlSkin.h"

#include <algorithm>

namespace vorel {

// Draws control surfaces and outlines purely as fills. draw() replaces what the graphics held,
// while outline() adds to it, so many outlines can share one drawing.
void ControlSkin::draw(platform::Graphics& graphics, double width, double height, const Style& style) {
    graphics.clear();
    // Written as a negation so that NaN sizes are refused along with zero and negative ones.
    if (!(width > 0) || !(height > 0))
        return;
    // For an 8 x 20 control with radius 6 and border 1, the radius shrinks to 4, the inset is 1
    // and the inner radius 3, which keeps the ring even around the corners.
    const double radius = std::clamp(std::min({style.radius, width / 2, height / 2}), 0.0, style.radius);
    const double inset = std::min({style.borderWidth, width / 2, height / 2});
    const double innerRadius = std::max(0.0, radius - inset);
    auto roundRect = [&graphics](double x, double y, double w, double h, double r) {
        if (r > 0)
            graphics.drawRoundRect(x, y, w, h, 2 * r);
        else
            graphics.drawRect(x, y, w, h);
    };
    if (inset > 0) {
        // Outer and inner outline in one even-odd fill leave exactly the ring.
        graphics.beginFill(style.border, style.borderAlpha);
        roundRect(0, 0, width, height, radius);
        roundRect(inset, inset, width - 2 * inset, height - 2 * inset, innerRadius);
        graphics.endFill();
    }
    graphics.beginFill(style.fill, style.fillAlpha);
    roundRect(inset, inset, width - 2 * inset, height - 2 * inset, innerRadius);
    graphics.endFill();
}

void ControlSkin::outline(platform::Graphics& graphics, double x, double y, double width, double height,
                          quint32 color, double alpha) {
    if (!(width > 0) || !(height > 0))
        return;
    graphics.beginFill(color, alpha);
    graphics.drawRect(x, y, width, height);
    // At 2 units or less there is no room for a hole, so the rectangle stays solid.
    if (width > 2 && height > 2)
        graphics.drawRect(x + 1, y + 1, width - 2, height - 2);
    graphics.endFill();
}

} // namespace vorel
