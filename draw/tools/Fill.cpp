// SPDX-License-Identifier: MIT
#include "draw/tools/Fill.h"

#include "draw/Canvas.h"
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Sprite.h"

#include <algorithm>

namespace vorel {

// Collects a freehand outline and fills it, both live and from an encoded body. The press opens a
// fill on a temporary sprite, each frame tick adds the same point to that sprite and to the text,
// and the release sends the text before the shared clean-up in _onBreak runs.
Fill::Fill(Canvas& canvas) : Tool(canvas) {}

QString Fill::encodePoint(QPointF point) {
    return XBase::encode(point.x() * MAGNIFICATION, SPACE) + XBase::encode(point.y() * MAGNIFICATION, SPACE);
}

QString Fill::encodeBody(std::uint32_t color, const QString& points) {
    return DataPackage::encode({XBase::encode(color)}, points);
}

// The first point only positions the pen and the rest become line segments. The reserved count
// matches the loop: 24 characters hold three points, and (24 - 1) / 8 gives two segments. Empty
// data gives none.
void Fill::_onInput(const QString& body, platform::Graphics& graphics) {
    const DataPackage package = DataPackage::decode(body);
    const std::uint32_t color = XBase::decode(package.headers.value(0));
    const QStringView points(package.data);
    const auto coordinate = [&](qsizetype at) {
        return XBase::decode(points.mid(at, SPACE)) / MAGNIFICATION;
    };

    graphics.moveTo(coordinate(0), coordinate(SPACE));
    graphics.beginFill(rgbOf(color), opacityOf(color));
    graphics.reserveSegments(
        static_cast<std::size_t>(std::max<qsizetype>(0, (points.size() - 1) / (2 * SPACE))));
    for (qsizetype i = 2 * SPACE; i < points.size(); i += 2 * SPACE)
        graphics.lineTo(coordinate(i), coordinate(i + SPACE));
    graphics.endFill();
}

void Fill::mouseDown() {
    Tool::mouseDown();
    _liveSprite = _canvas.getTemporarySprite();
    _follow(platform::Event::ENTER_FRAME, [this] { _addPoint(); });
    _follow(platform::PointerEvent::UP, [this] { _end(); });
    const QPointF p = _canvas.getMousePoint();
    platform::Graphics& graphics = _liveSprite->graphics();
    graphics.beginFill(rgbOf(_canvas.color), opacityOf(_canvas.color));
    graphics.moveTo(p.x(), p.y());
    _data = encodePoint(p);
}

void Fill::_addPoint() {
    const QPointF p = _canvas.getMousePoint();
    _liveSprite->graphics().lineTo(p.x(), p.y());
    _data += encodePoint(p);
}

// The body is sent first, then the release shares its clean-up with a forced break.
void Fill::_end() {
    _output(encodeBody(_canvas.color, _data));
    _onBreak();
}

// Following stops before the sprite is released, because _addPoint uses it without a check.
// Nothing is sent from here.
void Fill::_onBreak() {
    _stopFollowing();
    if (_liveSprite) {
        if (const auto parent = _liveSprite->parent())
            parent->removeChild(_liveSprite);
        _liveSprite.reset();
    }
    Tool::_onBreak();
}

} // namespace vorel
