// SPDX-License-Identifier: MIT
#include "platform/display/Graphics.h"

#include "platform/display/DisplayObject.h"
#include "platform/display/PolygonFill.h"
#include "platform/display/RoundStroke.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace vorel::platform {

namespace {

// Records drawing calls as fills and strokes, then paints them, measures them and tests points
// against them. Calls share one pen position and append geometry to the last fill while it is open
// and to the current stroke while a line style is set, growing two stored boxes on the way.
// Geometry starts as a polyline and becomes a QPainterPath once a curve or closed shape is added.
// Each fill records how many strokes came before it, so the parts can be replayed in drawing
// order. A fill or line style has to be set before the segments it should affect.
constexpr double HALF_SQUARE = Graphics::GRADIENT_SQUARE / 2.0;
// Strokes, hairlines included, can be hit this close to their centre line at the least.
constexpr double MIN_HIT_DISTANCE = 0.5;

// The mask drops bits above the RGB part. A NaN alpha counts as opaque and needs its own test,
// because std::clamp would pass NaN through.
QColor colorOf(unsigned int rgb, double alpha) {
    QColor color(static_cast<QRgb>(rgb & 0xFFFFFFu));
    color.setAlphaF(static_cast<float>(std::clamp(std::isnan(alpha) ? 1.0 : alpha, 0.0, 1.0)));
    return color;
}

// Normalising gives a segment drawn leftwards or upwards a positive size, which the min and max
// steps in _extend rely on.
QRectF segmentBox(QPointF from, QPointF to) {
    return QRectF(from, to).normalized();
}

// The exact box of a quadratic curve: its end points and the extremum on each axis.
QRectF quadBox(QPointF from, QPointF control, QPointF to) {
    QRectF box = segmentBox(from, to);
    const auto extend = [&](double a, double b, double c, bool xAxis) {
        const double denominator = a - 2 * b + c;
        // A zero denominator means this axis moves at constant speed along the curve, so the end
        // points are already its extremes.
        if (denominator == 0)
            return;
        // The derivative of the curve is zero here. With a = 0, b = 10, c = 0, t is -10 / -20 =
        // 0.5 and the curve reaches 5, half way to the control point.
        const double t = (a - b) / denominator;
        if (t <= 0 || t >= 1)
            return;
        const QPointF p = (1 - t) * (1 - t) * from + 2 * (1 - t) * t * control + t * t * to;
        if (xAxis) {
            box.setLeft(std::min(box.left(), p.x()));
            box.setRight(std::max(box.right(), p.x()));
        } else {
            box.setTop(std::min(box.top(), p.y()));
            box.setBottom(std::max(box.bottom(), p.y()));
        }
    };
    extend(from.x(), control.x(), to.x(), true);
    extend(from.y(), control.y(), to.y(), false);
    return box;
}

// Projects p onto the line through a and b and clamps to the segment. For p (13, 4) and a segment
// from (0, 0) to (10, 0), t is 1.3, clamped to 1, so the distance is measured to (10, 0) and is 5.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // A segment of no length would divide by zero; t = 0 makes it a dot at a.
    double t = lengthSquared == 0 ? 0 : QPointF::dotProduct(p - a, ab) / lengthSquared;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

Qt::PenCapStyle capOf(CapsStyle caps) {
    switch (caps) {
    case CapsStyle::NONE:
        return Qt::FlatCap;
    case CapsStyle::SQUARE:
        return Qt::SquareCap;
    case CapsStyle::ROUND:
        break;
    }
    // Reached for ROUND and for a value outside the enumeration.
    return Qt::RoundCap;
}

Qt::PenJoinStyle joinOf(JointStyle joints) {
    switch (joints) {
    case JointStyle::BEVEL:
        return Qt::BevelJoin;
    case JointStyle::MITER:
        return Qt::MiterJoin;
    case JointStyle::ROUND:
        break;
    }
    return Qt::RoundJoin;
}

QGradient::Spread spreadOf(SpreadMethod spread) {
    switch (spread) {
    case SpreadMethod::REFLECT:
        return QGradient::ReflectSpread;
    case SpreadMethod::REPEAT:
        return QGradient::RepeatSpread;
    case SpreadMethod::PAD:
        break;
    }
    return QGradient::PadSpread;
}

// QPainter keeps a paint-ready form of every path it paints inside that path, as large again as
// the path; a drawing keeps its paths for as long as it is shown, so that memory would stay with
// every stroke of a busy canvas. A drawing therefore paints a per-thread copy of each path, which
// also keeps painting from writing into the drawing, so that banded rendering may paint one
// drawing on several threads at once. The copy keeps its storage between paints.
QPainterPath& threadScratch(Qt::FillRule rule) {
    // One path per thread, so the returned reference holds its content just until the next call on
    // the same thread. The fill rule is set again because the previous user may have needed
    // another.
    thread_local QPainterPath scratch;
    scratch.clear();
    scratch.setFillRule(rule);
    return scratch;
}

const QPainterPath& scratchCopy(const QPainterPath& path) {
    QPainterPath& scratch = threadScratch(path.fillRule());
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            scratch.moveTo(element.x, element.y);
            break;
        case QPainterPath::LineToElement:
            appendSegment(scratch, element);
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a cubic as three elements: the first control point, then the second
            // control point and the end point as data elements. All three are consumed here, hence
            // the jump by two.
            scratch.cubicTo(element, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return scratch;
}

// A fill's outline of straight lines into a path, as the path would have been drawn: without the
// segments that end where they start, which cover nothing.
void appendOutline(QPainterPath& path, const Polyline& line) {
    line.forEachPoint([&](QPointF at, bool startsLine) {
        if (startsLine)
            path.moveTo(at);
        else
            path.lineTo(at);
    });
}

// Half the thickness of a stroke in the drawing's own units, for its box and hit area.
template <typename Pen> double halfWidth(const Pen& pen) {
    return pen.widthF() / 2.0;
}

} // namespace

// The owner is a plain pointer and may be null, in which case changes are not reported; otherwise
// it has to be alive whenever the drawing changes.
Graphics::Graphics(DisplayObject* owner) : _owner(owner) {}

Graphics::~Graphics() = default;

void Graphics::_changed() {
    if (_owner)
        _owner->_invalidateContent();
}

// Drops the line style and returns the pen to the origin as well, so a new lineStyle call is
// needed before further segments are stroked. The owner is told even if the drawing was already
// empty.
void Graphics::clear() {
    _fills.clear();
    _strokes.clear();
    _fillOpen = false;
    _hasLine = false;
    _strokeOpen = false;
    _pen = _subpathStart = QPointF();
    _subpathOpen = false;
    _rect = _bounds = QRectF();
    _changed();
}

// Strokes already recorded stay; later segments are just not stroked until a style is set again.
void Graphics::lineStyle() {
    _hasLine = false;
    _strokeOpen = false;
}

// Stores the style without creating a stroke: _currentStroke makes one when a segment needs it, so
// several calls in a row leave no empty strokes behind.
void Graphics::lineStyle(double thickness, unsigned int color, double alpha, bool pixelHinting,
                         LineScaleMode scaleMode, CapsStyle caps, JointStyle joints, double miterLimit) {
    if (std::isnan(thickness)) {
        lineStyle();
        return;
    }
    // Width 0 is Qt's cosmetic one-pixel pen: the hairline.
    const bool cosmetic = scaleMode != LineScaleMode::NORMAL && thickness > 0;
    // A negative thickness becomes 0, the hairline. The argument order in the miter limit matters:
    // std::max returns its first argument when the second is NaN, so a NaN limit becomes 1. A
    // cosmetic width is in device pixels, and _paintStroke applies the one-axis scaling itself.
    _lineStyle = LineStyle{colorOf(color, alpha),
                           std::max(thickness, 0.0),
                           std::max(1.0, miterLimit),
                           capOf(caps),
                           joinOf(joints),
                           scaleMode,
                           cosmetic,
                           pixelHinting};
    _hasLine = true;
    // Makes the next segment open a new stroke, since a stroke carries one style for its whole
    // length.
    _strokeOpen = false;
}

void Graphics::beginFill(unsigned int color, double alpha, Winding winding) {
    Fill fill;
    fill.brush = QBrush(colorOf(color, alpha));
    fill.rule = winding == Winding::NON_ZERO ? Qt::WindingFill : Qt::OddEvenFill;
    _beginFill(std::move(fill));
}

void Graphics::beginGradientFill(GradientType type, const std::vector<unsigned int>& colors,
                                 const std::vector<double>& alphas, const std::vector<int>& ratios,
                                 const QTransform& matrix, SpreadMethod spread, double focalPointRatio) {
    // Entries beyond the shortest of the three lists are ignored.
    const std::size_t count = std::min({colors.size(), alphas.size(), ratios.size()});
    QGradientStops stops;
    double previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Stops must ascend; a ratio below its predecessor sits on it (a hard edge).
        const double position = std::max(previous, std::clamp(ratios[i], 0, 255) / 255.0);
        // Ratios 0, 200, 100 give the positions 0, 0.784 and 0.784.
        stops.append({position, colorOf(colors[i], alphas[i])});
        previous = position;
    }
    Fill fill;
    // Without stops the brush stays unset: the fill paints nothing, but its outline is still
    // recorded and counts for bounds and hit tests.
    if (!stops.isEmpty()) {
        if (type == GradientType::LINEAR) {
            // The gradient spans a square centred on the origin; the caller's matrix, such as one
            // from createGradientBox, places it in the drawing.
            QLinearGradient gradient(-HALF_SQUARE, 0, HALF_SQUARE, 0);
            gradient.setStops(stops);
            gradient.setSpread(spreadOf(spread));
            fill.brush = QBrush(gradient);
        } else {
            // A focal ratio of -1 or 1 puts the focus on the circle's edge, 0 and NaN in its
            // centre.
            const double focal = std::clamp(std::isnan(focalPointRatio) ? 0.0 : focalPointRatio, -1.0, 1.0);
            QRadialGradient gradient(QPointF(0, 0), HALF_SQUARE, QPointF(focal * HALF_SQUARE, 0));
            gradient.setStops(stops);
            gradient.setSpread(spreadOf(spread));
            fill.brush = QBrush(gradient);
        }
        fill.brush.setTransform(matrix);
    }
    _beginFill(std::move(fill));
}

