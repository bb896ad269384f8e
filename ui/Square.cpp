// SPDX-License-Identifier: MIT
#include "ui/Square.h"

namespace vorel {

// Redraws the rectangle from scratch on each update at the element's current size, with fill and
// outline switched independently of each other.
void Square::update() {
    Interface::update();
    platform::Graphics& g = graphics();
    g.clear();
    if (fill)
        g.beginFill(fillColor & 0xFFFFFFu, fillAlpha);
    if (line)
        g.lineStyle(lineSize, lineColor & 0xFFFFFFu, 1.0);
    g.drawRect(0, 0, interfaceWidth, interfaceHeight);
    if (fill)
        g.endFill();
}

} // namespace vorel
