// SPDX-License-Identifier: MIT
#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QTransform>

class QPainter;

namespace vorel::platform {

// Fills a path of straight edges with one colour. Each edge adds the area it covers to the cells it
// crosses, signed by its direction, and a running sum along each row gives every pixel its share of
// the winding — from which the fill rule (odd-even or winding) takes its coverage. The work grows
// with the length of the edges and the size of the box, never with how many edges cross one row,
// so a polygon of a hundred thousand random points fills in a fraction of a second.
//
// `toDevice` maps the path to the painter's device; the painter's own transform is not used.
// Returns false, having painted nothing, for paths with curves, brushes other than one solid
// colour and perspective views; the caller fills those with the painter.
bool paintPolygonFill(QPainter& painter, const QPainterPath& path, const QBrush& brush,
                      const QTransform& toDevice);

} // namespace vorel::platform
