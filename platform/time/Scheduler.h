// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>

namespace vorel::platform {

using TimerId = std::uint64_t;

// The one source of time for the whole application. Everything runs on the UI thread, so
// callbacks are invoked one after another and never concurrently. A cancelled id is never
// invoked again, even when it is cancelled from inside another callback of the same instant.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Milliseconds since the application started; monotonic.
    virtual std::int64_t now() const = 0;
    // The same clock with its fraction of a millisecond, for measurements finer than now().
    virtual double preciseNow() const = 0;
    // Fractional delays are honoured (the log replay ticks every 16.6 ms); repeating timers do
    // not drift: the n-th call is due at start + n * interval.
    virtual TimerId setTimeout(double ms, std::function<void()> callback) = 0;
    virtual TimerId setInterval(double ms, std::function<void()> callback) = 0;
    // Called about 60 times a second while registered; cancel() with the id stops it.
    virtual TimerId onFrame(std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;
    virtual QDateTime localDateTime() const = 0;

    // The process-wide scheduler. The application installs a QtScheduler, tests a
    // VirtualScheduler; the instance must outlive everything that uses it.
    static Scheduler& current();
    // The installed scheduler, or none: for code that also runs where nothing keeps time.
    static Scheduler* installed();
    // Returns the scheduler it replaces, so a test can put it back.
    static Scheduler* setCurrent(Scheduler* scheduler);
};

} // namespace vorel::platform
