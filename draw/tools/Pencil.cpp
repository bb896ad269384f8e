// SPDX-License-Identifier: MIT
#include "draw/tools/Pencil.h"

#include "draw/Canvas.h"
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Sprite.h"
#include "room/Setting.h"
#include "ui/CustomCursor.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// Draws pencil lines with optional smoothing and repaints them from encoded bodies. Pointer
// samples pass through a sliding window, and the window's mean is what gets drawn on a temporary
// sprite and appended to the point text. A long opaque stroke is sent in pieces as it grows, and
// the release sends the remainder. Size and correction live in the settings store rather than in
// the object, so all pencils share them.
const QString SIZE_KEY = QStringLiteral("size");
const QString CORRECTION_KEY = QStringLiteral("correction");

// The pencil's record of the shared settings store; missing or zero values get their defaults
// the first time a pencil is made.
platform::StoreRecord pencilSetting() {
    // The static runs this check once per process, so a size set to zero later stays zero for the
    // rest of the run.
    static const bool defaultsWritten = [] {
        platform::StoreRecord record = Setting::getSetting(QStringLiteral("Pencil"));
        if (record.value(SIZE_KEY).toDouble() == 0)
            record.setValue(SIZE_KEY, 1);
        if (record.value(CORRECTION_KEY).toDouble() == 0)
            record.setValue(CORRECTION_KEY, 0);
        return true;
    }();
    (void)defaultsWritten;
    return Setting::getSetting(QStringLiteral("Pencil"));
}

// A small ring with a dot at pixel (7, 7), the hot spot: where the pen will touch.
constexpr QPoint PENCIL_CURSOR_HOT_SPOT(7, 7);

