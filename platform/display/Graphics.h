// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Polyline.h"
#include <QColor>
#include <QImage>

#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace vorel::platform {

class DisplayObject;

enum class LineScaleMode { NORMAL, NONE, HORIZONTAL, VERTICAL };
enum class CapsStyle { ROUND, NONE, SQUARE };
enum class JointStyle { ROUND, BEVEL, MITER };
enum class GradientType { LINEAR, RADIAL };
enum class SpreadMethod { PAD, REFLECT, REPEAT };
// Which points a fill covers: those its outline winds round an odd number of times, or any
// number but zero (so sub-paths that run the same way add up to their union).
enum class Winding { EVEN_ODD, NON_ZERO };

// A vector drawing recorded as commands and kept ready to paint: straight lines in single
// precision, curves and shapes as paths.
//
// The pen starts at (0, 0). A fill (beginFill, beginGradientFill, beginBitmapFill) collects every
// following segment and shape into one path until endFill, the next fill or clear; the path is
// filled with the even-odd rule, so overlapping sub-paths cut holes, unless beginFill asks for the
// non-zero rule. A moveTo starts a new
// sub-path. endFill closes an open sub-path back to its start, with a stroked segment when a line
// style is set. Segments drawn while a line style is set are stroked with it; changing the line
// style inside a fill keeps the fill one path and starts a new stroke. Each fill is painted before
// the strokes drawn during it, everything in command order.
class Graphics {
public:
    // Side of the square that a gradient box matrix maps onto the filled area.
    static constexpr double GRADIENT_SQUARE = 1638.4;

    // owner: the node to repaint on changes (may be null for a free-standing drawing).
    explicit Graphics(DisplayObject* owner = nullptr);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Removes everything; no fill, no line style, pen at (0, 0).
    void clear();
    // No line from now on.
    void lineStyle();
    // thickness 0 is a hairline of one device pixel whatever the scale. color is RGB (low 24
    // bits), alpha 0..1. scaleMode NONE keeps the thickness in device pixels; HORIZONTAL and
    // VERTICAL scale it only with that axis's scale. pixelHinting places the line on whole device
    // pixels so thin lines stay crisp.
    void lineStyle(double thickness, unsigned int color = 0, double alpha = 1.0, bool pixelHinting = false,
                   LineScaleMode scaleMode = LineScaleMode::NORMAL, CapsStyle caps = CapsStyle::ROUND,
                   JointStyle joints = JointStyle::ROUND, double miterLimit = 3.0);
    void beginFill(unsigned int color, double alpha = 1.0, Winding winding = Winding::EVEN_ODD);
    // colors (RGB), alphas (0..1) and ratios (0..255, where along the gradient each colour sits)
    // run in parallel; the shortest list decides. matrix maps the gradient square
    // (-819.2..819.2 on both axes; a linear gradient runs along x, a radial one spans the circle
    // of radius 819.2) into the drawing; see createGradientBox. focalPointRatio (-1..1) moves a
    // radial gradient's focal point along x.
    void beginGradientFill(GradientType type, const std::vector<unsigned int>& colors,
                           const std::vector<double>& alphas, const std::vector<int>& ratios,
                           const QTransform& matrix = QTransform(), SpreadMethod spread = SpreadMethod::PAD,
                           double focalPointRatio = 0.0);
    // Fills with the image placed by matrix; repeat tiles it (otherwise only the image's own area
    // is painted); smooth filters it when scaled.
    void beginBitmapFill(std::shared_ptr<const QImage> image, const QTransform& matrix = QTransform(),
                         bool repeat = true, bool smooth = false);
    void endFill();

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    // Room for `count` more straight segments of the current line and fill, so that a line of
    // known length is kept without slack.
    void reserveSegments(std::size_t count);
    // Gives back the room kept for more segments: a finished drawing keeps only what it holds.
    void squeeze();
    // Quadratic curve through the control point to the anchor.
    void curveTo(double controlX, double controlY, double anchorX, double anchorY);
    void drawRect(double x, double y, double width, double height);
    // ellipseHeight < 0 (default): the same as ellipseWidth. The corner ellipse is ellipseWidth wide.
    void drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                       double ellipseHeight = -1);
    void drawCircle(double x, double y, double radius);
    void drawEllipse(double x, double y, double width, double height);

    // A box matrix for beginGradientFill: the gradient spans the box (tx, ty, width, height),
    // turned by rotation (radians) about the box's centre.
    static QTransform createGradientBox(double width, double height, double rotation = 0, double tx = 0,
                                        double ty = 0);

    bool isEmpty() const;
    // Box of everything drawn, with half of each stroke's thickness around its segments.
    QRectF bounds() const;
    // The same without strokes' thickness.
    QRectF rect() const;
    // The rectangle when the whole drawing is one opaque, single-colour, axis-aligned rectangle
    // without strokes, which covers exactly its area, so a renderer may clip to it instead of
    // painting it.
    std::optional<QRectF> solidRect() const;
    // exact: whether the point lies inside a fill (even-odd) or within half a stroke's thickness
    // (at least half a unit) of a stroked segment; otherwise whether it lies inside bounds().
    bool hitTest(QPointF point, bool exact) const;
    // Paints in the painter's current coordinates.
    void paint(QPainter& painter) const;
    // What the drawing paints, in painting order: each fill's outline (its fill rule in the path)
    // with its brush and no pen, each stroked line with its pen and no brush. For painting the same
    // drawing with another library, as the comparison benchmarks do.
    void visitPaths(const std::function<void(const QPainterPath&, const QBrush*, const QPen*)>& visit) const;
    // Roughly how many device pixels painting under `toDevice` touches: each stroke's segments by
    // their length and width, each fill by its box. What a drawing costs to paint grows with it.
    double paintCost(const QTransform& toDevice) const;

