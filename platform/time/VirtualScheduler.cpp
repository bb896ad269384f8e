// SPDX-License-Identifier: MIT
#include "platform/time/VirtualScheduler.h"

#include <cmath>

namespace vorel::platform {

// Simulates time for timers and frame ticks without a real clock. advance() fixes a target instant
// and calls runNextDue() until nothing more is due by then. Each of those calls moves _now to one
// event and updates its bookkeeping before running it, so a callback sees its own instant and may
// add or cancel timers. Frame ticks are counted whether or not anyone listens.
VirtualScheduler::VirtualScheduler(QDateTime startDateTime) : _startDateTime(std::move(startDateTime)) {}

std::int64_t VirtualScheduler::now() const {
    return static_cast<std::int64_t>(std::floor(_now));
}

TimerId VirtualScheduler::setTimeout(double ms, std::function<void()> callback) {
    const TimerId id = _nextId++;
    _timers.emplace(id, Timer{_now + std::max(0.0, ms), 0, _nextSequence++, std::move(callback)});
    return id;
}

TimerId VirtualScheduler::setInterval(double ms, std::function<void()> callback) {
    const TimerId id = _nextId++;
    // A zero interval would never let time move on; one millisecond is the finest step.
    const double interval = std::max(1.0, ms);
    _timers.emplace(id, Timer{_now + interval, interval, _nextSequence++, std::move(callback)});
    return id;
}

TimerId VirtualScheduler::onFrame(std::function<void()> callback) {
    const TimerId id = _nextId++;
    _frameListeners.add(id, std::move(callback));
    return id;
}

void VirtualScheduler::cancel(TimerId id) {
    _timers.erase(id);
    _frameListeners.remove(id);
}

QDateTime VirtualScheduler::localDateTime() const {
    return _startDateTime.addMSecs(now());
}

double VirtualScheduler::nextFrameAt() const {
    // Multiplied from the tick count instead of summed, so rounding errors do not pile up over
    // many frames.
    return static_cast<double>(_framesRun + 1) * FRAME_INTERVAL;
}

// Runs at most one timer or one frame tick due by `until`, and returns false when there is none.
// The search starts afresh on each call because the previous callback may have changed the timers.
bool VirtualScheduler::runNextDue(double until) {
    auto earliest = _timers.end();
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        // Equal due times are settled by the lower sequence, the one scheduled first.
        if (earliest == _timers.end() || it->second.due < earliest->second.due ||
            (it->second.due == earliest->second.due && it->second.sequence < earliest->second.sequence))
            earliest = it;
    }
    const double frameAt = nextFrameAt();
    const bool timerDue = earliest != _timers.end() && earliest->second.due <= until;
    // Timers due at the same instant as a frame tick run before it.
    if (timerDue && earliest->second.due <= frameAt) {
        _now = std::max(_now, earliest->second.due);
        // Copied because the entry is erased below for a one-shot, and a repeating callback may
        // cancel itself.
        std::function<void()> callback = earliest->second.callback;
        if (earliest->second.interval > 0) {
            earliest->second.due += earliest->second.interval;
            // A new sequence queues the repeat behind timers already waiting for that instant. If
            // an interval of 10 and then a timeout of 20 are set at time 0, the timeout runs first
            // at 20.
            earliest->second.sequence = _nextSequence++;
        } else {
            _timers.erase(earliest);
        }
        callback();
        return true;
    }
    if (frameAt <= until) {
        _now = std::max(_now, frameAt);
        ++_framesRun;
        _frameListeners.tick();
        return true;
    }
    return false;
}

void VirtualScheduler::advance(double ms) {
    // A negative step counts as 0, which still runs whatever is due at the current instant, such
    // as a timeout of 0 ms.
    const double until = _now + std::max(0.0, ms);
    while (runNextDue(until)) {
    }
    // The last event may lie before the target, so the clock covers the rest here.
    _now = until;
}

void VirtualScheduler::advanceFrame() {
    advance(nextFrameAt() - _now);
}

void VirtualScheduler::advanceFrames(int frames) {
    for (int i = 0; i < frames; ++i)
        advanceFrame();
}

} // namespace vorel::platform
