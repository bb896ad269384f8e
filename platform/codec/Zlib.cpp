// SPDX-License-Identifier: MIT
#include "platform/codec/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vorel::platform {

namespace {

// zlib counts in uInt; larger buffers are handed over in slices of this size.
constexpr qsizetype SLICE = std::numeric_limits<uInt>::max() / 2;

uInt sliceOf(qsizetype remaining) {
    return static_cast<uInt>(std::min(remaining, SLICE));
}

} // namespace

QByteArray deflate(QByteArrayView bytes, int level) {
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK)
        throw ZlibError("deflate: cannot initialise");
    QByteArray output;
    output.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    qsizetype inputLeft = bytes.size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = sliceOf(inputLeft);
            inputLeft -= stream.avail_in;
        }
        const qsizetype written = reinterpret_cast<char*>(stream.next_out) - output.data();
        if (written == output.size()) {
            output.resize(output.size() * 2 + 64);
            stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        }
        stream.avail_out = sliceOf(output.size() - written);
        status = ::deflate(&stream, inputLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw ZlibError("deflate: compression failed");
        }
    }
    output.resize(reinterpret_cast<char*>(stream.next_out) - output.data());
    deflateEnd(&stream);
    return output;
}

QByteArray inflate(QByteArrayView bytes, qsizetype maxOutput) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw ZlibError("inflate: cannot initialise");
    // Grow the output as the stream asks for it, never beyond the cap, so a small bomb cannot make
    // us reserve its claimed size up front.
    QByteArray output;
    output.resize(std::min<qsizetype>(std::max<qsizetype>(bytes.size() * 4, 4096), maxOutput));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    qsizetype inputLeft = bytes.size();
    qsizetype written = 0;
    const char* failure = nullptr;
    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = sliceOf(inputLeft);
            inputLeft -= stream.avail_in;
        }
        if (written == output.size()) {
            if (output.size() >= maxOutput) {
                // The stream may still be complete at exactly the cap; find out with one more byte.
                char probe;
                stream.next_out = reinterpret_cast<Bytef*>(&probe);
                stream.avail_out = 1;
                const int status = ::inflate(&stream, Z_NO_FLUSH);
                if (status == Z_STREAM_END && stream.avail_out == 1)
                    break;
                failure = "inflate: output exceeds the size limit";
                break;
            }
            output.resize(std::min(output.size() * 2, maxOutput));
        }
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = sliceOf(output.size() - written);
        const uInt before = stream.avail_out;
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        written += before - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
            status == Z_STREAM_ERROR) {
            failure = "inflate: corrupt data";
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0 && stream.avail_out > 0) {
            failure = "inflate: truncated data";
            break;
        }
    }
    inflateEnd(&stream);
    if (failure)
        throw ZlibError(failure);
    output.resize(written);
    return output;
}

} // namespace vorel::platform
