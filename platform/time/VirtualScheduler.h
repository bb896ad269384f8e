// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/FrameListeners.h"
#include "platform/time/Scheduler.h"

#include <map>

namespace vorel::platform {

// Time stands still until advance() moves it; every timer and frame tick that falls due on the
// way runs in time order, at its own instant. Makes countdowns and press-holds exact in tests.
class VirtualScheduler final : public Scheduler {
public:
    static constexpr double FRAME_INTERVAL = 1000.0 / 60.0;

    explicit VirtualScheduler(QDateTime startDateTime = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));

    std::int64_t now() const override;
    TimerId setTimeout(double ms, std::function<void()> callback) override;
    TimerId setInterval(double ms, std::function<void()> callback) override;
    TimerId onFrame(std::function<void()> callback) override;
    void cancel(TimerId id) override;
    QDateTime localDateTime() const override;

    void advance(double ms);
    // Advances to the next frame tick and runs it (with every timer due before it).
    void advanceFrame();
    // Advances frame by frame; frames() is the number of ticks.
    void advanceFrames(int frames);
    double preciseNow() const override { return _now; }
    std::size_t pendingTimers() const { return _timers.size(); }

private:
    struct Timer {
        double due = 0;
        double interval = 0; // 0: one-shot
        std::uint64_t sequence = 0;
        std::function<void()> callback;
    };

    double nextFrameAt() const;
    bool runNextDue(double until);

    double _now = 0;
    std::uint64_t _nextId = 1;
    std::uint64_t _nextSequence = 0;
    std::uint64_t _framesRun = 0;
    std::map<TimerId, Timer> _timers;
    FrameListeners _frameListeners;
    QDateTime _startDateTime;
};

} // namespace vorel::platform
