// SPDX-License-Identifier: MIT
#include "platform/codec/Zlib.h"

#include <gtest/gtest.h>

#include <random>

using namespace vorel::platform;

namespace {

QByteArray randomBytes(qsizetype size) {
    // The fixed seed makes the bytes repeatable. Random data hardly compresses, which exercises
    // the case where the output is about as long as the input.
    std::mt19937 random(3);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace

TEST(Zlib, RoundTrips) {
    const QByteArray inputs[] = {QByteArray(), QByteArray("a"), QByteArray(200000, 'x'), randomBytes(300000),
                                 QByteArray("000205S#&mE01k0bze0m,").repeated(5000)};
    for (const auto& input : inputs) {
        const QByteArray compressed = deflate(input);
        ASSERT_GE(compressed.size(), 6); // header and check even for nothing
        // The first byte of a zlib stream, here naming the deflate method with a 32 KiB window.
        EXPECT_EQ(compressed[0], '\x78');
        // A cap equal to the real size must be enough, including a cap of 0 for the empty input.
        EXPECT_EQ(inflate(compressed, input.size()), input) << input.size();
        // Bytes after the end of the stream are ignored, and a cap above the real size does not
        // lengthen the result.
        EXPECT_EQ(inflate(compressed + "trailing", input.size() + 10), input);
    }
    EXPECT_EQ(inflate(deflate(QByteArray("abc"), 0), 3), "abc");
}

TEST(Zlib, StopsAtTheSizeCap) {
    // Deflate shrinks a run of zeros by roughly a thousand to one, so 50 MiB fit into some 50 KiB.
    const QByteArray zeros(50 * 1024 * 1024, '\0');
    const QByteArray bomb = deflate(zeros, 9);
    EXPECT_LT(bomb.size(), 100 * 1024);
    EXPECT_THROW(inflate(bomb, 1024 * 1024), ZlibError);
    // One byte too few must already throw, whereas the exact size below succeeds.
    EXPECT_THROW(inflate(bomb, zeros.size() - 1), ZlibError);
    EXPECT_EQ(inflate(bomb, zeros.size()).size(), zeros.size());
}

TEST(Zlib, RejectsCorruptAndTruncatedData) {
    const QByteArray input = randomBytes(5000) + QByteArray(5000, 'y');
    const QByteArray compressed = deflate(input);
    // Starts at length 0, so empty input is an error too and not an empty result.
    for (qsizetype length = 0; length < compressed.size(); length += 7)
        EXPECT_THROW(inflate(compressed.left(length), input.size()), ZlibError) << length;
    // Loses only the last byte of the closing checksum. The data is complete, but the stream still
    // has to be refused.
    EXPECT_THROW(inflate(compressed.left(compressed.size() - 1), input.size()), ZlibError);

    QByteArray damaged = compressed;
    // XOR with a non-zero value is sure to change the byte. The doubled cap leaves room in case
    // the damage makes the output longer.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    EXPECT_THROW(inflate(damaged, input.size() * 2), ZlibError);
    EXPECT_THROW(inflate("not zlib at all", 100), ZlibError);
}
