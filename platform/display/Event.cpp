// SPDX-License-Identifier: MIT
#include "platform/display/Event.h"

namespace vorel::platform {

// The type is taken by value and moved; dispatch state keeps its defaults.
Event::Event(QString type, bool bubbles, bool cancelable)
    : _type(std::move(type)), _bubbles(bubbles), _cancelable(cancelable) {}

} // namespace vorel::platform
