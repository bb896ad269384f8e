// SPDX-License-Identifier: MIT
#include "ui/HandyTimer.h"

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {
// An interval of no length would fire again at the same instant forever.
constexpr double SHORTEST_INTERVAL = 1;
} // namespace

HandyTimer::~HandyTimer() {
    stop();
}

void HandyTimer::setInterval(double ms) {
    _period = ms;
    _mode = MODE_INTERVAL;
}

void HandyTimer::setTimeout(double ms) {
    _period = ms;
    _mode = MODE_TIMEOUT;
}

// Stopping first cancels a pending firing, so a restart never leaves two schedules running.
void HandyTimer::start() {
    stop();
    _startTime = static_cast<double>(platform::Scheduler::current().now());
    _running = true;
    _arm();
}

void HandyTimer::stop() {
    _running = false;
    if (_timer != 0)
        platform::Scheduler::current().cancel(_timer);
    _timer = 0;
}

double HandyTimer::getProgressTime() const {
    return static_cast<double>(platform::Scheduler::current().now()) - _startTime;
}

void HandyTimer::_arm() {
    // A timer whose mode was never set takes the second branch and acts as a one-shot.
    const double period =
        _mode == MODE_INTERVAL ? std::max(SHORTEST_INTERVAL, _period) : std::max(0.0, _period);
    const double elapsed = static_cast<double>(platform::Scheduler::current().now()) - _startTime;
    // Aims at the next multiple of the period. With a period of 100, a callback returning at 130
    // waits 70 and fires at 200; one returning at 250 waits 50 and fires at 300.
    const double delay = period > 0 ? period - std::fmod(elapsed, period) : 0;
    _timer = platform::Scheduler::current().setTimeout(delay, [this] { _fire(); });
}

void HandyTimer::_fire() {
    // Zeroed before the callback, so a nonzero id afterwards means that the callback restarted the
    // timer.
    _timer = 0;
    if (_mode != MODE_INTERVAL)
        _running = false;
    // A local copy, since no member may be read once the callback has destroyed the timer.
    const std::weak_ptr<bool> alive = _alive;
    if (onTimerComplete)
        onTimerComplete();
    // The callback may have destroyed, stopped or restarted the timer.
    if (alive.expired() || !_running || _timer != 0)
        return;
    _arm();
}

} // namespace vorel
