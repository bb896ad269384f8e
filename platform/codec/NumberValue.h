// SPDX-License-Identifier: MIT
#pragma once

#include <QVariant>

#include <cstdint>

namespace vorel::platform {

// Whether a value holds a number of any integral or floating type. Stores, wire records and
// lists all hand numbers around as QVariant, and every type Qt can put there counts the same.
bool isNumber(const QVariant& value);

// A real number truncated toward zero and wrapped modulo 2^32 (NaN and infinities give 0): the
// rule by which stroke record digits and stored unsigned settings read any number as 32 bits.
std::uint32_t wrapToUint32(double value);

} // namespace vorel::platform
