// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

namespace vorel::platform {

// Whether text is a digest as this system writes one: exactly hexDigits lower-case hexadecimal
// digits (32 for MD5 signs, 64 for the SHA-256 names of peers and groups). Upper case is
// refused, so one digest never has two spellings.
bool isDigestText(QStringView text, qsizetype hexDigits);

} // namespace vorel::platform
