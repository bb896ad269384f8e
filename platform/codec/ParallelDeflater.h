// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

class QSemaphore;
class QThreadPool;

namespace vorel::platform {

// Writes one zlib stream, as deflate() does, while the bytes are still coming, and spreads the
// work over Qt's global thread pool: the input is cut into blocks, each compressed on its own with
// the 32 KiB before it as dictionary and ending on a byte boundary, and the pieces are joined behind
// one header with the check of the whole input. Any inflater reads the result as an ordinary
// stream. Its bytes differ from deflate()'s but its size hardly does: each block adds a 5-byte
// boundary marker, and no match runs across a block's end.
//
// Used from one thread; the pool's threads only ever see their own block. Blocks the pool has not
// started by finish() are compressed by the caller, so a busy pool slows the work without blocking
// it.
class ParallelDeflater {
public:
    static constexpr qsizetype DEFAULT_BLOCK_SIZE = qsizetype(1) << 20;

    // level as for deflate().
    explicit ParallelDeflater(int level = -1, qsizetype blockSize = DEFAULT_BLOCK_SIZE);
    // Waits for the blocks still being compressed; the output is dropped.
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    // Appends input; every block it fills starts compressing.
    void write(QByteArrayView bytes);
    // Compresses the rest, waits for every block and returns the whole stream, after prefix (the
    // start of a file, which then needs no copy of its own). Throws ZlibError when a block cannot
    // be compressed. Nothing can be written afterwards.
    QByteArray finish(QByteArrayView prefix = {});

private:
    class Block;

    void startBlock(bool last);
    void settle(bool compressWaiting);

    const int _level;
    const qsizetype _blockSize;
    QThreadPool* _pool;
    std::unique_ptr<QSemaphore> _done;
    std::vector<std::unique_ptr<Block>> _blocks;
    // Blocks handed to the pool and not yet accounted for by settle().
    int _running = 0;
    QByteArray _pending;
    // The last 32 KiB of input before _pending: the dictionary of the next block.
    QByteArray _history;
    bool _finished = false;
};

} // namespace vorel::platform
