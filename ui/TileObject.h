// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Interactive3D.h"

namespace vorel {

// A glossy coloured tile that tips away under the finger, springs back on release and flips over
// on a middle click or a long press. The tile takes the pointer as a whole; nothing inside it does.
class TileObject : public Interactive3D {
public:
    // Press: the side under the finger tips back by up to this many degrees, and the tile sinks.
    static constexpr double PRESS_TILT = 20;
    static constexpr double PRESS_DEPTH = 40;

    TileObject();

    unsigned int tileColor = 0; // RGB, the low 24 bits
    double tileAlpha = 1;
    unsigned int tileLineColor = 0; // RGB
    double tileLineSize = 0;        // 0: a hairline
    double tileLineAlpha = 0.5;

    // Lays out the pivot and redraws the tile.
    void update() override;

protected:
    // px, py: the press point in the tile's own coordinates.
    void _pressMotion(double px, double py);
    void _releaseMotion();
    void _flipMotion();

    void _onTouchBegin(platform::TouchEvent& event) override;
    void _onTouchEnd(platform::TouchEvent& event) override;
    void _onMouseDown(QPointF local) override;
    void _onMouseUp() override;
    void _onMouseMiddleClick() override;

    const std::shared_ptr<platform::Sprite> _tileBackgroundSprite;
};

} // namespace vorel
