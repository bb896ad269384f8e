// SPDX-License-Identifier: MIT
#include "platform/codec/ParallelDeflater.h"

#include "platform/codec/Zlib.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <zlib.h>

#include <string>

namespace vorel::platform {

namespace {

// Compresses input in blocks on the pool and joins the pieces, in input order, into one zlib
// stream. write() collects bytes in _pending and hands over each full block; finish() compresses
// the remainder itself, takes back blocks the pool has not begun, waits for the others and
// assembles the result. A block run by the pool releases the shared semaphore once, and _running
// says how many releases are still to be collected. A block's results may be read only after that
// settling.
constexpr qsizetype WINDOW = qsizetype(1) << MAX_WBITS;

// The header zlib itself writes for a 32 KiB window: its compression-level hint follows the
// level, and the check bits make the two bytes a multiple of 31.
QByteArray headerFor(int level) {
    // Level 1 gives hint 0 and 0x7800, which leaves 30 modulo 31, so 1 is added: 78 01. The
    // default level counts as 6 and gives 78 9C.
    const int effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    const int hint = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    const int method = Z_DEFLATED | (MAX_WBITS - 8) << 4;
    int flags = hint << 6;
    flags += 31 - (method << 8 | flags) % 31;
    const char header[2] = {static_cast<char>(method), static_cast<char>(flags)};
    return QByteArray(header, 2);
}

} // namespace

class ParallelDeflater::Block : public QRunnable {
public:
    Block(QByteArray input, QByteArray dictionary, int level, bool last, QSemaphore& done)
        : _input(std::move(input)), _dictionary(std::move(dictionary)), _level(level), _last(last),
          _done(done) {
        // _blocks owns the object and reads its output later, so the pool must not delete it after
        // run().
        setAutoDelete(false);
    }

    // On a pool thread: compresses, then reports.
    void run() override {
        compress();
        // Comes last, because once it is acquired the owner may read or destroy this block.
        _done.release();
    }

    // An exception must not leave a pool thread; it is kept for finish() to throw.
    void compress() {
        try {
            output = deflateRaw(_input, _level, _dictionary, _last);
            output.squeeze(); // sized for the worst case until now, and held until finish()
            // The check covers the uncompressed bytes, so it is taken before the input is dropped
            // below.
            check = adler32_z(1, reinterpret_cast<const Bytef*>(_input.constData()),
                              static_cast<z_size_t>(_input.size()));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Kept because adler32_combine needs the length after the input itself has been freed.
        inputSize = _input.size();
        _input = QByteArray();
        _dictionary = QByteArray();
    }

    QByteArray output;
    uLong check = 1;
    qsizetype inputSize = 0;
    std::string failure;

private:
    QByteArray _input;
    QByteArray _dictionary;
    const int _level;
    const bool _last;
    QSemaphore& _done;
};

ParallelDeflater::ParallelDeflater(int level, qsizetype blockSize)
    : _level(level), _blockSize(std::max<qsizetype>(blockSize, 1)), _pool(QThreadPool::globalInstance()),
      _done(std::make_unique<QSemaphore>()) {
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        throw ZlibError("deflate: cannot initialise");
    _pending.reserve(_blockSize);
}

ParallelDeflater::~ParallelDeflater() {
    // Queued and running blocks point into _blocks and _done, so none may be left with the pool
    // when the members go.
    settle(false);
}

void ParallelDeflater::write(QByteArrayView bytes) {
    if (_finished)
        throw ZlibError("deflate: the stream is already finished");
    while (!bytes.isEmpty()) {
        // At least 1, since _pending is below _blockSize on entry and the block size is at least
        // 1; the loop therefore always advances.
        const qsizetype take = std::min(bytes.size(), _blockSize - _pending.size());
        _pending.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (_pending.size() == _blockSize)
            startBlock(false);
    }
}

void ParallelDeflater::startBlock(bool last) {
    QByteArray input = std::exchange(_pending, QByteArray());
    QByteArray dictionary = _history;
    // The dictionary was copied first, so it holds only what precedes this block. A short block
    // keeps part of the old history: 10 KiB after a full window leaves 22 KiB of it.
    _history = input.size() >= WINDOW ? input.right(WINDOW) : (_history + input).right(WINDOW);
    auto& block = _blocks.emplace_back(
        std::make_unique<Block>(std::move(input), std::move(dictionary), _level, last, *_done));
    // Compressed without run(), so it releases nothing and is not counted in _running.
    if (last) {
        // The caller would only wait for it.
        block->compress();
        return;
    }
    _pending.reserve(_blockSize);
    _pool->start(block.get());
    ++_running;
}

void ParallelDeflater::settle(bool compressWaiting) {
    // The latest blocks are the likeliest still to be queued.
    for (auto it = _blocks.rbegin(); it != _blocks.rend() && _running > 0; ++it)
        if (_pool->tryTake(it->get())) {
            // A block taken back never reaches run(), so it must leave the count or the acquire
            // below would wait forever.
            --_running;
            if (compressWaiting)
                (*it)->compress();
        }
    _done->acquire(_running);
    _running = 0;
}

QByteArray ParallelDeflater::finish(QByteArrayView prefix) {
    if (_finished)
        throw ZlibError("deflate: the stream is already finished");
    _finished = true;
    // Done even when nothing is pending: the last block carries deflate's end mark, which empty
    // input needs too.
    startBlock(true);
    settle(true);

    // Two header bytes and the four-byte check.
    qsizetype size = 2 + 4;
    for (const auto& block : _blocks) {
        if (!block->failure.empty())
            throw ZlibError(block->failure);
        size += block->output.size();
    }
    QByteArray stream;
    stream.reserve(prefix.size() + size);
    stream.append(prefix);
    stream.append(headerFor(_level));
    uLong check = 1;
    for (const auto& block : _blocks) {
        stream.append(block->output);
        // Joins the checks by length without reading the input again, so the blocks must come in
        // input order. The start value 1 is the Adler-32 of no bytes.
        check = adler32_combine(check, block->check, static_cast<z_off_t>(block->inputSize));
        // Frees each piece once copied, so that pieces and stream are not both held in full.
        block->output = QByteArray();
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(static_cast<char>((check >> shift) & 0xFF));
    return stream;
}

} // namespace vorel::platform
