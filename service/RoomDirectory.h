// SPDX-License-Identifier: MIT
#pragma once

#include "room/VorelData.h"
#include "service/RoomLimits.h"
#include "service/ServiceDatabase.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>

namespace vorel::service {

class GuessThrottle;
class RedisNode;
class Room;
class RoomConnection;
class RoundRecorder;

// The rooms of the service, each made when it is first needed and kept while the service runs
// (so its round clock goes on when everyone has left). It dispatches every client message: "join"
// checks the room id and key and puts the client into its room; everything else goes to the room
// the client has joined, and nowhere before that.
class RoomDirectory {
public:
    // With a Redis node, each room's members may be on any node of the service.
    RoomDirectory(std::shared_ptr<ServiceDatabase> database, std::shared_ptr<RoundRecorder> recorder,
                  const RoomLimits& limits, std::shared_ptr<RedisNode> redis = nullptr);
    ~RoomDirectory();
    RoomDirectory(const RoomDirectory&) = delete;
    RoomDirectory& operator=(const RoomDirectory&) = delete;

    // Goes on with the rounds the database holds from before a restart: each room's newest, while
    // its time lasts; older ones are recorded.
    void resumeStoredRounds();
    // For a database that other nodes share: a room goes on with its stored rounds when it is first
    // made here, so the node that takes over a dead node's members finds the round as written, and
    // rooms that another node runs are left to it. A round that ran out meanwhile is recorded then.
    void resumeStoredRoundsOnFirstUse() { _resumeOnFirstUse = true; }
    void dispatch(RoomConnection& from, const VorelData& message);
    // The room of that id, made on first use; nullptr when the database has no such room.
    std::shared_ptr<Room> room(const QString& id);
    // The room of that id if it has been made (entered since the start, or resumed); nullptr else.
    std::shared_ptr<const Room> find(const QString& id) const { return _rooms.value(id); }
    // Members of the room now; 0 for a room nobody has entered since the start.
    int memberCount(const QString& id) const;
    // The room's key for a visitor at that address who gives the keyword (anyone, for an open
    // room); nullopt for a wrong keyword, or while the address has guessed wrong too often.
    std::optional<QString> roomKeyFor(const QString& roomId, const QString& keyword,
                                      const QHostAddress& from);

private:
    // Made on first use; announced to the other nodes unless it is made because one of them
    // announced it.
    std::shared_ptr<Room> make(const QString& id, bool announce);
    void join(RoomConnection& from, const VorelData& message);
    // Goes on with each room's newest round; the older ones are recorded.
    void resume(std::vector<StoredRound> rounds);

    std::shared_ptr<ServiceDatabase> _database;
    std::shared_ptr<RoundRecorder> _recorder;
    // Keywords and kick passwords are guessed against the same bound.
    std::shared_ptr<GuessThrottle> _guesses;
    RoomLimits _limits;
    std::shared_ptr<RedisNode> _redis;
    QHash<QString, std::shared_ptr<Room>> _rooms;
    bool _resumeOnFirstUse = false;
};

} // namespace vorel::service
