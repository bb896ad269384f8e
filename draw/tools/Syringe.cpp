// SPDX-License-Identifier: MIT
#include "draw/tools/Syringe.h"

#include "draw/Canvas.h"
#include "platform/display/PointerEvent.h"

namespace vorel {

Syringe::Syringe(Canvas& canvas) : Tool(canvas) {}

void Syringe::mouseDown() {
    Tool::mouseDown();
    _follow(platform::PointerEvent::MOVE, [this] { _pick(); });
    _follow(platform::PointerEvent::UP, [this] { _end(); });
    _pick();
}

void Syringe::_pick() {
    // The layer images are view-sized, so the pointer is looked up in view coordinates.
    const std::uint32_t color = _canvas.getColorFromPoint(_canvas.layer, _canvas.mousePosition());
    if (onGetColor)
        onGetColor(color);
}

void Syringe::_end() {
    _stopFollowing();
    isUsing = false;
}

} // namespace vorel
