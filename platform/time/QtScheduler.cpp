// SPDX-License-Identifier: MIT
#include "platform/time/QtScheduler.h"

#include <QTimer>

#include <cmath>

namespace vorel::platform {

namespace {
// Runs timeouts, repeating timers and frame callbacks on Qt's event loop. A timeout or interval
// has its own single-shot QTimer, which arm() starts and whose signal leads to fire(); that
// re-arms a repeating timer or drops a one-shot, then runs the callback. Frame listeners share one
// QTimer instead. All ids come from one counter, so cancel() can look an id up in both places
// without mistaking one kind for the other.
constexpr int FRAME_INTERVAL_MS = 16;
}

QtScheduler::QtScheduler() : _frameTimer(std::make_unique<QTimer>()) {
    _clock.start();
    _frameTimer->setTimerType(Qt::PreciseTimer);
    _frameTimer->setInterval(FRAME_INTERVAL_MS);
    QObject::connect(_frameTimer.get(), &QTimer::timeout, [this] { _frameListeners.tick(); });
}

QtScheduler::~QtScheduler() = default;

std::int64_t QtScheduler::now() const {
    return _clock.elapsed();
}

double QtScheduler::preciseNow() const {
    return static_cast<double>(_clock.nsecsElapsed()) / 1e6;
}

QDateTime QtScheduler::localDateTime() const {
    return QDateTime::currentDateTime();
}

TimerId QtScheduler::setTimeout(double ms, std::function<void()> callback) {
    const TimerId id = _nextId++;
    Timer& timer = _timers[id];
    timer.firstDue = preciseNow() + std::max(0.0, ms);
    timer.callback = std::move(callback);
    arm(id, timer);
    return id;
}

TimerId QtScheduler::setInterval(double ms, std::function<void()> callback) {
    const TimerId id = _nextId++;
    Timer& timer = _timers[id];
    // At least 1 ms, since fire() takes an interval of 0 to mean a one-shot.
    timer.interval = std::max(1.0, ms);
    timer.firstDue = preciseNow() + timer.interval;
    timer.callback = std::move(callback);
    arm(id, timer);
    return id;
}

void QtScheduler::arm(TimerId id, Timer& timer) {
    if (!timer.timer) {
        timer.timer = std::make_unique<QTimer>();
        timer.timer->setSingleShot(true);
        timer.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.timer.get(), &QTimer::timeout, [this, id] { fire(id); });
    }
    // Each call is scheduled against the first due time, so a repeating timer never drifts.
    const double due = timer.firstDue + static_cast<double>(timer.calls) * timer.interval;
    // Rounded up so that the wait does not end short of the due time: 16.2 ms left becomes 17. An
    // overdue call waits 0 ms, so late calls catch up one by one.
    timer.timer->start(static_cast<int>(std::max(0.0, std::ceil(due - preciseNow()))));
}

void QtScheduler::fire(TimerId id) {
    auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    // A copy, because the entry may be erased before the callback returns: below for a one-shot,
    // or by a callback that cancels its own id.
    std::function<void()> callback = it->second.callback;
    if (it->second.interval > 0) {
        // With an interval of 16.6 ms, calls becomes 1 after the first call, so the next is due at
        // start + 33.2. Re-arming comes before the callback so that a cancel() inside it stops the
        // new wait too.
        ++it->second.calls;
        arm(id, it->second);
    } else {
        // Deleting the QTimer from inside its own timeout signal is not allowed.
        it->second.timer.release()->deleteLater();
        _timers.erase(it);
    }
    callback();
}

TimerId QtScheduler::onFrame(std::function<void()> callback) {
    const TimerId id = _nextId++;
    _frameListeners.add(id, std::move(callback));
    if (!_frameTimer->isActive())
        _frameTimer->start();
    return id;
}

void QtScheduler::cancel(TimerId id) {
    if (auto it = _timers.find(id); it != _timers.end()) {
        it->second.timer->stop();
        // Deferred deletion, because an interval's callback may cancel its own id while this
        // QTimer is still emitting its signal.
        it->second.timer.release()->deleteLater();
        _timers.erase(it);
    }
    _frameListeners.remove(id);
    if (_frameListeners.empty())
        _frameTimer->stop();
}

} // namespace vorel::platform