QImage pencilCursorPicture() {
    QImage picture(15, 15, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wide pale ring goes under the thin black one, leaving a light edge that keeps the cursor
    // visible on dark paint.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
    painter.drawEllipse(QPointF(7.5, 7.5), 5, 5);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(QPointF(7.5, 7.5), 5, 5);
    painter.fillRect(QRectF(7, 7, 1, 1), Qt::black);
    return picture;
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

Pencil::Pencil(Canvas& canvas) : Tool(canvas) {
    pencilSetting();
    // The cursor is registered once and its id shared by every pencil.
    static const QString cursorId =
        CustomCursor::registCostomCursor(pencilCursorPicture(), PENCIL_CURSOR_HOT_SPOT);
    customCursorID = cursorId;
}

Pencil::~Pencil() = default;

double Pencil::size() const {
    return pencilSetting().value(SIZE_KEY).toDouble();
}

void Pencil::setSize(double value) {
    pencilSetting().setValue(SIZE_KEY, value);
}

double Pencil::correction() const {
    return pencilSetting().value(CORRECTION_KEY).toDouble();
}

void Pencil::setCorrection(double value) {
    pencilSetting().setValue(CORRECTION_KEY, value);
}

QString Pencil::encodePoint(QPointF point) {
    return XBase::encode(point.x() * MAGNIFICATION, RANGE) + XBase::encode(point.y() * MAGNIFICATION, RANGE);
}

// The size is sent in tenths, so 2.5 travels as 25, written "p", and finer fractions are cut off:
// 1.25 arrives as 1.2.
QString Pencil::encodeBody(std::uint32_t color, double size, const QString& points) {
    return DataPackage::encode({XBase::encode(color), XBase::encode(size * 10)}, points);
}

void Pencil::_onInput(const QString& body, platform::Graphics& graphics) {
    const DataPackage package = DataPackage::decode(body);
    const std::uint32_t color = XBase::decode(package.headers.value(0));
    const double width = XBase::decode(package.headers.value(1)) / 10.0;
    const QStringView points(package.data);
    const auto coordinate = [&](qsizetype at) {
        return XBase::decode(points.mid(at, RANGE)) / MAGNIFICATION;
    };

    graphics.lineStyle(width, rgbOf(color), opacityOf(color), false);
    graphics.moveTo(coordinate(0), coordinate(RANGE));
    graphics.reserveSegments(
        static_cast<std::size_t>(std::max<qsizetype>(0, (points.size() - 1) / (2 * RANGE))));
    // The first point was used by moveTo, so the segments start at the second group.
    for (qsizetype i = 2 * RANGE; i < points.size(); i += 2 * RANGE)
        graphics.lineTo(coordinate(i), coordinate(i + RANGE));
}

void Pencil::mouseDown() {
    Tool::mouseDown();
    const QPointF p = _canvas.getMousePoint();
    _firstPoint = _lastPoint = p;
    // The window starts with the press position, so the first mean already has two samples to work
    // with.
    _correctionX.assign(1, p.x());
    _correctionY.assign(1, p.y());
    _startLiveStroke(p);
    _data = encodePoint(p);

    _follow(platform::PointerEvent::MOVE, [this] { _sample(); });
    _follow(platform::PointerEvent::UP, [this] { _end(); });
    // With smoothing, the line keeps closing in on a pointer that has come to rest.
    if (correction() > 0)
        _follow(platform::Event::ENTER_FRAME, [this] { _sample(); });
    _lastPointTime = platform::Scheduler::current().now();
}

// Used at the press and again after each split. Every piece gets its own sprite, with the width
// and colour set afresh.
void Pencil::_startLiveStroke(QPointF from) {
    _temporarySprite = _canvas.getTemporarySprite();
    platform::Graphics& graphics = _temporarySprite->graphics();
    graphics.lineStyle(size(), rgbOf(_canvas.color), opacityOf(_canvas.color), false);
    graphics.moveTo(from.x(), from.y());
}

// Returns the sum rather than the mean because the callers divide differently: _sample by the
// number of samples, _end by one more.
QPointF Pencil::_windowSum() const {
    double sumX = 0;
    double sumY = 0;
    for (double x : _correctionX)
        sumX += x;
    for (double y : _correctionY)
        sumY += y;
    return {sumX, sumY};
}

// The window takes in every sample, even one that adds no point to the line. With correction 4 it
// grows from the press position until the mean covers four samples; the oldest is then dropped
// each time, so later means cover the newest four. With correction 0 it drops back to one sample
// after each call.
void Pencil::_sample() {
    const QPointF p = _canvas.getMousePoint();
    _correctionX.push_back(p.x());
    _correctionY.push_back(p.y());
    const QPointF smoothed = _windowSum() / static_cast<double>(_correctionX.size());
    // Even without a window length the mean covers the previous and the newest sample.
    if (static_cast<double>(_correctionX.size()) >= correction()) {
        _correctionX.erase(_correctionX.begin());
        _correctionY.erase(_correctionY.begin());
    }

    // The mean is measured against the raw pointer position of the last accepted sample. When the
    // pointer rests, points are therefore added until the mean has come close enough to it, and
    // then the line stops growing.
    const double d = distance(smoothed, _lastPoint);
    const double width = size();
    if (width <= 1 && d < 1)
        return;
    // Wider lines need fewer points: at width 3 the mean must be at least 2 units away. At width 1
    // or below, the previous check asks for a full unit.
    if (d < width / 1.5)
        return;
    _lastPoint = p;

    const std::int64_t now = platform::Scheduler::current().now();
    // Only opaque colours (top byte 255) are split, because the pieces meet at a shared point and
    // translucent paint would show the overlap there.
    if (now - _lastPointTime >= LIVE_SPLIT_INTERVAL && (_canvas.color >> 24) == 255 && enableLiveSendStream) {
        if (const auto parent = _temporarySprite->parent())
            parent->removeChild(_temporarySprite);
        // This point ends the piece being sent and, appended again below after the text is
        // cleared, also opens the next one, so no gap appears between them.
        _data += encodePoint(smoothed);
        _send();
        _data.clear();
        _startLiveStroke(smoothed);
        _lastPointTime = now;
    }
    _temporarySprite->graphics().lineTo(smoothed.x(), smoothed.y());
    _data += encodePoint(smoothed);
}

// A press and release less than one unit apart with a size below 1 sends nothing. Otherwise a
// final mean is added without any distance check: with 10 in the window and a release at 13, it is
// (13 + 10 + 13) / 3 = 12, where a plain mean would give 11.5.
void Pencil::_end() {
    const QPointF p = _canvas.getMousePoint();
    _correctionX.push_back(p.x());
    _correctionY.push_back(p.y());
    if (size() < 1 && distance(p, _firstPoint) < 1) {
        _onBreak();
        _onForceBreak = nullptr;
        return;
    }
    // The release point counts twice, so the stroke ends close to where the pointer was lifted.
    _data += encodePoint((p + _windowSum()) / (static_cast<double>(_correctionX.size()) + 1));
    // Sending comes before the clean-up and covers only the points gathered since the last split.
    _send();
    _onBreak();
    _onForceBreak = nullptr;
}

void Pencil::_send() {
    _output(encodeBody(_canvas.color, size(), _data));
}

// Drops the live sprite and the points not yet sent; pieces already sent by a split are not taken
// back. The sprite check allows a call with no stroke in progress.
void Pencil::_onBreak() {
    Tool::_onBreak();
    if (_temporarySprite) {
        if (const auto parent = _temporarySprite->parent())
            parent->removeChild(_temporarySprite);
        _temporarySprite.reset();
    }
    _stopFollowing();
}

} // namespace vorel
