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
    // Starts the task on a free thread of the pool and returns true, or returns false and leaves
    // the task undone when none is free.
    bool startIfFree(const std::function<void()>& task);
    // Returns once every task started so far has returned.
    void wait();

private:
    QSemaphore _finished;
    int _started = 0;
};

// Calls run(0) to run(count - 1), side by side on the pool and this thread, and returns once every
// call has returned. The runs must not depend on one another.
void runOnPool(std::size_t count, const std::function<void(std::size_t)>& run);

// Calls produce(0) to produce(count - 1) side by side on the pool and this thread, and consume(i)
// on this thread, in order, as soon as produce(i) has returned: a pipeline whose order is kept
// while the items are made in parallel. An item not yet started when it is due is produced on this
// thread, so the pipeline never waits on a busy pool. produce must not throw; when consume throws,
// the items not yet started are left, the started ones are waited for, and the exception goes on.
void produceInOrder(std::size_t count, const std::function<void(std::size_t)>& produce,
                    const std::function<void(std::size_t)>& consume);

// How many runs to cut items into: at least minimumRun items each, at most one per pool thread,
// and at least one.
std::size_t poolRunCount(std::size_t items, std::size_t minimumRun);

} // namespace vorel::platform
