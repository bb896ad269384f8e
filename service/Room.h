// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "room/Km2File.h"
#include "room/VorelData.h"
#include "service/RoomLimits.h"
#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorel::service {

class GuessThrottle;
class RoomConnection;
class RoundRecorder;

// One drawing room while the service runs: its members, the current round with its relayed
// messages, and the round clock. Every stroke gets the next room-wide index and goes to every
// member in the order it arrived, its sender included; a late joiner is sent the current round
// again. The round is written as it is drawn (RoundRecorder), so a restarted service goes on with
// it. At the end of the clear time the round is recorded as a drawing log, one member is asked to
// upload its own log with a thumbnail, and the room is cleared for a new round.
class Room : public std::enable_shared_from_this<Room> {
public:
    Room(RoomRecord record, std::shared_ptr<ServiceDatabase> database,
         std::shared_ptr<RoundRecorder> recorder, std::shared_ptr<GuessThrottle> guesses,
         const RoomLimits& limits);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    const RoomRecord& record() const { return _record; }
    int memberCount() const { return static_cast<int>(_members.size()); }
    const QString& roundId() const { return _roundId; }
    bool roundRunning() const { return _roundRunning; }
    // Milliseconds left in the round; the full clear time while the room is idle.
    std::int64_t remainingMs() const;

    // The client's key has been checked.
    void join(const std::shared_ptr<RoomConnection>& member);
    void leave(RoomConnection& member);
    // Sends a late joiner more of the round, as far as its window allows; once it has all of it,
    // the user-info request follows.
    void continueReplay(RoomConnection& member);
    void handle(RoomConnection& from, const VorelData& message);

    // Records the round, asks a member for its upload, clears the room and starts a new round.
    void endRound();
    // Goes on with a round the service had written before it stopped; one whose time ran out
    // meanwhile is recorded.
    void resume(StoredRound round);
    // Tells the members that what they draw cannot be written just now, or is written again.
    void reportRecording(bool failing);

    // Uploads are accepted only when this room asked for them, and only from the address of the
    // member it asked (the uploads carry nothing else that names a member). The log must have
    // been read.
    bool acceptLogThumbnail(const QByteArray& png, const QHostAddress& from);
    bool acceptLogFile(const Km2Log& log, const QByteArray& png, const QHostAddress& from);
    bool acceptRoomThumbnail(const QByteArray& png, const QHostAddress& from);

private:
    // The round that ended and whose upload was asked for.
    struct PendingLog {
        QString roundId;
        std::int64_t acceptedUntil = 0;
        QHostAddress uploader;
        // What the room relayed in that round: an upload may hold nothing else.
        std::vector<QByteArray> lines;
        bool thumbnailTaken = false;
    };

    void startRound();
    void runClock(std::int64_t endsAt);
    void stopTimers();
    void broadcast(const VorelData& message);
    void broadcastLine(const QByteArray& line);
    // Adds a relayed stroke or removal to the round and sends it to every member who has the
    // round so far; members still being sent the round get it in its place.
    void relayRoundLine(const QByteArray& line);
    void finishReplay(RoomConnection& member);
    std::shared_ptr<RoomConnection> memberAt(int index) const;
    std::shared_ptr<RoomConnection> uploader() const;
    void requestThumbnail();
    VorelData userNew(const RoomConnection& member) const;
    VorelData timeInfo() const;

    void relayStroke(RoomConnection& from, const VorelData& message);
    void relayRemoval(RoomConnection& from, const VorelData& message);
    void relayChat(RoomConnection& from, const VorelData& message);
    void sendDirectMessage(RoomConnection& from, const VorelData& message);
    void kick(RoomConnection& from, const VorelData& message);
    void identify(RoomConnection& from, const VorelData& message);
    // Tells a member that what it sent is not valid Unicode and was dropped.
    void refuseText(RoomConnection& from);

    RoomRecord _record;
    std::shared_ptr<ServiceDatabase> _database;
    std::shared_ptr<RoundRecorder> _recorder;
    std::shared_ptr<GuessThrottle> _guesses;
    RoomLimits _limits;
    // In the order they joined; the first identified member is asked for uploads.
    std::vector<std::shared_ptr<RoomConnection>> _members;
    int _nextMemberIndex = 1;
    // Never reused, even across a restart, so a removal list that arrives late can never name a
    // stroke of a later round.
    qint64 _nextStrokeIndex = 1;

    bool _roundRunning = false;
    QString _roundId;
    std::int64_t _roundEndsAt = 0;
    // The signed lines of the round's strokes and removals, as relayed.
    std::vector<QByteArray> _roundLines;
    // Late joiners still being sent the round: connection id to the next line they get.
    QHash<quint64, size_t> _replays;
    qint64 _roundBytes = 0;
    // Stroke index to the connection that drew it, for the strokes of this round not yet removed.
    QHash<qint64, quint64> _strokeOwners;
    bool _drawnSinceThumbnail = false;
    // The address of the member last asked for the room's thumbnail, until it has sent it.
    std::optional<QHostAddress> _thumbnailAskedFrom;
    std::optional<PendingLog> _pendingLog;

    platform::TimerId _roundTimer = 0;
    platform::TimerId _syncTimer = 0;
    platform::TimerId _thumbnailTimer = 0;
};

} // namespace vorel::service