void Graphics::beginBitmapFill(std::shared_ptr<const QImage> image, const QTransform& matrix, bool repeat,
                               bool smooth) {
    Fill fill;
    if (image && !image->isNull()) {
        fill.smooth = smooth;
        if (repeat) {
            // A texture brush repeats in both directions, which is why the image that must appear
            // once takes the other branch and is drawn by _paintFill under a clip.
            fill.brush = QBrush(*image);
            fill.brush.setTransform(matrix);
        } else {
            fill.image = std::move(image);
            fill.imageMatrix = matrix;
        }
    }
    _beginFill(std::move(fill));
}

void Graphics::_beginFill(Fill fill) {
    // The previous fill has to be closed before the new one is pushed, because its closing edge
    // goes into _fills.back().
    _closeFill();
    fill.outline.moveTo(_pen);
    // Read after _closeFill, whose closing edge may itself start a stroke; that stroke belongs
    // below the new fill.
    fill.firstStroke = _strokes.size();
    _fills.push_back(std::move(fill));
    _fillOpen = true;
    // Later segments need a stroke of their own. Continuing the old one would put them before this
    // fill in drawing order, and so underneath it.
    _strokeOpen = false;
    // The fill closes back to the point where it began, not to the start of a subpath drawn
    // earlier.
    _subpathStart = _pen;
    _subpathOpen = false;
}

