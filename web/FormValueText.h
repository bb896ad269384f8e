// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

namespace vorel {

// The text a form field value is sent as: a number by its shortest decimal text (1, not 1.0),
// anything else by its own text.
QString formValueText(const QVariant& value);

} // namespace vorel
