// SPDX-License-Identifier: MIT
#include "platform/time/Scheduler.h"

#include <stdexcept>
#include <utility>

namespace vorel::platform {

namespace {
// Holds the process-wide scheduler as a plain pointer without owning it. setCurrent() swaps it,
// null included; while it is null, current() throws and installed() returns null.
Scheduler* currentScheduler = nullptr;
}

Scheduler& Scheduler::current() {
    if (!currentScheduler)
        throw std::logic_error("no scheduler installed");
    return *currentScheduler;
}

Scheduler* Scheduler::installed() {
    return currentScheduler;
}

Scheduler* Scheduler::setCurrent(Scheduler* scheduler) {
    return std::exchange(currentScheduler, scheduler);
}

} // namespace vorel::platform
