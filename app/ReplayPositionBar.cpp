// SPDX-License-Identifier: MIT
#include "app/ReplayPositionBar.h"

#include "platform/display/Sprite.h"
#include "ui/ControlSkin.h"
#include "ui/InterfaceClip.h"

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// The bar is drawn thinner than the band that takes the pointer, so it is easy to hit.
constexpr double TRACK_HEIGHT = 8;
constexpr double KNOB_RADIUS = 9;

} // namespace

ReplayPositionBar::ReplayPositionBar()
    : _picture(std::make_shared<platform::Sprite>()), _clip(std::make_shared<InterfaceClip>(_picture)) {
    addChild(_clip);
    _clip->setClipMouseEventEnabled(true);
    _clip->onClipMouseDown = [this] { seekToPointer(); };
    _clip->onClipMouseMove = [this] { seekToPointer(); };
}

void ReplayPositionBar::setRange(std::size_t position, std::size_t length) {
    position = std::min(position, length);
    if (position == _position && length == _length)
        return;
    _position = position;
    _length = length;
    draw();
}

void ReplayPositionBar::update() {
    Interface::update();
    _clip->setGrid(0, 0, interfaceWidth, interfaceHeight);
    // Drawn at the clip's size before the clip fits it, so the clip shows it unscaled.
    draw();
    _clip->update();
}

void ReplayPositionBar::draw() {
    platform::Graphics& g = _picture->graphics();
    g.clear();
    const double width = _clip->interfaceWidth;
    const double height = _clip->interfaceHeight;
    // An invisible fill over the whole band keeps the picture at the clip's size and hit-testable.
    g.beginFill(0xFFFFFF, 0);
    g.drawRect(0, 0, width, height);
    g.endFill();
    const double usable = std::max(0.0, width - 2 * KNOB_RADIUS);
    const double top = (height - TRACK_HEIGHT) / 2;
    const double done = _length == 0 ? 0 : usable * double(_position) / double(_length);
    g.beginFill(ControlSkin::TRACK);
    g.lineStyle(1, ControlSkin::BORDER);
    g.drawRoundRect(KNOB_RADIUS, top, usable, TRACK_HEIGHT, TRACK_HEIGHT);
    g.endFill();
    g.lineStyle();
    g.beginFill(ControlSkin::ACCENT);
    g.drawRoundRect(KNOB_RADIUS, top, done, TRACK_HEIGHT, TRACK_HEIGHT);
    g.drawCircle(KNOB_RADIUS + done, height / 2, KNOB_RADIUS);
    g.endFill();
}

void ReplayPositionBar::seekToPointer() {
    const double usable = interfaceWidth - 2 * KNOB_RADIUS;
    if (_length == 0 || !(usable > 0))
        return;
    const double fraction = std::clamp((_clip->mousePosition().x() - KNOB_RADIUS) / usable, 0.0, 1.0);
    const auto wanted = std::size_t(std::lround(fraction * double(_length)));
    if (onSeek)
        onSeek(wanted);
}

void ReplayPositionBar::dispose() {
    _clip->onClipMouseDown = nullptr;
    _clip->onClipMouseMove = nullptr;
    Interface::dispose();
}

} // namespace vorel
