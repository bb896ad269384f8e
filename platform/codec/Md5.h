// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace vorel::platform {

// MD5 digest of the bytes as 32 lower-case hexadecimal digits, two per byte, high nibble first.
QString md5Hex(const QByteArray& bytes);

} // namespace vorel::platform