void Graphics::endFill() {
    _closeFill();
    _changed();
}

void Graphics::_closeFill() {
    if (!_fillOpen)
        return;
    // Runs while _fillOpen is still true, or the edge would miss the outline. It is also stroked
    // if a line style is set. After lines from (0, 0) to (10, 0) and (10, 10), it adds the edge
    // back to (0, 0) and completes the triangle.
    if (_subpathOpen && _pen != _subpathStart)
        _lineSegment(_subpathStart);
    _fillOpen = false;
    _strokeOpen = false;
    _subpathOpen = false;
}

// Returns null when no line style is set. The pointer leads into _strokes, so it is invalid once
// another stroke is added.
Graphics::Stroke* Graphics::_currentStroke() {
    if (!_hasLine)
        return nullptr;
    if (!_strokeOpen) {
        Stroke& stroke = _strokes.emplace_back();
        stroke.style = _lineStyle;
        // The stroke starts at the pen, so callers have to ask for it before they advance _pen.
        stroke.geometry.moveTo(_pen);
        _strokeOpen = true;
    }
    return &_strokes.back();
}

void Graphics::_extend(const QRectF& area, const Stroke* stroke) {
    // Grows the boxes by hand: a union call per segment is what a long line spends on its box.
    const auto grow = [](QRectF& box, const QRectF& more) {
        // A null box has neither width nor height. A horizontal line's box is flat but not null,
        // so it still counts.
        if (more.isNull())
            return;
        if (box.isNull()) {
            box = more;
            return;
        }
        box.setCoords(std::min(box.left(), more.left()), std::min(box.top(), more.top()),
                      std::max(box.right(), more.right()), std::max(box.bottom(), more.bottom()));
    };
    grow(_rect, area);
    const double half = stroke ? halfWidth(stroke->style) : 0;
    // The stroked box widens the area first. A zero-length segment of width 4 leaves _rect alone
    // but adds a 4 by 4 box to _bounds.
    grow(_bounds, area.adjusted(-half, -half, half, half));
}

