// SPDX-License-Identifier: MIT
#include "draw/tools/Brush.h"

#include "draw/Canvas.h"
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/codec/NumberText.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Sprite.h"
#include "room/Setting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel {

namespace {

// Records a pressure-sensitive stroke while painting it live, and repaints such strokes from their
// encoded bodies. A press sets up a temporary sprite and a painter, frame ticks add samples to
// both the painter and the point text, and the release packs that text with the final length and
// sends it. Live and received strokes go through the same BrushDraw; the received one is also
// given the total length, which is known only at the end.
const QString BRUSH_SIZE_KEY = QStringLiteral("brushSize");
constexpr double DEFAULT_BRUSH_SIZE = 3;
constexpr double FIRST_PRESSURE = 0.5;
// Samples closer than this to the previous one are skipped.
constexpr double MIN_SAMPLE_DISTANCE = 2;
// Full pressure at this speed (canvas units per millisecond) or slower, none at FASTEST_SPEED.
constexpr double SLOWEST_SPEED = 0.2;
constexpr double FASTEST_SPEED = 0.3;
// Each sample moves the pressure this share of the way towards its target.
constexpr double PRESSURE_EASING = 0.15;
// One group of the body: x, y and pressure.
constexpr int POINT_LENGTH = 3 * Brush::RANGE;

Setting& brushStore() {
    static Setting store(QStringLiteral("Brush"));
    return store;
}

// A value from a damaged store that is not a number falls back to the default.
double limitedBrushSize(double value) {
    // NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities need
    // no such care and end at the nearer limit.
    if (std::isnan(value))
        return DEFAULT_BRUSH_SIZE;
    return std::clamp(value, Brush::MIN_BRUSH_SIZE, Brush::MAX_BRUSH_SIZE);
}

} // namespace

Brush::Brush(Canvas& canvas) : Tool(canvas) {
    _brushSize = limitedBrushSize(brushStore().initNumber(BRUSH_SIZE_KEY, DEFAULT_BRUSH_SIZE));
}

Brush::~Brush() = default;

void Brush::setBrushSize(double value) {
    _brushSize = limitedBrushSize(value);
    brushStore().setProp(BRUSH_SIZE_KEY, _brushSize);
}

// The fixed width lets a reader cut the text by position, without separators. Point (12.5, 3) at
// pressure 0.5 becomes 1250, 300 and 50, written "00ds003i000O".
QString Brush::encodePoint(QPointF point, double pressure) {
    return XBase::encode(point.x() * MAGNIFICATION, RANGE) + XBase::encode(point.y() * MAGNIFICATION, RANGE) +
           XBase::encode(pressure * MAGNIFICATION, RANGE);
}

// The length and half-width travel as whole numbers, so a length of 57.9 arrives as 57.
QString Brush::encodeBody(std::uint32_t color, double totalDistance, double brushMax, const QString& points) {
    return DataPackage::encode(
        {QStringLiteral("1"), XBase::encode(color), XBase::encode(totalDistance), XBase::encode(brushMax)},
        points);
}

void Brush::_onInput(const QString& body, platform::Graphics& target) {
    const DataPackage package = DataPackage::decode(body);
    if (platform::readInteger(package.headers.value(0)) >= UNKNOWN_VERSION)
        return;
    const std::uint32_t color = XBase::decode(package.headers.value(1));
    // The view refers to package.data, so package must stay alive until the last point is read.
    const QStringView points(package.data);
    const auto number = [&](qsizetype at) { return XBase::decode(points.mid(at, RANGE)) / MAGNIFICATION; };

    BrushDraw painter(target);
    painter.brushStyle(rgbOf(color), opacityOf(color));
    // The length and the half-width must be set before any point is added, since each polygon's
    // size is worked out from them at once.
    painter.strokeTotalDistance = XBase::decode(package.headers.value(2));
    painter.brushMax = XBase::decode(package.headers.value(3));
    // The first point's pressure is not painted: every stroke starts from a point.
    painter.strokeFirstPoint({number(0), number(RANGE)});
    // Only whole groups of 12 characters are painted: with 30 characters, the groups at 0 and 12
    // are used and the remaining 6 are ignored.
    for (qsizetype at = POINT_LENGTH; at + POINT_LENGTH <= points.size(); at += POINT_LENGTH)
        painter.strokeUpdatePoint({number(at), number(at + RANGE)}, number(at + 2 * RANGE));
}

