// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "room/VorelData.h"
#include "service/RoomLimits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

namespace vorel::service {

class Room;

// One client of the room server, independent of its socket: it cuts the client's bytes into
// frames (two bytes of big-endian length, then that many bytes of JSON), drops frames that are not
// signed messages, enforces the rate limit, and hands each message to onMessage. What it sends
// goes out through onWrite as signed CR LF lines. The room it has joined keeps it as a member.
class RoomConnection : public std::enable_shared_from_this<RoomConnection> {
public:
    enum class CloseMode {
        // Lets what was written go out first (a rejection, a kick).
        Flush,
        // Drops the socket at once (floods, clients that stop reading).
        Abort,
    };

    RoomConnection(quint64 connectionId, const RoomLimits& limits);
    ~RoomConnection();
    RoomConnection(const RoomConnection&) = delete;
    RoomConnection& operator=(const RoomConnection&) = delete;

    // Starts the time a client has to join.
    void start();
    // Bytes from the client, cut anywhere.
    void receive(QByteArrayView bytes);
    // Signs the message and writes it as one line.
    void send(VorelData message);
    // A line that is already signed and ends with CR LF, written as it is (relayed messages are
    // encoded once for every member). Returns the bytes written and not yet taken by the client.
    qint64 sendLine(const QByteArray& line);
    // The socket has taken most of what was written: a replay in progress goes on.
    void drained();
    // Leaves the room and asks the owner to close the socket; later bytes are ignored.
    void close(CloseMode mode, const char* reason);
    // The client went away: leaves the room; the socket is gone already.
    void dropped();
    bool closed() const { return _closed; }

    // A signed line of the message, ready to be written.
    static QByteArray lineOf(VorelData message);

    // Writes the line; returns the bytes written and not yet taken by the client.
    std::function<qint64(const QByteArray&)> onWrite;
    std::function<void(CloseMode)> onClose;
    std::function<void(RoomConnection&, const VorelData&)> onMessage;

    const quint64 connectionId;
    // Where the client connects from; null for connections without a socket.
    QHostAddress address;
    // Given by the room on joining; the rest of the member's record comes from the client's
    // answer to the user-info request.
    std::weak_ptr<Room> room;
    QString uid;
    int index = 0;
    QString userScreenName;
    QString sid;
    QString userAccountId;
    bool identified = false;
    int wrongKicks = 0;
    // Told that its strokes are not taken while the drawing cannot be saved.
    bool toldUnsaved = false;
    // Told that what it sends cannot be passed on while the room's order cannot be reached.
    bool toldUnordered = false;

private:
    bool takeToken();
    void handleFrame(QByteArrayView payload);
    void leaveRoom();

    RoomLimits _limits;
    QByteArray _buffer;
    double _tokens;
    std::int64_t _tokensAt;
    int _badFrames = 0;
    bool _closed = false;
    platform::TimerId _joinTimer = 0;
};

} // namespace vorel::service