// Starts a new subpath in the open fill and stroke. Nothing visible is added, so neither the boxes
// nor the owner are touched.
void Graphics::moveTo(double x, double y) {
    const QPointF to(x, y);
    _pen = to;
    _subpathStart = to;
    _subpathOpen = false;
    if (_fillOpen)
        _fills.back().outline.moveTo(to);
    // With no stroke open there is nothing to move: _currentStroke will begin at the new pen
    // position.
    if (_strokeOpen)
        _strokes.back().geometry.moveTo(to);
}

void Graphics::lineTo(double x, double y) {
    _lineSegment(QPointF(x, y));
    _changed();
}

// Applies to the fill and stroke current at the time, so call it after beginFill and lineStyle.
// With a line style set it opens the stroke right away. Geometry that is already a path is left as
// it is.
void Graphics::reserveSegments(std::size_t count) {
    if (count == 0)
        return;
    if (_fillOpen && !_fills.back().outline.path)
        _fills.back().outline.line.reserve(count);
    if (Stroke* stroke = _currentStroke(); stroke && !stroke->geometry.path)
        stroke->geometry.line.reserve(count);
}

// Gives back spare capacity once a drawing is finished. Drawing may go on afterwards, at the price
// of new allocations.
void Graphics::squeeze() {
    _fills.shrink_to_fit();
    _strokes.shrink_to_fit();
    for (Fill& fill : _fills)
        fill.outline.line.squeeze();
    for (Stroke& stroke : _strokes)
        stroke.geometry.line.squeeze();
}

