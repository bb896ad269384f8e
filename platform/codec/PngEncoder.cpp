// SPDX-License-Identifier: MIT
#include "platform/codec/PngEncoder.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace vorel::platform {

namespace {

// UNPREMULTIPLY[a][c] = round(c * 255 / a): one lookup per channel instead of a division.
const std::array<std::array<quint8, 256>, 256>& unpremultiplyTable() {
    // Built once, on first use, and the initialisation of a local static is thread-safe. Row 0 and
    // entries with a channel above alpha stay 0, so a fully transparent pixel comes out as four
    // zeros.
    static const auto table = [] {
        std::array<std::array<quint8, 256>, 256> result{};
        // Adding alpha / 2 rounds to nearest: channel 1 at alpha 2 gives (255 + 1) / 2 = 128. As
        // channel never exceeds alpha, the result fits a byte.
        for (int alpha = 1; alpha < 256; ++alpha)
            for (int channel = 0; channel <= alpha; ++channel)
                result[alpha][channel] = static_cast<quint8>((channel * 255 + alpha / 2) / alpha);
        return result;
    }();
    return table;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// A PNG chunk is length, type, payload and CRC. The length counts the payload alone, while the CRC
// also covers the four type bytes, hence the + 4 below.
void appendChunk(QByteArray& out, const char type[4], const QByteArray& payload) {
    appendBigEndian(out, static_cast<quint32>(payload.size()));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(payload);
    // Taken only after the appends, which may move the buffer.
    const auto* crcStart = reinterpret_cast<const Bytef*>(out.constData() + typeAt);
    appendBigEndian(out, static_cast<quint32>(crc32(0, crcStart, static_cast<uInt>(payload.size() + 4))));
}

// Each scan line gets the Sub filter (each byte minus the one a pixel to the left): cheap, and flat
// areas become runs of zeros, which run-length deflate at level 1 packs faster and smaller than the
// default strategy on drawings.
void filterRow(const QRgb* pixels, int width, quint8* out) {
    const auto& table = unpremultiplyTable();
    std::array<quint8, 4> straight{};
    *out++ = 1; // filter type Sub
    // The first pixel has no left neighbour, and PNG counts the missing one as zero.
    quint8 previous[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
        const QRgb pixel = pixels[x];
        const quint8 alpha = static_cast<quint8>(qAlpha(pixel));
        // Opaque pixels are the same in both forms and skip the table. Either branch also reorders
        // ARGB into the RGBA order that PNG stores.
        if (alpha == 255) {
            straight = {static_cast<quint8>(qRed(pixel)), static_cast<quint8>(qGreen(pixel)),
                        static_cast<quint8>(qBlue(pixel)), 255};
        } else {
            const auto& row = table[alpha];
            straight = {row[qRed(pixel)], row[qGreen(pixel)], row[qBlue(pixel)], alpha};
        }
        for (int channel = 0; channel < 4; ++channel) {
            // The difference wraps modulo 256, and the reader's addition wraps back: 10 after 250
            // is stored as 16. previous keeps the unfiltered value, which is what the reader will
            // have rebuilt.
            out[channel] = static_cast<quint8>(straight[channel] - previous[channel]);
            previous[channel] = straight[channel];
        }
        out += 4;
    }
}

} // namespace

QByteArray PngEncoder::encode(const QImage& image) {
    if (image.isNull())
        return {};
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    // One filter byte, then four bytes per pixel.
    const qsizetype rowBytes = 1 + qsizetype(width) * 4;

    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE);
    QByteArray compressed;
    // Sized once for the worst case of all rows together, because the loop below never hands zlib
    // more room.
    compressed.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(rowBytes * height))));
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    std::vector<quint8> row(static_cast<size_t>(rowBytes));
    // One row buffer serves all rows: with output room left, deflate takes its whole input before
    // it returns. The last row also finishes the stream.
    for (int y = 0; y < height; ++y) {
        filterRow(reinterpret_cast<const QRgb*>(source.constScanLine(y)), width, row.data());
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(rowBytes);
        ::deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    }
    compressed.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);

    QByteArray header;
    appendBigEndian(header, static_cast<quint32>(width));
    appendBigEndian(header, static_cast<quint32>(height));
    // The explicit length keeps the zero bytes, at which a C string would end.
    header.append("\x08\x06\x00\x00\x00",
                  5); // 8 bits per channel, RGBA, deflate, adaptive filters, no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 64 covers the rest: 8 signature bytes, 12 for each of three chunks and 13 of header payload
    // make 57.
    png.reserve(compressed.size() + 64);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace vorel::platform
