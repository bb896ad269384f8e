// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

namespace vorel::platform {

class ZlibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compresses into a zlib stream (2-byte header, deflate data, Adler-32 check), the form of the
// drawing log files. level is zlib's 0 (store) to 9 (smallest); -1 is zlib's default.
QByteArray deflate(QByteArrayView bytes, int level = -1);

// Inflates one zlib stream. Throws ZlibError when the output would exceed maxOutput bytes, and on
// corrupt or truncated data; only the given bytes are ever read. Bytes after the end of the stream
// are ignored.
QByteArray inflate(QByteArrayView bytes, qsizetype maxOutput);

} // namespace vorel::platform