QPen Graphics::LineStyle::toPen() const {
    QPen pen(colour, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(miterLimit);
    pen.setCosmetic(cosmetic);
    return pen;
}

// Once path exists it holds the whole geometry and line is empty, so each writer has to test path
// first.
void Graphics::Geometry::moveTo(QPointF to) {
    if (path)
        path->moveTo(to);
    else
        line.moveTo(to);
}

// The conversion goes one way. forFill matters just for the first call, when the polyline is
// turned into a path; later calls return the existing one.
QPainterPath& Graphics::Geometry::asPath(bool forFill) {
    if (!path) {
        path = std::make_unique<QPainterPath>(toPath(forFill));
        line = Polyline();
    }
    return *path;
}

QPainterPath Graphics::Geometry::toPath(bool forFill) const {
    if (path)
        return *path;
    if (!forFill)
        return line.toPath();
    QPainterPath outline;
    // Avoids regrowing the path while the points are appended.
    outline.reserve(static_cast<int>(line.size()));
    appendOutline(outline, line);
    return outline;
}

QPainterPath Graphics::Fill::toPath() const {
    QPainterPath path = outline.toPath(true);
    path.setFillRule(rule);
    return path;
}

QPainterPath& Graphics::Fill::asPath() {
    QPainterPath& path = outline.asPath(true);
    // A newly converted path has Qt's default rule, and scratchPath takes the rule from the stored
    // path, so it has to be set here.
    path.setFillRule(rule);
    return path;
}

// The result lives in the thread's scratch path: use it up before asking for another one.
const QPainterPath& Graphics::Fill::scratchPath() const {
    if (outline.path)
        return scratchCopy(*outline.path);
    QPainterPath& scratch = threadScratch(rule);
    appendOutline(scratch, outline.line);
    return scratch;
}

// Adds one edge to the open fill and the current stroke. It does not notify the owner; callers do
// that, so a closing edge can share the notification of endFill.
void Graphics::_lineSegment(QPointF to) {
    if (_fillOpen) {
        Geometry& outline = _fills.back().outline;
        if (outline.path)
            outline.path->lineTo(to);
        else
            outline.line.lineTo(to);
    }
    // Has to come before _pen moves on, because a stroke opened here starts at the old position.
    Stroke* stroke = _currentStroke();
    if (stroke) {
        if (stroke->geometry.path)
            appendSegment(*stroke->geometry.path, to);
        else
            stroke->geometry.line.lineTo(to);
    }
    // With neither fill nor stroke, the segment merely moves the pen and must not enlarge the
    // boxes.
    if (_fillOpen || stroke)
        _extend(segmentBox(_pen, to), stroke);
    _pen = to;
    _subpathOpen = true;
}

void Graphics::curveTo(double controlX, double controlY, double anchorX, double anchorY) {
    const QPointF control(controlX, controlY);
    const QPointF to(anchorX, anchorY);
    // A polyline cannot hold curves, so the first one converts the whole outline, including the
    // lines already in it.
    if (_fillOpen)
        _fills.back().asPath().quadTo(control, to);
    Stroke* stroke = _currentStroke();
    if (stroke)
        stroke->geometry.asPath(false).quadTo(control, to);
    if (_fillOpen || stroke)
        _extend(quadBox(_pen, control, to), stroke);
    _pen = to;
    _subpathOpen = true;
    _changed();
}

// Takes a finished subpath and adds it to fill and stroke alike. penAfter becomes the start of
// whatever is drawn next.
void Graphics::_addClosedShape(const QPainterPath& shape, QPointF penAfter) {
    if (_fillOpen) {
        QPainterPath& path = _fills.back().asPath();
        path.addPath(shape);
        // Without this move a following lineTo would continue from the shape's last point, while
        // _pen says penAfter.
        path.moveTo(penAfter);
    }
    Stroke* stroke = _currentStroke();
    if (stroke) {
        QPainterPath& path = stroke->geometry.asPath(false);
        path.addPath(shape);
        path.moveTo(penAfter);
    }
    if (_fillOpen || stroke)
        _extend(shape.boundingRect(), stroke);
    _pen = penAfter;
    _subpathStart = penAfter;
    // The shape is closed already, so _closeFill must not add an edge for it.
    _subpathOpen = false;
    _changed();
}

void Graphics::drawRect(double x, double y, double width, double height) {
    QPainterPath shape;
    shape.moveTo(x, y);
    shape.lineTo(x + width, y);
    shape.lineTo(x + width, y + height);
    shape.lineTo(x, y + height);
    shape.closeSubpath();
    _addClosedShape(shape, QPointF(x, y));
}

void Graphics::drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                             double ellipseHeight) {
    // A negative or NaN height means corners as high as they are wide. The values are diameters:
    // 10 gives a corner radius of 5.
    if (ellipseHeight < 0 || std::isnan(ellipseHeight))
        ellipseHeight = ellipseWidth;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(x, y, width, height).normalized(), ellipseWidth / 2.0, ellipseHeight / 2.0);
    _addClosedShape(shape, QPointF(x, y));
}

void Graphics::drawCircle(double x, double y, double radius) {
    QPainterPath shape;
    shape.addEllipse(QPointF(x, y), radius, radius);
    // The pen ends at the rightmost point, where Qt also starts the ellipse.
    _addClosedShape(shape, QPointF(x + radius, y));
}

void Graphics::drawEllipse(double x, double y, double width, double height) {
    QPainterPath shape;
    shape.addEllipse(QRectF(x, y, width, height).normalized());
    _addClosedShape(shape, QPointF(x + width, y + height / 2.0));
}

// Maps the gradient square onto a box with its top left corner at (tx, ty), turning by rotation in
// radians before scaling. Unrotated, with width 100, height 50, tx 10 and ty 20, the square's
// centre lands on (60, 45) and its sides on x = 10 and x = 110.
QTransform Graphics::createGradientBox(double width, double height, double rotation, double tx, double ty) {
    const double c = std::cos(rotation), s = std::sin(rotation);
    const double sx = width / GRADIENT_SQUARE, sy = height / GRADIENT_SQUARE;
    return QTransform(c * sx, s * sy, -s * sx, c * sy, tx + width / 2.0, ty + height / 2.0);
}

bool Graphics::isEmpty() const {
    return _fills.empty() && _strokes.empty();
}

