// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Graphics.h"

#include <QtGlobal>

namespace vorel {

// The look shared by the text controls, lists, scroll bars and dialogs: flat white surfaces with
// rounded corners and a subtle border, on a calm grey-blue palette with one accent colour.
// Everything is drawn as vector fills at the size it is shown, so it stays crisp at any pixel
// density, and borders are rings of fill rather than strokes so that a skin's bounds are exactly
// its size (a stretched picture keeps its scale at 1).
class ControlSkin {
public:
    static constexpr quint32 ACCENT = 0x3A7BD5;
    static constexpr quint32 BORDER = 0xC8CED6;
    static constexpr quint32 SURFACE = 0xFFFFFF;
    static constexpr quint32 TRACK = 0xE8ECF1;
    static constexpr quint32 TAB = 0x9AA9BA;
    static constexpr quint32 TEXT = 0x282828;
    static constexpr double CORNER_RADIUS = 6;

    struct Style {
        quint32 fill = SURFACE;
        double fillAlpha = 1;
        quint32 border = BORDER;
        double borderAlpha = 1;
        // 0: no border.
        double borderWidth = 1;
        double radius = CORNER_RADIUS;
    };

    // A rounded rectangle (0, 0, width, height); the radius shrinks to fit small sizes.
    static void draw(platform::Graphics& graphics, double width, double height, const Style& style);
    // Adds the 1-unit outline of a rectangle to the drawing (a ring of fill, far cheaper to paint
    // many of than stroked lines).
    static void outline(platform::Graphics& graphics, double x, double y, double width, double height,
                        quint32 color, double alpha);
};

} // namespace vorel
