// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <functional>
#include <map>

namespace vorel::platform {

// The frame-tick listeners of a scheduler. A listener may add or cancel listeners while a tick
// runs: one cancelled is not called any more, one added waits for the next tick.
class FrameListeners {
public:
    void add(TimerId id, std::function<void()> listener) { _listeners.emplace(id, std::move(listener)); }
    void remove(TimerId id) { _listeners.erase(id); }
    bool empty() const { return _listeners.empty(); }
    void tick();

private:
    std::map<TimerId, std::function<void()>> _listeners;
};

} // namespace vorel::platform
