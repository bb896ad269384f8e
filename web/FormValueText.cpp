// SPDX-License-Identifier: MIT
#include "web/FormValueText.h"

#include "platform/codec/NumberText.h"

namespace vorel {

QString formValueText(const QVariant& value) {
    // Integers already have the plain form; a double would otherwise keep needless digits.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return platform::shortestNumberText(value.toDouble());
    return value.toString();
}

} // namespace vorel
