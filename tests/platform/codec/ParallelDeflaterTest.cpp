// SPDX-License-Identifier: MIT
#include "platform/codec/ParallelDeflater.h"
#include "platform/codec/Zlib.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

using namespace vorel::platform;

namespace {

// Checks that ParallelDeflater, which cuts its input into blocks, still yields a single zlib
// stream. Inputs come from seeded generators, so a failing case can be repeated. They are fed
// through write in pieces and closed with finish, and the result is inflated both by zlib's
// uncompress and by the platform's own inflate. Further tests cover matches across block starts,
// calls after finish and destruction without it.
QByteArray randomBytes(qsizetype size, unsigned seed = 5) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Stroke-like text: short repeated tokens with random numbers, so matches run across any cut.
QByteArray recordText(qsizetype size) {
    std::mt19937 random(9);
    QByteArray text;
    while (text.size() < size)
        text += "000205S#&" + QByteArray::number(random() % 5000) + ",u0b" +
                QByteArray::number(random() % 90) + ",";
    return text.left(size);
}

QByteArray parallelDeflate(QByteArrayView input, int level, qsizetype blockSize, qsizetype writeSize) {
    // The write size is independent of the block size, so pieces may end anywhere inside a block.
    // Empty input makes no write at all, and finish alone must still give a valid stream.
    ParallelDeflater deflater(level, blockSize);
    for (qsizetype at = 0; at < input.size(); at += writeSize)
        deflater.write(input.sliced(at, std::min(writeSize, input.size() - at)));
    return deflater.finish();
}

// zlib's own one-shot inflater, so nothing of ours judges our stream.
QByteArray plainUncompress(const QByteArray& stream, qsizetype size) {
    // The spare byte lets a stream that is one byte too long show up as a wrong size, and keeps
    // the buffer from being empty when the expected size is 0.
    QByteArray output(size + 1, '\0');
    uLongf length = static_cast<uLongf>(output.size());
    const int status =
        uncompress(reinterpret_cast<Bytef*>(output.data()), &length,
                   reinterpret_cast<const Bytef*>(stream.constData()), static_cast<uLong>(stream.size()));
    EXPECT_EQ(status, Z_OK);
    output.resize(static_cast<qsizetype>(length));
    return output;
}

} // namespace

TEST(ParallelDeflater, WritesOneStreamThatPlainZlibInflatesToTheInput) {
    // 4 << 16 fills four blocks exactly and leaves no partial one for finish. With blocks of 1'000
    // bytes, deflate's 32 KiB window spans more than thirty of them.
    const struct {
        const char* name;
        QByteArray input;
        int level;
        qsizetype blockSize;
        qsizetype writeSize;
    } cases[] = {
        {"nothing", QByteArray(), 1, 1 << 16, 1},
        {"one byte", QByteArray("a"), -1, 1 << 16, 1},
        {"one block of records", recordText(50'000), 1, 1 << 16, 7'000},
        {"records over many blocks", recordText(600'000), 1, 1 << 16, 100'000},
        {"exact multiple of the block", recordText(4 << 16), 6, 1 << 16, 1 << 16},
        {"blocks smaller than the window", recordText(100'000), 1, 1'000, 333},
        {"random bytes", randomBytes(300'000), 9, 50'000, 300'000},
        {"stored", recordText(200'000), 0, 30'000, 4'096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray parallel = parallelDeflate(c.input, c.level, c.blockSize, c.writeSize);
        const QByteArray serial = deflate(c.input, c.level);
        EXPECT_EQ(plainUncompress(parallel, c.input.size()), c.input);
        EXPECT_EQ(inflate(parallel, c.input.size()), c.input);
        // The same header and the same check as zlib writes for the whole input at once.
        EXPECT_EQ(parallel.first(2), serial.first(2));
        // The last four bytes are the Adler-32 of the uncompressed input, so they must not depend
        // on where the blocks were cut.
        EXPECT_EQ(parallel.last(4), serial.last(4));
    }
}

TEST(ParallelDeflater, BlocksReachBackIntoThePreviousInput) {
    // Four copies of incompressible bytes over sixteen blocks: only back-references across several
    // block starts can make the copies small.
    const QByteArray chunk = randomBytes(20'000);
    const QByteArray input = chunk.repeated(4);
    // Blocks are 5'000 bytes, so each copy lies four blocks behind the next, and 20'000 bytes back
    // is still within the window.
    const QByteArray parallel = parallelDeflate(input, 1, chunk.size() / 4, input.size());
    EXPECT_EQ(plainUncompress(parallel, input.size()), input);
    // At most 24'000 bytes for an input of 80'000: one copy at full size and little more.
    EXPECT_LT(parallel.size(), chunk.size() * 12 / 10);
    EXPECT_LT(parallel.size(), deflate(input, 1).size() + 100);
}

TEST(ParallelDeflater, RefusesBadLevelsAndUseAfterFinish) {
    // The cases above use levels from -1 to 9; these two lie just outside.
    EXPECT_THROW(ParallelDeflater(10), ZlibError);
    EXPECT_THROW(ParallelDeflater(-2), ZlibError);

    ParallelDeflater deflater(1, 1'000);
    deflater.write(recordText(10'000));
    deflater.finish();
    // finish ends the stream for good, so both a later write and a second finish throw.
    EXPECT_THROW(deflater.write("more"), ZlibError);
    EXPECT_THROW(deflater.finish(), ZlibError);
}

TEST(ParallelDeflater, DroppedMidwayWaitsForItsBlocks) {
    // Blocks still queued or running when the writer goes away must not outlive their input.
    for (int round = 0; round < 20; ++round) {
        // Ten blocks at the slowest level, dropped without finish. The input is a temporary that
        // is gone once write returns, and repeated rounds vary the timing.
        ParallelDeflater deflater(9, 20'000);
        deflater.write(randomBytes(200'000, static_cast<unsigned>(round)));
    }
    ParallelDeflater after(1);
    after.write("still works");
    // A new deflater must still work after the dropped ones. The 100 is more than the text needs,
    // so inflate takes it as room and not as an exact size.
    EXPECT_EQ(inflate(after.finish(), 100), "still works");
}
