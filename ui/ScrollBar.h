// SPDX-License-Identifier: MIT
#pragma once

#include "ui/InterfaceClip.h"

namespace vorel {

// A vertical scroll bar: a track over the whole bar and a tab that shows the visible span
// valueTop .. valueTop + valueLength of the range minValue .. maxValue. Dragging the tab moves
// the span; pressing the track beside the tab does nothing.
class ScrollBar : public Interface {
public:
    ScrollBar();

    double minValue = 0;
    double maxValue = 200;
    // The first visible value.
    double valueTop = 0;
    // The visible span.
    double valueLength = 50;

    // After a drag moved valueTop.
    std::function<void()> onValueChanged;

    const std::shared_ptr<InterfaceClip>& track() const { return _track; }
    const std::shared_ptr<InterfaceClip>& tab() const { return _tab; }

    void update() override;
    void dispose() override;

private:
    void _onTabDown();
    void _onTabMove();
    void _onTabUp();
    void _drawPictures();

    const std::shared_ptr<platform::Sprite> _trackPicture;
    const std::shared_ptr<platform::Sprite> _tabPicture;
    const std::shared_ptr<InterfaceClip> _track;
    const std::shared_ptr<InterfaceClip> _tab;
    bool _dragging = false;
    double _pressPointerY = 0;
    double _pressTabY = 0;
};

} // namespace vorel
