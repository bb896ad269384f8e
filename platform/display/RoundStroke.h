// SPDX-License-Identifier: MIT
#pragma once

#include <QPainterPath>
#include <QPen>
#include <QTransform>

class QPainter;

namespace vorel::platform {

class Polyline;

// Strokes a path of straight segments with round caps and joins. Such a stroke covers exactly the
// points within half its width of the line, so each pixel takes the coverage its centre's distance
// to the line gives — once, however many segments reach it, so a translucent line never darkens
// where it crosses itself. That needs no outline of the stroke and paints a person's line several
// times faster than a general stroker.
//
// `toDevice` maps the path to the painter's device; the painter's own transform is not used.
// Returns false, having painted nothing, for what it does not handle (other caps or joins, curves,
// non-solid pens, cosmetic pens, views that stretch one axis more than the other); the caller
// strokes those with the painter.
bool paintRoundStroke(QPainter& painter, const QPainterPath& path, const QPen& pen,
                      const QTransform& toDevice);
// The same for lines kept as a polyline; only the pen and the view can be refused.
bool paintRoundStroke(QPainter& painter, const Polyline& line, const QPen& pen, const QTransform& toDevice);

} // namespace vorel::platform
