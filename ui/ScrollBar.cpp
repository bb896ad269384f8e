// SPDX-License-Identifier: MIT
#include "ui/ScrollBar.h"

#include "ui/ControlSkin.h"

#include <algorithm>
#include <cmath>

namespace vorel {

// Maps a span of values to a tab on a track and turns drags of the tab back into values. update()
// computes the tab's place from the public fields, so code that changes them has to call it
// afterwards. A press stores the pointer and tab positions, a move derives valueTop from that pair
// and runs update() before onValueChanged, and the release only changes the colour back.
ScrollBar::ScrollBar()
    : _trackPicture(std::make_shared<platform::Sprite>()), _tabPicture(std::make_shared<platform::Sprite>()),
      _track(std::make_shared<InterfaceClip>(_trackPicture)),
      _tab(std::make_shared<InterfaceClip>(_tabPicture)) {
    addChild(_track);
    addChild(_tab);
    _track->setClipMouseEventEnabled(true);
    _tab->setClipMouseEventEnabled(true);
    _tab->onClipMouseDown = [this] { _onTabDown(); };
    _tab->onClipMouseMove = [this] { _onTabMove(); };
    _tab->onClipMouseUp = [this] { _onTabUp(); };
}

void ScrollBar::update() {
    Interface::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    const double range = maxValue - minValue;
    // An empty range (or a span longer than it) has nothing to scroll: the tab fills the track.
    double top = 0;
    double length = height;
    if (range > 0) {
        top = std::clamp(height * (valueTop - minValue) / range, 0.0, height);
        // Capped by the room below top, so the tab ends within the track: with height 400, range
        // 200, valueTop 50 and valueLength 50, top is 100 and length is 100.
        length = std::clamp(height * valueLength / range, 0.0, height - top);
    }
    _track->setGrid(0, 0, width, height);
    _tab->setGrid(1, top + 1, width - 1, length - 1);
    // Reads the clips' sizes, so it comes after both setGrid calls.
    _drawPictures();
    _track->update();
    _tab->update();
}

// The pictures are drawn at the size their clips show them, so stretching keeps them unscaled.
void ScrollBar::_drawPictures() {
    ControlSkin::draw(_trackPicture->graphics(), _track->interfaceWidth, _track->interfaceHeight,
                      {.fill = ControlSkin::TRACK, .border = ControlSkin::BORDER});
    const double tabWidth = _tab->interfaceWidth;
    ControlSkin::draw(_tabPicture->graphics(), tabWidth, _tab->interfaceHeight,
                      {.fill = _dragging ? ControlSkin::ACCENT : ControlSkin::TAB,
                       .borderWidth = 0,
                       .radius = std::min(ControlSkin::CORNER_RADIUS, tabWidth / 2)});
}

void ScrollBar::_onTabDown() {
    _dragging = true;
    _pressPointerY = mousePosition().y();
    _pressTabY = _tab->y();
    _drawPictures();
}

void ScrollBar::_onTabMove() {
    const double height = interfaceHeight;
    const double range = maxValue - minValue;
    if (!(range > 0) || !(height > 0))
        return;
    // Measured from the press, not from the previous move, so the truncated fractions do not add
    // up.
    const double travel = std::trunc(mousePosition().y() - _pressPointerY);
    const double value = minValue + range * (_pressTabY + travel) / height;
    // The lower bound is applied last: a span of 250 over 0 .. 200 makes the upper bound -50, and
    // the outer max still yields 0.
    const double clamped = std::max(minValue, std::min(maxValue - valueLength, value));
    if (clamped == valueTop)
        return;
    valueTop = clamped;
    update();
    if (onValueChanged)
        onValueChanged();
}

void ScrollBar::_onTabUp() {
    _dragging = false;
    _drawPictures();
}

void ScrollBar::dispose() {
    // The handlers hold a bare this, so they are dropped before the base disposes.
    _tab->onClipMouseDown = nullptr;
    _tab->onClipMouseMove = nullptr;
    _tab->onClipMouseUp = nullptr;
    Interface::dispose();
}

} // namespace vorel
