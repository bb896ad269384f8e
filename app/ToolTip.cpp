// SPDX-License-Identifier: MIT
#include "app/ToolTip.h"

#include "locale/Localizer.h"
#include "platform/display/DisplayObject.h"
#include "platform/display/PointerEvent.h"
#include "platform/host/HostServices.h"

namespace vorel {

// Turns pointer events on an element into delayed calls to the host's tooltip. Rolling over starts
// a timer through arm(); rolling out, pressing or destruction goes through hide(). _timer and
// _shown record how far it got, so hide() undoes just that stage.
ToolTip::ToolTip(const std::shared_ptr<platform::DisplayObject>& target, QString textKey)
    : _target(target), _textKey(std::move(textKey)) {
    _overListener = target->on(platform::PointerEvent::ROLL_OVER, [this](platform::Event&) { arm(); });
    _outListener = target->on(platform::PointerEvent::ROLL_OUT, [this](platform::Event&) { hide(); });
    _downListener = target->on(platform::PointerEvent::DOWN, [this](platform::Event&) { hide(); });
}

ToolTip::~ToolTip() {
    hide();
}

void ToolTip::arm() {
    hide();
    _timer = platform::Scheduler::current().setTimeout(DELAY_MS, [this] {
        // The timer has fired, so a later hide() must not cancel its id.
        _timer = 0;
        const std::shared_ptr<platform::DisplayObject> target = _target.lock();
        // During the wait the element may have been destroyed or taken off the stage; then _shown
        // stays false.
        if (!target || !target->stage())
            return;
        _shown = true;
        platform::HostServices::current().showToolTip(Localizer::from(_textKey), target->getBounds(nullptr));
    });
}

void ToolTip::hide() {
    if (_timer != 0)
        platform::Scheduler::current().cancel(std::exchange(_timer, 0));
    if (std::exchange(_shown, false))
        platform::HostServices::current().hideToolTip();
}

} // namespace vorel
