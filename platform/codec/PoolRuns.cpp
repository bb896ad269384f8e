// SPDX-License-Identifier: MIT
#include "platform/codec/PoolRuns.h"

#include <QThreadPool>

#include <algorithm>

namespace vorel::platform {

void PoolTasks::start(const std::function<void()>& task) {
    if (QThreadPool::globalInstance()->tryStart([this, task] {
            task();
            _finished.release();
        }))
        ++_started;
    else
        task();
}

void PoolTasks::wait() {
    _finished.acquire(_started);
    _started = 0;
}

void runOnPool(std::size_t count, const std::function<void(std::size_t)>& run) {
    PoolTasks tasks;
    for (std::size_t index = 1; index < count; ++index)
        tasks.start([&run, index] { run(index); });
    if (count > 0)
        run(0);
    tasks.wait();
}

std::size_t poolRunCount(std::size_t items, std::size_t minimumRun) {
    const auto threads =
        static_cast<std::size_t>(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    return std::clamp<std::size_t>(items / minimumRun, 1, threads);
}

} // namespace vorel::platform
