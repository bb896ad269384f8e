// SPDX-License-Identifier: MIT
#include "draw/NetCanvas.h"

#include <algorithm>
#include <cmath>

namespace vorel {

// Forwards room events to optional callbacks and runs a countdown on a chain of single timeouts.
// _setTimerCount() stores the starting value and time, then _tick() reports the remaining seconds
// and schedules itself again until disconnect() cancels the pending timeout.
NetCanvas::NetCanvas() = default;

NetCanvas::~NetCanvas() {
    // A virtual call in a destructor runs this class's own version, which cancels the timeout that
    // captures this.
    disconnect();
}

void NetCanvas::undo() {}

void NetCanvas::fullUndo() {}

void NetCanvas::sendChat(const QString&) {}

void NetCanvas::disconnect() {
    if (_timeoutID != 0)
        platform::Scheduler::current().cancel(_timeoutID);
    _timeoutID = 0;
}

void NetCanvas::_setUserCount(int count) {
    if (onUserCountUpdated)
        onUserCountUpdated(count);
}

void NetCanvas::_onLoginSuccess() {
    if (onLoginSuccess)
        onLoginSuccess();
}

void NetCanvas::_onLoginFailed() {
    if (onLoginFailed)
        onLoginFailed();
}

void NetCanvas::_onConnectClosed() {
    if (onConnectClosed)
        onConnectClosed();
}

void NetCanvas::_onChatReceive(const QString& name, const QString& message, quint32 color) {
    if (onChatReceive)
        onChatReceive(name, message, color);
}

void NetCanvas::_onSystemMessage(const QString& message) {
    if (onSystemMessage)
        onSystemMessage(message);
}

void NetCanvas::_setTimerCount(int count) {
    disconnect();
    _lastUpdatedTime = platform::Scheduler::current().now();
    _lastUpdateValue = static_cast<std::int64_t>(count) * 1000;
    _tick();
}

// Computed from the clock rather than by counting ticks, so late ticks do not add up: 5000 ms set
// at time 100 leaves 3800 at time 1300, shown as 4.
std::int64_t NetCanvas::_getNextTimeOver() const {
    return _lastUpdateValue - (platform::Scheduler::current().now() - _lastUpdatedTime);
}

void NetCanvas::_tick() {
    std::int64_t next = _getNextTimeOver();
    if (onTimerCountUpdated) {
        // Whole seconds remaining, rounded up (4001 ms shows 5), never below 0.
        const int shown = next <= 0 ? 0 : static_cast<int>((next + 999) / 1000);
        if (shown != _lastDispatchedTime)
            onTimerCountUpdated(shown);
        // Starts at 0, so a first countdown set to 0 reports nothing.
        _lastDispatchedTime = shown;
    }
    // The next tick falls just after the remaining time crosses the next whole second.
    if (next <= 0)
        next += ((-next) / 1000 + 1) * 1000;
    // With 3999 ms left the wait is 999 ms. On an exact second the remainder is 0 and the wait
    // becomes 1 ms. After expiry the ticks go on, but the shown 0 is not reported again.
    _timeoutID = platform::Scheduler::current().setTimeout(
        static_cast<double>(std::max<std::int64_t>(1, next % 1000)), [this] {
            _timeoutID = 0;
            _tick();
        });
}

} // namespace vorel