void Brush::mouseDown() {
    Tool::mouseDown();
    _temporarySprite = _canvas.getTemporarySprite();
    _brushDraw = std::make_unique<BrushDraw>(_temporarySprite->graphics());
    // The painter's strokeTotalDistance is left at its negative default, which turns the end taper
    // off while the length is still unknown.
    _brushDraw->brushMax = _brushSize;
    _brushDraw->brushStyle(rgbOf(_canvas.color), opacityOf(_canvas.color));
    const QPointF p = _canvas.getMousePoint();
    _brushDraw->strokeFirstPoint(p);
    _lastPoint = p;
    _lastTime = platform::Scheduler::current().now();
    _lastPressure = FIRST_PRESSURE;
    _data = encodePoint(p, FIRST_PRESSURE);
    _follow(platform::Event::ENTER_FRAME, [this] { _sample(); });
    _follow(platform::PointerEvent::UP, [this] { _end(); });
}

// Position and time advance only when a sample is accepted, so the speed after skipped ticks
// covers the whole move since the last accepted one. Moving 3 units in 16 ms is 0.1875 units per
// ms, slow enough for target 1, and a pressure of 0.5 then rises to 0.5 + 0.5 * 0.15 = 0.575.
void Brush::_sample() {
    const QPointF p = _canvas.getMousePoint();
    const double d = std::hypot(p.x() - _lastPoint.x(), p.y() - _lastPoint.y());
    if (d < MIN_SAMPLE_DISTANCE)
        return;
    _lastPoint = p;
    const std::int64_t t = platform::Scheduler::current().now();
    const double elapsed = static_cast<double>(t - _lastTime);
    // Two samples with the same clock value count as infinitely fast, which avoids a division by
    // zero and clamps the target to 0.
    const double speed = elapsed > 0 ? d / elapsed : std::numeric_limits<double>::infinity();
    _lastTime = t;

    const double target = std::clamp(1 - (speed - SLOWEST_SPEED) / (FASTEST_SPEED - SLOWEST_SPEED), 0.0, 1.0);
    const double pressure = _lastPressure + (target - _lastPressure) * PRESSURE_EASING;
    _lastPressure = pressure;

    _brushDraw->strokeUpdatePoint(p, pressure);
    _data += encodePoint(p, pressure);
}

// A last sample picks up the release position if it is far enough away. The length and half-width
// are read before _dropLiveStroke destroys the painter that holds them.
void Brush::_end() {
    _sample();
    _stopFollowing();
    const double totalDistance = _brushDraw->strokeDistance;
    const double brushMax = _brushDraw->brushMax;
    _dropLiveStroke();
    _output(encodeBody(_canvas.color, totalDistance, brushMax, _data));
    isUsing = false;
}

// The painter goes first because it holds a reference to the sprite's graphics. The sprite check
// lets this run when no stroke is in progress.
void Brush::_dropLiveStroke() {
    _brushDraw.reset();
    if (_temporarySprite) {
        _temporarySprite->graphics().clear();
        if (const auto parent = _temporarySprite->parent())
            parent->removeChild(_temporarySprite);
        _temporarySprite.reset();
    }
}

// Following stops before the painter is dropped, as _sample uses it without a check. The collected
// points are not sent, and the next press overwrites them.
void Brush::_onBreak() {
    _stopFollowing();
    _dropLiveStroke();
    Tool::_onBreak();
}

} // namespace vorel
