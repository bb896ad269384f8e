// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "room/Km2File.h"
#include "room/VorelData.h"
#include "service/RoomLimits.h"
#include "service/RoomRelay.h"
#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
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
//
// What changes the room goes through its relay as an entry and is applied when the relay hands
// it back, in the relay's order. On one node that is at once. With members on several nodes each
// node holds the same room because each applies the same entries in the same order, and decides
// nothing from its own clock or members alone: the node holding the room's lease runs the clock,
// records the round and asks for uploads; the others only pass on what the order holds.
class Room : public std::enable_shared_from_this<Room> {
public:
    Room(RoomRecord record, std::shared_ptr<ServiceDatabase> database,
         std::shared_ptr<RoundRecorder> recorder, std::shared_ptr<GuessThrottle> guesses,
         const RoomLimits& limits, std::unique_ptr<RoomRelay> relay = std::make_unique<LocalRoomRelay>());
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    const RoomRecord& record() const { return _record; }
    // Members on every node.
    int memberCount() const { return static_cast<int>(_roster.size()); }
    const QString& roundId() const { return _roundId; }
    bool roundRunning() const { return _roundRunning; }
    // This node runs the room's clock, records its rounds and asks for its uploads.
    bool holdsLease() const { return _relay->holdsLease(); }
    // Milliseconds left in the round; the full clear time while the room is idle.
    std::int64_t remainingMs() const;

    // The client's key has been checked. It is a member once its join comes back in the order.
    void join(const std::shared_ptr<RoomConnection>& member);
    void leave(RoomConnection& member);
    // Sends a late joiner more of the round, as far as its window allows; once it has all of it,
    // the user-info request follows.
    void continueReplay(RoomConnection& member);
    void handle(RoomConnection& from, const VorelData& message);

    // Records the round, asks a member for its upload, clears the room and starts a new round.
    void endRound();
    // Goes on with a round the service had written before it stopped; one whose time ran out
    // meanwhile is recorded. A room that has a round already keeps it.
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
    // A member on any node, as the order announced it.
    struct Member {
        QString uid;
        int index = 0;
        QString node;
        QHostAddress address;
        QString userScreenName;
        QString sid;
        bool identified = false;

        // From a join entry (not identified yet) or a record of the roster.
        static Member from(const QJsonObject& record);
    };

    // The round that ended and whose upload was asked for.
    struct PendingLog {
        QString roundId;
        std::int64_t acceptedUntil = 0;
        QHostAddress uploader;
        // What the room relayed in that round: an upload may hold nothing else.
        std::vector<QByteArray> lines;
        bool thumbnailTaken = false;
    };

    void askToJoin(const RoomConnection& member);
    // The relay has applied all the order held when it was made.
    void caughtUp();
    void apply(const RoomEntry& entry);
    void applyJoin(const QJsonObject& fields);
    void applyIdentify(const QJsonObject& fields);
    void applyLeave(const QJsonObject& fields);
    void applyStroke(const QJsonObject& fields);
    void applyRemoval(const QJsonObject& fields);
    void applyDirectMessage(const QJsonObject& fields);
    void applyKick(const QJsonObject& fields);
    void applyThumbnail(const QJsonObject& fields);
    void applyRound(const QJsonObject& fields, bool fresh);
    void resumeRound(const QJsonObject& fields);
    // The entry's round is the one running here; entries of an earlier round are dropped.
    bool ofThisRound(const QJsonObject& fields) const;
    void adoptRoster(const QJsonArray& roster);
    void leaseChanged(bool held);
    // The relay could not order the entry.
    void refused(const RoomEntry& entry, const QString& why);
    // Members of nodes that died leave the room.
    void dropMembersOfDeadNodes();

    // How long a round runs.
    std::int64_t clearTimeMs() const;
    void startRound(const QString& roundId, qint64 startedMs);
    void stopRound();
    void runClock(std::int64_t endsAt);
    // The timers of the lease holder: the round's end and the thumbnail requests.
    void armLeaseTimers();
    void stopLeaseTimers();
    void stopTimers();
    void broadcast(const VorelData& message);
    void broadcastLine(const QByteArray& line);
    // Adds a relayed stroke or removal to the round and sends it to every member who has the
    // round so far; members still being sent the round get it in its place.
    void relayRoundLine(const QByteArray& line);
    void finishReplay(RoomConnection& member);
    void admit(const std::shared_ptr<RoomConnection>& connection);
    const Member* memberAt(int index) const;
    const Member* memberOf(const QString& uid) const;
    // The connection of a member on this node; nullptr for one elsewhere or gone.
    std::shared_ptr<RoomConnection> localConnection(const QString& uid) const;
    const Member* uploader() const;
    void requestThumbnail();
    VorelData userNew(const Member& member) const;
    VorelData timeInfo() const;
    VorelData usersInfo() const;
    void tellNobodyHasThatNumber(RoomConnection& from);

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
    std::unique_ptr<RoomRelay> _relay;
    // Every member in the order they joined; the first identified member is asked for uploads.
    std::vector<Member> _roster;
    // The members on this node, in the order they were admitted.
    std::vector<std::shared_ptr<RoomConnection>> _members;
    // Connections whose join has not come back from the order yet.
    QHash<QString, std::shared_ptr<RoomConnection>> _joining;
    // Nothing has been applied yet: the first round the order holds is taken as it is, whatever
    // came before it (a node that joins a room late finds the order's older part cut off).
    bool _fresh = true;
    // Never reused, even across a restart, so a removal list that arrives late can never name a
    // stroke of a later round.
    qint64 _nextStrokeIndex = 1;
    // Past every member number seen: a direct message or kick that arrives late never reaches a
    // member who joined later under the number of one who left.
    int _nextMember = 1;

    bool _roundRunning = false;
    // This node has asked for the round to end and waits for it to come back in the order.
    bool _roundEndAsked = false;
    QString _roundId;
    // Wall-clock milliseconds since the epoch: the same on every node.
    qint64 _roundStartedMs = 0;
    std::int64_t _roundEndsAt = 0;
    // The signed lines of the round's strokes and removals, as relayed.
    std::vector<QByteArray> _roundLines;
    // Late joiners still being sent the round: connection id to the next line they get.
    QHash<quint64, size_t> _replays;
    qint64 _roundBytes = 0;
    // Stroke index to the uid of the member who drew it, for the strokes of this round not yet
    // removed.
    QHash<qint64, QString> _strokeOwners;
    bool _drawnSinceThumbnail = false;
    // The address of the member last asked for the room's thumbnail, until it has sent it.
    std::optional<QHostAddress> _thumbnailAskedFrom;
    std::optional<PendingLog> _pendingLog;
    // A stored round to go on with once the relay has caught up with the room's order.
    std::optional<StoredRound> _roundToResume;

    platform::TimerId _roundTimer = 0;
    platform::TimerId _syncTimer = 0;
    platform::TimerId _thumbnailTimer = 0;
};

} // namespace vorel::service
