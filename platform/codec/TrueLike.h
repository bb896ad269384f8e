// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonValue>
#include <QVariant>

namespace vorel::platform {

// True-like: anything but absent, null, false, 0, not-a-number and the empty text. The text "0",
// an empty list, an empty record and a byte array (an object) are true-like.
bool isTrueLike(const QVariant& value);
bool isTrueLike(const QJsonValue& value);

} // namespace vorel::platform
