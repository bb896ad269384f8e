// SPDX-License-Identifier: MIT
#include "service/RoomConnection.h"

#include "service/Room.h"

#include <QtDebug>

#include <algorithm>

namespace vorel::service {

namespace {

// Turns a client's byte stream into checked messages and carries signed lines back. receive()
// buffers bytes, cuts out whole frames and charges each one to a token bucket before handleFrame()
// parses it and passes it to onMessage. The object must be owned by a shared_ptr before start() or
// receive() runs, since both take a reference to it from itself. Both endings, close() and
// dropped(), set _closed first and then leave the room; only close() calls onClose.
constexpr qsizetype LENGTH_BYTES = 2;

} // namespace

RoomConnection::RoomConnection(quint64 id, const RoomLimits& limits)
    : connectionId(id), _limits(limits), _tokens(limits.messageBurst),
      _tokensAt(platform::Scheduler::current().now()) {}

RoomConnection::~RoomConnection() {
    if (_joinTimer)
        platform::Scheduler::current().cancel(_joinTimer);
}

void RoomConnection::start() {
    const std::weak_ptr<RoomConnection> weak = weak_from_this();
    _joinTimer = platform::Scheduler::current().setTimeout(_limits.joinTimeoutMs, [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The timer has fired, so its id is cleared and the destructor has nothing to cancel.
        self->_joinTimer = 0;
        if (self->room.expired())
            self->close(CloseMode::Abort, "did not join in time");
    });
}

bool RoomConnection::takeToken() {
    const std::int64_t now = platform::Scheduler::current().now();
    // Refills by elapsed time, capped at the burst: at 5 messages per second, 200 ms adds one
    // token. Fractions are kept, so frequent calls lose nothing.
    _tokens = std::min(_limits.messageBurst,
                       _tokens + double(now - _tokensAt) * _limits.messagesPerSecond / 1000.0);
    _tokensAt = now;
    if (_tokens < 1)
        return false;
    _tokens -= 1;
    return true;
}

void RoomConnection::receive(QByteArrayView bytes) {
    if (_closed)
        return;
    // A message handler may close this connection, and the owner may then drop it.
    const auto self = shared_from_this();
    _buffer.append(bytes);
    qsizetype at = 0;
    while (!_closed && _buffer.size() - at >= LENGTH_BYTES) {
        // The casts keep bytes above 127 from turning negative; 0x01 0x02 gives 258.
        const qsizetype length =
            (qsizetype(static_cast<quint8>(_buffer[at])) << 8) | static_cast<quint8>(_buffer[at + 1]);
        if (_buffer.size() - at - LENGTH_BYTES < length)
            break;
        // This view points into _buffer, which close() clears, so handleFrame() must finish
        // parsing before it calls anything that may close.
        const QByteArrayView payload = QByteArrayView(_buffer).sliced(at + LENGTH_BYTES, length);
        at += LENGTH_BYTES + length;
        if (!takeToken()) {
            close(CloseMode::Abort, "sends faster than the rate limit");
            return;
        }
        handleFrame(payload);
    }
    if (_closed)
        return;
    // The prefix bounds a frame to 65,537 bytes, so this is all a client can make the server hold.
    _buffer.remove(0, at);
}

void RoomConnection::handleFrame(QByteArrayView payload) {
    std::optional<VorelData> message;
    try {
        message = VorelData::fromJsonText(payload);
    } catch (const MessageFormatError&) {
    }
    if (!message || !message->code || !message->hasValidSign()) {
        // The count is never reset, so bad frames add up over the whole connection.
        if (++_badFrames > _limits.maxBadFrames)
            close(CloseMode::Abort, "sends frames that are not signed messages");
        return;
    }
    if (onMessage)
        onMessage(*this, *message);
}

QByteArray RoomConnection::lineOf(VorelData message) {
    message.updateSign();
    return message.toJsonText() + "\r\n";
}

void RoomConnection::send(VorelData message) {
    sendLine(lineOf(std::move(message)));
}

qint64 RoomConnection::sendLine(const QByteArray& line) {
    return !_closed && onWrite ? onWrite(line) : 0;
}

void RoomConnection::drained() {
    if (const auto joined = room.lock())
        joined->continueReplay(*this);
}

void RoomConnection::leaveRoom() {
    if (const auto joined = room.lock()) {
        // Reset before leave(), so a nested call finds no room and cannot leave twice.
        room.reset();
        joined->leave(*this);
    }
}

void RoomConnection::close(CloseMode mode, const char* reason) {
    if (_closed)
        return;
    // Set before leaving, so sendLine() writes nothing more and a nested close() returns at once.
    _closed = true;
    qInfo("room connection %llu closed: %s", static_cast<unsigned long long>(connectionId), reason);
    leaveRoom();
    _buffer.clear();
    if (onClose)
        onClose(mode);
}

void RoomConnection::dropped() {
    if (_closed)
        return;
    _closed = true;
    leaveRoom();
    _buffer.clear();
}

} // namespace vorel::service
