// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/FrameListeners.h"
#include "platform/time/Scheduler.h"

#include <QElapsedTimer>
#include <QObject>

#include <map>
#include <memory>

class QTimer;

namespace vorel::platform {

// Production scheduler on Qt's event loop. The frame timer runs only while somebody listens,
// so an idle application wakes up for nothing.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    std::int64_t now() const override;
    double preciseNow() const override;
    TimerId setTimeout(double ms, std::function<void()> callback) override;
    TimerId setInterval(double ms, std::function<void()> callback) override;
    TimerId onFrame(std::function<void()> callback) override;
    void cancel(TimerId id) override;
    QDateTime localDateTime() const override;

private:
    struct Timer {
        std::unique_ptr<QTimer> timer;
        double firstDue = 0;
        double interval = 0;
        std::uint64_t calls = 0;
        std::function<void()> callback;
    };

    void arm(TimerId id, Timer& timer);
    void fire(TimerId id);

    QElapsedTimer _clock;
    TimerId _nextId = 1;
    std::map<TimerId, Timer> _timers;
    FrameListeners _frameListeners;
    std::unique_ptr<QTimer> _frameTimer;
};

} // namespace vorel::platform
