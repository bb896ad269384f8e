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

// Compresses into bare deflate data, no header and no check, as one piece of a longer stream:
// back-references may reach into dictionary (the input just before these bytes, at most its last
// 32 KiB count), and the data ends on a byte boundary, either as the final piece (last) or with an
// empty stored block after which the next piece's data can follow directly.
QByteArray deflateRaw(QByteArrayView bytes, int level, QByteArrayView dictionary, bool last);

// Inflates one zlib stream. Throws ZlibError when the output would exceed maxOutput bytes, and on
// corrupt or truncated data; only the given bytes are ever read. Bytes after the end of the stream
// are ignored.
QByteArray inflate(QByteArrayView bytes, qsizetype maxOutput);

} // namespace vorel::platform
