// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"
#include "ui/ControlSkin.h"

namespace vorel {

// The colours of one look of a control's surface.
struct SkinLook {
    unsigned top = ControlSkin::SURFACE;    // RGB at the top edge
    unsigned bottom = ControlSkin::SURFACE; // RGB at the bottom edge
    unsigned border = ControlSkin::BORDER;  // RGB of the 1 px outline
    double borderAlpha = 1;
    // Opacity of the 1 px white line just inside the top edge (0: none).
    double highlightAlpha = 0;
};

// The surface of a button or box: a rounded rectangle with a vertical gradient, a 1 px outline and
// an optional top highlight. It is stretched like any picture, through its scale, but its corners
// and outline are painted at their own size after the stretch, so a stretched skin keeps round
// corners and a 1 px outline at any size and any device pixel ratio.
class SkinPicture : public platform::DisplayObject {
public:
    // The unstretched size.
    static constexpr double DESIGN_WIDTH = 100;
    static constexpr double DESIGN_HEIGHT = 100;
    // Corner radius in displayed units, made smaller on surfaces too small for it.
    static constexpr double CORNER_RADIUS = ControlSkin::CORNER_RADIUS;

    explicit SkinPicture(const SkinLook& look) : _look(look) {}

    const SkinLook& look() const { return _look; }

    void _paintContent(QPainter& painter) const override;
    QRectF _contentBounds() const override;

private:
    SkinLook _look;
};

} // namespace vorel