template <typename FillVisitor, typename StrokeVisitor>
void Graphics::_forEachPart(FillVisitor&& fill, StrokeVisitor&& stroke) const {
    auto nextFill = _fills.begin();
    // The extra round with i equal to the stroke count visits fills begun after the last stroke.
    // Fills with firstStroke 0 and 2 among three strokes give: fill, stroke, stroke, fill, stroke.
    // This relies on both vectors being append-only between clears.
    for (std::size_t i = 0; i <= _strokes.size(); ++i) {
        for (; nextFill != _fills.end() && nextFill->firstStroke == i; ++nextFill)
            fill(*nextFill);
        if (i < _strokes.size())
            stroke(_strokes[i]);
    }
}

QRectF Graphics::bounds() const {
    return _bounds;
}

QRectF Graphics::rect() const {
    return _rect;
}

// Returns the box when the whole drawing is one opaque, upright rectangle, and nothing in every
// other case, so a result means each pixel inside is fully covered.
std::optional<QRectF> Graphics::solidRect() const {
    if (_fills.size() != 1 || !_strokes.empty())
        return std::nullopt;
    const Fill& fill = _fills.front();
    if (fill.image || fill.brush.style() != Qt::SolidPattern || fill.brush.color().alpha() != 255)
        return std::nullopt;
    const QPainterPath& path = fill.readablePath();
    // One closed run of four distinct corners joined by horizontal and vertical edges; a move
    // that no line follows draws nothing.
    std::vector<QPointF> corners;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) {
            // A second run of lines rules out a single rectangle. The trailing move that
            // _addClosedShape leaves behind is accepted.
            if (!corners.empty() && i + 1 < path.elementCount() && path.elementAt(i + 1).isLineTo())
                return std::nullopt;
            if (corners.empty())
                corners = {element};
        } else if (element.isLineTo()) {
            corners.push_back(element);
        } else {
            return std::nullopt;
        }
    }
    // A closed outline repeats its first corner at the end; an open one has four points and is
    // closed implicitly by filling.
    if (corners.size() == 5 && corners.back() == corners.front())
        corners.pop_back();
    if (corners.size() != 4)
        return std::nullopt;
    const QRectF box = path.boundingRect();
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPointF& a = corners[i];
        const QPointF& b = corners[(i + 1) % corners.size()];
        const bool onCorner =
            (a.x() == box.left() || a.x() == box.right()) && (a.y() == box.top() || a.y() == box.bottom());
        // Sharing x or y with the next corner rules out diagonal edges, as in a bow tie. The
        // comparisons are exact; a rounding difference gives no result rather than a wrong one.
        if (!onCorner || (a.x() != b.x() && a.y() != b.y()))
            return std::nullopt;
        // Going back and forth along one side would pass the tests above, so repeated corners are
        // rejected.
        for (std::size_t j = i + 1; j < corners.size(); ++j)
            if (corners[j] == a)
                return std::nullopt;
    }
    return box;
}

bool Graphics::hitTest(QPointF point, bool exact) const {
    if (!exact)
        return _bounds.contains(point);
    bool hit = false;
    // The brush is not consulted, so a fully transparent fill can be hit too. After the first hit
    // the walk goes on, but the costly tests are skipped.
    _forEachPart([&](const Fill& fill) { hit = hit || fill.readablePath().contains(point); },
                 [&](const Stroke& stroke) { hit = hit || _nearStroke(stroke, point); });
    return hit;
}

bool Graphics::_nearStroke(const Stroke& stroke, QPointF point) {
    // Measured in the drawing's units: width 10 reaches 5, while a hairline of width 0 reaches
    // 0.5.
    const double reach = std::max(MIN_HIT_DISTANCE, halfWidth(stroke.style));
    const QPainterPath* path = stroke.geometry.path.get();
    if (!path) {
        bool near = false;
        const Polyline& line = stroke.geometry.line;
        for (std::size_t i = 0; i < line.size() && !near; ++i)
            // A move that no segment follows is a point of its own.
            if (line.startsLine(i) && (i + 1 == line.size() || line.startsLine(i + 1)))
                near = distanceToSegment(point, line.point(i), line.point(i)) <= reach;
        line.forEachSegment(
            [&](QPointF from, QPointF to) { near = near || distanceToSegment(point, from, to) <= reach; });
        return near;
    }
    // The control points enclose the curve, so a far point is rejected before the costly
    // flattening. Widening also gives a straight line's flat box an area, without which QRectF
    // contains no point.
    if (!path->controlPointRect().adjusted(-reach, -reach, reach, reach).contains(point))
        return false;
    for (const QPolygonF& polygon : path->toSubpathPolygons()) {
        // A subpath of one point is a dot and has no segment for the loop below.
        if (polygon.size() == 1 && distanceToSegment(point, polygon[0], polygon[0]) <= reach)
            return true;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            if (distanceToSegment(point, polygon[i - 1], polygon[i]) <= reach)
                return true;
        }
    }
    return false;
}

