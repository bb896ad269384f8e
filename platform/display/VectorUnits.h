// SPDX-License-Identifier: MIT
#pragma once

namespace vorel::platform {

// The vector instructions the coverage rasterisers run on. Machines differ: the widest kind the
// processor offers is chosen when the program starts; every kind paints the same pixels, which the
// tests check by painting with each one available.
enum class VectorUnits { BASELINE, AVX2 };

VectorUnits vectorUnits();
bool vectorUnitsAvailable(VectorUnits units);
// For tests and benchmarks; ignored when the processor lacks those units.
void setVectorUnits(VectorUnits units);

} // namespace vorel::platform
