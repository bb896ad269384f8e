// SPDX-License-Identifier: MIT
#include "ui/ScalingClip.h"

#include <algorithm>

namespace vorel {

// Remembers a clip's design size, then scales and centres it on update; clip is read at once, so
// it must not be null.
void ScalingClip::setScalingClip(const std::shared_ptr<Interface>& clip) {
    _clip = clip;
    _defaultClipRect = QRectF(clip->x(), clip->y(), clip->interfaceWidth, clip->interfaceHeight);
}

void ScalingClip::update() {
    Interface::update();
    const double w0 = _defaultClipRect.width();
    const double h0 = _defaultClipRect.height();
    if (!_clip || w0 <= 0 || h0 <= 0)
        return;
    const double w = interfaceWidth;
    const double h = interfaceHeight;
    // The smaller ratio fits both sides: 200 x 100 in 300 x 300 gives 1.5, placed at (0, 75).
    const double s = std::min(w / w0, h / h0);
    _clip->setScaleX(s);
    _clip->setScaleY(s);
    _clip->setPosition(w / 2 - (w0 / 2) * s, h / 2 - (h0 / 2) * s);
    _clip->update();
}

} // namespace vorel
