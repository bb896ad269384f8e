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

// Feeds all of bytes to an initialised stream and appends what it writes to output, ending with
// flush: Z_FINISH completes the stream, Z_SYNC_FLUSH leaves it on a byte boundary.
void compress(z_stream& stream, QByteArrayView bytes, int flush, QByteArray& output) {
    const qsizetype start = output.size();
    output.resize(start + static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))) +
                  16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + start);
    qsizetype inputLeft = bytes.size();
    for (;;) {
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
        const int status = ::deflate(&stream, inputLeft > 0 ? Z_NO_FLUSH : flush);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw ZlibError("deflate: compression failed");
        // A flush is complete once the stream has taken every byte and had room left over.
        if (status == Z_STREAM_END ||
            (flush != Z_FINISH && inputLeft == 0 && stream.avail_in == 0 && stream.avail_out > 0))
            break;
    }
    output.resize(reinterpret_cast<char*>(stream.next_out) - output.data());
}

// Ends the stream whichever way compress() leaves.
struct DeflateStream {
    z_stream stream{};
    ~DeflateStream() { deflateEnd(&stream); }
};

} // namespace

QByteArray deflate(QByteArrayView bytes, int level) {
    DeflateStream deflater;
    if (deflateInit(&deflater.stream, level) != Z_OK)
        throw ZlibError("deflate: cannot initialise");
    QByteArray output;
    compress(deflater.stream, bytes, Z_FINISH, output);
    return output;
}

QByteArray deflateRaw(QByteArrayView bytes, int level, QByteArrayView dictionary, bool last) {
    constexpr int RAW_WINDOW_BITS = -MAX_WBITS;
    constexpr int MEMORY_LEVEL = 8; // zlib's default
    DeflateStream deflater;
    if (deflateInit2(&deflater.stream, level, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZlibError("deflate: cannot initialise");
    constexpr qsizetype WINDOW = qsizetype(1) << MAX_WBITS;
    if (!dictionary.isEmpty()) {
        const QByteArrayView reach = dictionary.last(std::min(dictionary.size(), WINDOW));
        if (deflateSetDictionary(&deflater.stream, reinterpret_cast<const Bytef*>(reach.data()),
                                 static_cast<uInt>(reach.size())) != Z_OK)
            throw ZlibError("deflate: cannot set the dictionary");
    }
    QByteArray output;
    compress(deflater.stream, bytes, last ? Z_FINISH : Z_SYNC_FLUSH, output);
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