void Graphics::paint(QPainter& painter) const {
    if (isEmpty())
        return;
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing, true);
    _forEachPart([&](const Fill& fill) { _paintFill(painter, fill); },
                 [&](const Stroke& stroke) { _paintStroke(painter, stroke); });
    painter.setRenderHints(hints, true);
    // The call above can just switch hints on. This one switches off those that were off before,
    // such as antialiasing.
    painter.setRenderHints(~hints, false);
}

// A fill comes with a brush and no pen, a stroke with a pen and no brush. The path and pen are
// temporaries, so the visitor must not keep their addresses.
void Graphics::visitPaths(
    const std::function<void(const QPainterPath&, const QBrush*, const QPen*)>& visit) const {
    _forEachPart([&](const Fill& fill) { visit(fill.toPath(), &fill.brush, nullptr); },
                 [&](const Stroke& stroke) {
                     const QPen pen = stroke.style.toPen();
                     visit(stroke.geometry.toPath(false), nullptr, &pen);
                 });
}

double Graphics::paintCost(const QTransform& toDevice) const {
    // The square root of the area scale gives one average length scale: stretching by 2 and 8
    // gives 4.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    // The length of a path's segments in device pixels, near enough for an estimate: the longer
    // side plus 0.42 of the shorter is at most 9 % above a segment's exact length, without a
    // square root per segment.
    const auto estimate = [](QPointF from, QPointF to) {
        const double across = std::abs(to.x() - from.x()), down = std::abs(to.y() - from.y());
        return std::max(across, down) + 0.42 * std::min(across, down);
    };
    const auto length = [&](const QPainterPath& path) {
        double total = 0;
        // Curves are measured along their control points, which gives at least the true length
        // before the estimate's own error.
        for (int i = 1; i < path.elementCount(); ++i)
            if (path.elementAt(i).type != QPainterPath::MoveToElement)
                total += estimate(path.elementAt(i - 1), path.elementAt(i));
        return total * scale;
    };
    const auto geometryLength = [&](const Geometry& geometry) {
        if (geometry.path)
            return length(*geometry.path);
        double total = 0;
        geometry.line.forEachSegment([&](QPointF from, QPointF to) { total += estimate(from, to); });
        return total * scale;
    };
    const auto controlBox = [](const Geometry& geometry) {
        if (geometry.path)
            return geometry.path->controlPointRect();
        QRectF box;
        for (std::size_t i = 0; i < geometry.line.size(); ++i) {
            const QPointF at = geometry.line.point(i);
            // Grown from the first point by hand, because QRectF::united ignores a null box and
            // would lose a lone starting point.
            box = i == 0 ? QRectF(at, at)
                         : QRectF(QPointF(std::min(box.left(), at.x()), std::min(box.top(), at.y())),
                                  QPointF(std::max(box.right(), at.x()), std::max(box.bottom(), at.y())));
        }
        return box;
    };
    double cost = 0;
    _forEachPart(
        [&](const Fill& fill) {
            // A fill walks each edge across the cells it crosses, then sweeps its box.
            const QRectF box = toDevice.mapRect(controlBox(fill.outline));
            // A 100 by 50 rectangle at scale 1 costs 101 * 51 + 300 = 5451. The added pixel keeps
            // flat shapes from costing nothing.
            cost += (box.width() + 1) * (box.height() + 1) + geometryLength(fill.outline);
        },
        [&](const Stroke& stroke) {
            // Cosmetic widths are in device pixels already and must not be scaled. The 2 allows
            // for the soft edges.
            const double across = stroke.style.widthF() * (stroke.style.isCosmetic() ? 1 : scale) + 2;
            const double points = stroke.geometry.path ? stroke.geometry.path->elementCount()
                                                       : static_cast<double>(stroke.geometry.line.size());
            // Each point adds a square for its cap or join. A level line of length 100, width 4
            // and two points has across = 6 and costs (100 + 12) * 6 = 672.
            cost += (geometryLength(stroke.geometry) + across * points) * across;
        });
    return cost;
}

