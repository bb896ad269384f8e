// SPDX-License-Identifier: MIT
#include "platform/codec/PoolRuns.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <vector>

namespace vorel::platform {

// Shares work between Qt's global pool and the calling thread, which does itself what finds no
// free thread. Each pool task releases a semaphore when done, and wait() acquires as many releases
// as tasks were started. The two run functions build on this and rely on the waiting destructor to
// keep captured locals alive until the tasks return.
void PoolTasks::start(const std::function<void()>& task) {
    if (!startIfFree(task))
        task();
}

bool PoolTasks::startIfFree(const std::function<void()>& task) {
    if (!QThreadPool::globalInstance()->tryStart([this, task] {
            task();
            _finished.release();
        }))
        return false;
    ++_started;
    return true;
}

void PoolTasks::wait() {
    _finished.acquire(_started);
    // Without the reset, the destructor's wait would ask for the same releases again and hang.
    _started = 0;
}

void runOnPool(std::size_t count, const std::function<void(std::size_t)>& run) {
    PoolTasks tasks;
    // Index 0 is kept for the calling thread. Each task copies its index, as the loop variable
    // moves on.
    for (std::size_t index = 1; index < count; ++index)
        tasks.start([&run, index] { run(index); });
    if (count > 0)
        run(0);
    tasks.wait();
}

void produceInOrder(std::size_t count, const std::function<void(std::size_t)>& produce,
                    const std::function<void(std::size_t)>& consume) {
    // Items are claimed in order from one counter, by the pool's threads and by this thread when
    // it would otherwise wait.
    std::atomic<std::size_t> next = 0;
    std::vector<std::atomic<bool>> produced(count);
    const auto claimAndProduce = [&] {
        // Threads that find nothing left still add one, so the counter may pass count.
        const std::size_t item = next.fetch_add(1);
        if (item >= count)
            return false;
        produce(item);
        // Pairs with the acquire load below, so consume sees all that produce wrote.
        produced[item].store(true, std::memory_order_release);
        produced[item].notify_all();
        return true;
    };
    // Declared after the counter, the flags and the lambda, so it is destroyed first and waits
    // while they still exist.
    PoolTasks helpers;
    const auto threads =
        static_cast<std::size_t>(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    for (std::size_t helper = 1; helper < std::min(threads, count); ++helper)
        if (!helpers.startIfFree([&] {
                while (claimAndProduce()) {
                }
            }))
            break;
    try {
        for (std::size_t item = 0; item < count; ++item) {
            // While the due item is being made elsewhere, this thread makes later ones and sleeps
            // only when none is left to claim.
            while (!produced[item].load(std::memory_order_acquire))
                if (!claimAndProduce())
                    produced[item].wait(false, std::memory_order_acquire);
            consume(item);
        }
    } catch (...) {
        // Makes the helpers' next claim fail, so the wait during unwinding covers only items
        // already begun.
        next = count;
        throw;
    }
}

std::size_t poolRunCount(std::size_t items, std::size_t minimumRun) {
    const auto threads =
        static_cast<std::size_t>(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    // 10 items with a minimum of 4 make 2 runs; 3 items give 0, raised to 1. minimumRun must not
    // be 0.
    return std::clamp<std::size_t>(items / minimumRun, 1, threads);
}

} // namespace vorel::platform
