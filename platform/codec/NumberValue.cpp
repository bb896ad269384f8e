// SPDX-License-Identifier: MIT
#include "platform/codec/NumberValue.h"

#include <cmath>

namespace vorel::platform {

// Recognises numeric variants by type id and folds real numbers into 32 bits. Bool is not in the
// list, so true is no number here.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::uint32_t wrapToUint32(double value) {
    if (!std::isfinite(value))
        return 0;
    constexpr double WRAP = 4294967296.0;
    double wrapped = std::fmod(std::trunc(value), WRAP);
    // fmod keeps the sign of its first argument: -1 stays -1 and becomes 4294967295 here, since
    // casting a negative double to unsigned is undefined.
    if (wrapped < 0)
        wrapped += WRAP;
    return static_cast<std::uint32_t>(wrapped);
}

} // namespace vorel::platform
