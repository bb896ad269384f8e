// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

// A repeating or one-shot timer that does not drift: the n-th firing of an interval timer is due
// at start + n * period however late the callbacks return, and periods that a callback overran
// are skipped rather than made up.
class HandyTimer {
public:
    static inline const QString MODE_INTERVAL = QStringLiteral("interval");
    static inline const QString MODE_TIMEOUT = QStringLiteral("timeout");

    HandyTimer() = default;
    ~HandyTimer();
    HandyTimer(const HandyTimer&) = delete;
    HandyTimer& operator=(const HandyTimer&) = delete;

    // Set the period and the mode; neither starts the timer.
    void setInterval(double ms);
    void setTimeout(double ms);
    // Starts (or restarts) from now.
    void start();
    void stop();
    void clearInterval() { stop(); }
    void clearTimeout() { stop(); }
    // Milliseconds since the last start.
    double getProgressTime() const;
    std::optional<QString> mode() const { return _mode; }

    std::function<void()> onTimerComplete;

private:
    void _arm();
    void _fire();

    std::optional<QString> _mode;
    double _period = 0;
    double _startTime = 0;
    bool _running = false;
    platform::TimerId _timer = 0;
    // Lets _fire notice that onTimerComplete destroyed the timer.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace vorel
