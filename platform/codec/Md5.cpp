// SPDX-License-Identifier: MIT
#include "platform/codec/Md5.h"

#include <QCryptographicHash>

namespace vorel::platform {

// Hashes the whole array in one call; toHex yields only ASCII, so the Latin-1 conversion loses
// nothing.
QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace vorel::platform
