// SPDX-License-Identifier: MIT
#pragma once

#include "room/VorelData.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

// Cuts the server's byte stream into CR LF lines, turns each into a message, and passes on those
// whose sign matches. A read may end anywhere, even inside a UTF-8 character; what follows the
// last CR LF waits for the next read. Every fault of one line, including one thrown by
// onMessage, is caught and written to the in-app log, and the lines after it are handled normally.
class RoomLineReader {
public:
    // A longer line is dropped up to its CR LF, so a misbehaving server cannot grow the buffer
    // without bound.
    static constexpr qsizetype MAX_LINE_BYTES = 1024 * 1024;

    std::function<void(const VorelData&)> onMessage;

    RoomLineReader();
    RoomLineReader(const RoomLineReader&) = delete;
    RoomLineReader& operator=(const RoomLineReader&) = delete;

    // onMessage may destroy the reader; the rest of the read is then left alone.
    void append(QByteArrayView bytes);
    void clear();
    qsizetype bufferedBytes() const { return _buffer.size(); }

private:
    // Handles every line the buffer completes and returns how many bytes they took, or none
    // when a handler cleared or destroyed the reader.
    std::optional<qsizetype> handleCompleteLines();
    void handleLine(QByteArrayView line);
    static void logDroppedLine();
    void appendWhileDropping(QByteArrayView bytes);

    QByteArray _buffer;
    // How far the buffer has been searched for CR LF, so a long line arriving in small reads is
    // scanned once.
    qsizetype _scanned = 0;
    // Inside a line that is over the limit: bytes are thrown away until its CR LF.
    bool _dropping = false;
    bool _droppedEndsWithCr = false;
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

} // namespace vorel
