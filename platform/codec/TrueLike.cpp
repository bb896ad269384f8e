// SPDX-License-Identifier: MIT
#include "platform/codec/TrueLike.h"

#include "platform/codec/NumberValue.h"

#include <cmath>

namespace vorel::platform {

// Judges a value by its type, in one version for variants and one for JSON values, to which a
// wrapped JSON value is passed on. Numeric variants are tested before the type switch, so one rule
// covers all their types.
bool isTrueLike(const QVariant& value) {
    if (!value.isValid())
        return false;
    if (isNumber(value)) {
        const double number = value.toDouble();
        return number != 0 && !std::isnan(number);
    }
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return false;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QJsonValue:
        return isTrueLike(value.toJsonValue());
    default:
        return true;
    }
}

bool isTrueLike(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // NaN is unequal to 0 and would pass the first test alone.
        return number != 0 && !std::isnan(number);
    }
    case QJsonValue::String:
        return !value.toString().isEmpty();
    // Only arrays and objects are left here, and they count even when empty.
    default:
        return true;
    }
}

} // namespace vorel::platform