void Graphics::_paintFill(QPainter& painter, const Fill& fill) {
    // Set for each fill, on or off, so one fill's choice does not carry over to the next; paint
    // restores the caller's hints.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, fill.smooth);
    if (fill.image) {
        // A non-repeating image shows once, inside the filled area.
        painter.save();
        // The outline is in drawing units, so the clip has to be set before the image matrix is
        // applied. Intersecting keeps a clip set by the caller in force.
        painter.setClipPath(fill.scratchPath(), Qt::IntersectClip);
        painter.setTransform(fill.imageMatrix, true);
        painter.drawImage(QPointF(0, 0), *fill.image);
        painter.restore();
    } else if (fill.brush.style() != Qt::NoBrush) {
        const QPainterPath& outline = fill.scratchPath();
        // The polygon routine is tried first and returns false when it did not paint; Qt then
        // fills the same outline.
        if (!paintPolygonFill(painter, outline, fill.brush, painter.worldTransform()))
            painter.fillPath(outline, fill.brush);
    }
}

void Graphics::_paintStroke(QPainter& painter, const Stroke& stroke) {
    const QTransform device = painter.worldTransform();
    // The length of the transformed unit vector is unaffected by rotation: scaling by 2 with a
    // quarter turn gives m11 = 0, m12 = 2 and still 2.
    const double scaleX = std::hypot(device.m11(), device.m12());
    const double scaleY = std::hypot(device.m21(), device.m22());
    QPen pen = stroke.style.toPen();
    // The pen is cosmetic in both modes, so the scale has to be applied here. Under a scale of 2
    // across and 5 down, width 3 becomes 6 for HORIZONTAL and 15 for VERTICAL. Hairlines stay at
    // 0.
    if (pen.widthF() > 0) {
        if (stroke.style.scaleMode == LineScaleMode::HORIZONTAL)
            pen.setWidthF(pen.widthF() * scaleX);
        else if (stroke.style.scaleMode == LineScaleMode::VERTICAL)
            pen.setWidthF(pen.widthF() * scaleY);
    }
    const Geometry& geometry = stroke.geometry;
    // Snapping makes sense just for moved or scaled drawings; rotated or sheared lines do not run
    // along the pixel grid.
    if (!stroke.style.pixelHinting || device.type() > QTransform::TxScale) {
        const bool painted = geometry.path ? paintRoundStroke(painter, *geometry.path, pen, device)
                                           : paintRoundStroke(painter, geometry.line, pen, device);
        if (!painted)
            painter.strokePath(geometry.path ? scratchCopy(*geometry.path) : geometry.line.toPath(), pen);
        return;
    }
    // Pixel hinting: the line's points go to whole device pixels (to pixel centres for lines
    // an odd number of pixels wide), so thin lines cover whole pixels instead of two half ones.
    const double deviceWidth = pen.isCosmetic() || pen.widthF() == 0 ? pen.widthF() : pen.widthF() * scaleX;
    const long roundedWidth = std::lround(std::max(1.0, deviceWidth));
    // At width 3, x = 10.2 goes to 10.5 and the line covers 9 to 12. At width 2 it goes to 10 and
    // covers 9 to 11.
    const double offset = roundedWidth % 2 == 1 ? 0.5 : 0.0;
    // A mapped copy, so moving its points leaves the stored geometry alone.
    QPainterPath snapped = device.map(geometry.toPath(false));
    for (int i = 0; i < snapped.elementCount(); ++i) {
        const QPainterPath::Element element = snapped.elementAt(i);
        snapped.setElementPositionAt(i, std::floor(element.x) + offset, std::floor(element.y) + offset);
    }
    if (!pen.isCosmetic() && pen.widthF() > 0) {
        // The points are now in device pixels, so the width has to be as well.
        pen.setWidthF(deviceWidth);
    }
    // The identity is passed because the device transform is already in the points; applying it
    // again would place the line wrongly. The fallback resets the painter's transform for the same
    // reason.
    if (paintRoundStroke(painter, snapped, pen, QTransform()))
        return;
    painter.save();
    painter.resetTransform();
    painter.strokePath(snapped, pen);
    painter.restore();
}

} // namespace vorel::platform
