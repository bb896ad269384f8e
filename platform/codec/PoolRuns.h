// SPDX-License-Identifier: MIT
#pragma once

#include <QSemaphore>

#include <cstddef>
#include <functional>

namespace vorel::platform {

// Work handed to Qt's global pool and waited for together. Work that finds no free thread is done
// at once on the calling thread, so waiting never depends on a busy pool.
class PoolTasks {
public:
    PoolTasks() = default;
    PoolTasks(const PoolTasks&) = delete;
    PoolTasks& operator=(const PoolTasks&) = delete;
    // What the tasks refer to must outlive them, also when the caller leaves by an exception.
    ~PoolTasks() { wait(); }

    void start(const std::function<void()>& task);
    // Returns once every task started so far has returned.
    void wait();

private:
    QSemaphore _finished;
    int _started = 0;
};

// Calls run(0) to run(count - 1), side by side on the pool and this thread, and returns once every
// call has returned. The runs must not depend on one another.
void runOnPool(std::size_t count, const std::function<void(std::size_t)>& run);

// How many runs to cut items into: at least minimumRun items each, at most one per pool thread,
// and at least one.
std::size_t poolRunCount(std::size_t items, std::size_t minimumRun);

} // namespace vorel::platform
