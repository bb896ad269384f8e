// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Graphics.h"

#include <QPointF>

#include <limits>
#include <vector>

namespace vorel {

// Paints one brush stroke as it grows: each new point adds a few filled polygons whose width
// follows the pressure, tapering in over the first strokeIn units and, once the total length is
// known, out over the last strokeOut units; receivers rely on exactly these polygons. The stroke is
// one fill, their union: painted one by one, each polygon's shaded edge would let the ground show
// through at every joint, and a translucent stroke would darken where they overlap.
//
// The painter draws into graphics and must not outlive the drawing it was given.
class BrushDraw {
public:
    explicit BrushDraw(platform::Graphics& graphics) : graphics(graphics) {}

    platform::Graphics& graphics;
    std::vector<QPointF> strokePoints;
    double strokeDistance = 0;
    QPointF strokeLastPoint;
    double strokeLastSize = 0;
    // Direction of the previous segment in half-turns (radians / pi); NaN before the first one.
    double strokeLastRPPI = std::numeric_limits<double>::quiet_NaN();
    // Known total length of the stroke; 0 or below leaves the end untapered (a live stroke).
    double strokeTotalDistance = -1;
    double strokeIn = 20;
    double strokeOut = 20;
    double brushMin = 0.1;
    double brushMax = 2.5;
    unsigned int brushColor = 0;
    double brushAlpha = 0;

    void brushStyle(unsigned int color, double alpha = 0);
    void strokeFirstPoint(QPointF point);
    void strokeUpdatePoint(QPointF point, double pressure = 1);

private:
    void _polygon(std::initializer_list<QPointF> vertices);

    bool _fillBegun = false;
};

} // namespace vorel