private:
    // A line style, kept by value: a QPen's shared data (with its brush and that brush's
    // transform) would cost a busy canvas a few hundred bytes a stroke. Makes the pen when painting.
    struct LineStyle {
        QColor colour;
        double width = 0;
        double miterLimit = 3;
        Qt::PenCapStyle cap = Qt::RoundCap;
        Qt::PenJoinStyle join = Qt::RoundJoin;
        LineScaleMode scaleMode = LineScaleMode::NORMAL;
        bool cosmetic = false;
        bool pixelHinting = false;

        double widthF() const { return width; }
        bool isCosmetic() const { return cosmetic; }
        QPen toPen() const;
    };
    // Straight lines (every pencil stroke, every lasso and brush outline) are kept compact; the
    // first curve or shape turns them into a path.
    struct Geometry {
        Polyline line;
        std::unique_ptr<QPainterPath> path;

        void moveTo(QPointF to);
        QPainterPath& asPath(bool forFill);
        // The lines as a path, for what only a painter draws. A fill's outline drops segments
        // that end where they start (a stroke paints them as dots).
        QPainterPath toPath(bool forFill) const;
    };
    struct Stroke {
        LineStyle style;
        Geometry geometry;
    };
    struct Fill {
        QBrush brush;
        Qt::FillRule rule = Qt::OddEvenFill;
        bool smooth = false;
        // A non-repeating bitmap fill paints the image itself, clipped to the outline.
        std::shared_ptr<const QImage> image;
        QTransform imageMatrix;
        Geometry outline;
        // The fill paints before the strokes from this one on: those drawn while it was open and
        // after it.
        std::size_t firstStroke = 0;

        QPainterPath toPath() const;
        // The outline turned into a path for curves and shapes, with the fill's rule.
        QPainterPath& asPath();
        // The outline as a path to paint, a copy on this thread's scratch path (valid until the
        // next use of it).
        const QPainterPath& scratchPath() const;
        // The outline as a path to read: the kept one, or else the scratch copy.
        const QPainterPath& readablePath() const { return outline.path ? *outline.path : scratchPath(); }
    };

    void _changed();
    void _closeFill();
    void _beginFill(Fill fill);
    Stroke* _currentStroke();
    void _lineSegment(QPointF to);
    void _addClosedShape(const QPainterPath& shape, QPointF penAfter);
    void _extend(const QRectF& area, const Stroke* stroke);
    // Calls fill(f) and stroke(s) for everything drawn, in painting order.
    template <typename FillVisitor, typename StrokeVisitor>
    void _forEachPart(FillVisitor&& fill, StrokeVisitor&& stroke) const;
    static void _paintFill(QPainter& painter, const Fill& fill);
    static void _paintStroke(QPainter& painter, const Stroke& stroke);
    static bool _nearStroke(const Stroke& stroke, QPointF point);

    DisplayObject* _owner = nullptr;
    std::vector<Fill> _fills;
    std::vector<Stroke> _strokes;
    // The open fill is _fills.back() while _fillOpen.
    bool _fillOpen = false;
    bool _hasLine = false;
    // Where the segments of the current line style go: _strokes.back() while _strokeOpen.
    bool _strokeOpen = false;
    bool _subpathOpen = false;
    LineStyle _lineStyle;
    QPointF _pen;
    QPointF _subpathStart;
    QRectF _rect;
    QRectF _bounds;
};

} // namespace vorel::platform
