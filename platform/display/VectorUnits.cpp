// SPDX-License-Identifier: MIT
#include "platform/display/VectorUnits.h"

#include <atomic>

namespace vorel::platform {

namespace {

// Keeps one process-wide choice of vector units, which starts at the widest kind the processor
// supports and changes only to supported kinds.
VectorUnits widestAvailable() {
    return vectorUnitsAvailable(VectorUnits::AVX2) ? VectorUnits::AVX2 : VectorUnits::BASELINE;
}

std::atomic<VectorUnits>& current() {
    // Initialised on the first call, exactly once even when several threads race; later calls
    // return the same object.
    static std::atomic<VectorUnits> units(widestAvailable());
    return units;
}

} // namespace

VectorUnits vectorUnits() {
    return current().load(std::memory_order_relaxed);
}

bool vectorUnitsAvailable(VectorUnits units) {
    switch (units) {
    case VectorUnits::AVX2:
        return __builtin_cpu_supports("avx2");
    case VectorUnits::BASELINE:
        break;
    }
    return true;
}

void setVectorUnits(VectorUnits units) {
    if (vectorUnitsAvailable(units))
        current().store(units, std::memory_order_relaxed);
}

} // namespace vorel::platform
