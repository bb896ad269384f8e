// SPDX-License-Identifier: MIT
#include "service/RoomDirectory.h"

#include "service/GuessThrottle.h"
#include "service/RedisNode.h"
#include "service/Room.h"
#include "service/RoomConnection.h"
#include "service/RoundRecorder.h"

#include <QJsonObject>
#include <QtDebug>

#include <algorithm>

namespace vorel::service {

// Looks rooms up by id, builds each one lazily from its database record, and routes client
// messages to it. Every lookup that may create a room goes through make(), which caches it in
// _rooms; the room then holds the same database, recorder and guess throttle as its siblings.
// Stored rounds are fed back through resume(), either for all rooms at once or per room from
// inside make(). The recorder and the optional Redis node call back into this object through hooks
// set here and cleared in the destructor.
RoomDirectory::RoomDirectory(std::shared_ptr<ServiceDatabase> database,
                             std::shared_ptr<RoundRecorder> recorder, const RoomLimits& limits,
                             std::shared_ptr<RedisNode> redis)
    : _database(std::move(database)), _recorder(std::move(recorder)),
      _guesses(std::make_shared<GuessThrottle>()), _limits(limits), _redis(std::move(redis)) {
    if (_redis)
        _redis->onRoomAnnounced = [this](const QString& id) {
            // A database error is caught here so that it does not travel up into the Redis node
            // that runs this callback.
            try {
                make(id, false);
            } catch (const ServiceDatabaseError& error) {
                qWarning("room %s: %s", qUtf8Printable(id), error.what());
            }
        };
    _recorder->onWriteStateChanged = [this](const QSet<QString>& roomIds, bool failing) {
        // Looks up without creating: a room that has not been made on this node is skipped.
        for (const QString& id : roomIds)
            if (const auto found = _rooms.constFind(id); found != _rooms.constEnd())
                (*found)->reportRecording(failing);
    };
}

RoomDirectory::~RoomDirectory() {
    // Both hooks capture this, and the recorder and Redis node are shared, so they may outlive the
    // directory and must not call it afterwards.
    _recorder->onWriteStateChanged = nullptr;
    if (_redis)
        _redis->onRoomAnnounced = nullptr;
}

void RoomDirectory::resumeStoredRounds() {
    resume(_database->storedRounds());
}

void RoomDirectory::resume(std::vector<StoredRound> rounds) {
    for (size_t i = 0; i < rounds.size(); ++i) {
        StoredRound& round = rounds[i];
        // Relies on the rounds being ordered oldest first. For rooms A, B, A the first A has a
        // later namesake and is ended, while B and the second A are resumed. Only later elements
        // are looked at, so a round already moved away is not read again.
        const bool newest =
            std::none_of(rounds.begin() + qsizetype(i) + 1, rounds.end(),
                         [&](const StoredRound& later) { return later.roomId == round.roomId; });
        const auto target = newest ? room(round.roomId) : nullptr;
        if (target)
            target->resume(std::move(round));
        else
            _recorder->endRound(round.roomId, round.roundId, platform::Scheduler::current().localDateTime());
    }
}

std::shared_ptr<Room> RoomDirectory::room(const QString& id) {
    return make(id, true);
}

std::shared_ptr<Room> RoomDirectory::make(const QString& id, bool announce) {
    if (const auto found = _rooms.constFind(id); found != _rooms.constEnd())
        return *found;
    const std::optional<RoomRecord> record = _database->room(id);
    if (!record)
        return nullptr;
    auto made = std::make_shared<Room>(*record, _database, _recorder, _guesses, _limits,
                                       _redis ? _redis->relayFor(id) : std::make_unique<LocalRoomRelay>());
    // Must come before resume() below, which asks room() for this same id: without the entry,
    // make() would build the room again and recurse.
    _rooms.insert(id, made);
    if (_redis && announce)
        _redis->announce(id);
    if (_resumeOnFirstUse)
        resume(_database->storedRounds(id));
    return made;
}

std::optional<QString> RoomDirectory::roomKeyFor(const QString& roomId, const QString& keyword,
                                                 const QHostAddress& from) {
    if (!_guesses->allows(from))
        return std::nullopt;
    std::optional<QString> key = _database->roomKeyFor(roomId, keyword);
    // Any nullopt from the database counts as a failed guess against the address.
    if (!key)
        _guesses->failed(from);
    return key;
}

int RoomDirectory::memberCount(const QString& id) const {
    const auto found = _rooms.constFind(id);
    return found == _rooms.constEnd() ? 0 : (*found)->memberCount();
}

void RoomDirectory::dispatch(RoomConnection& from, const VorelData& message) {
    // The code is dereferenced unchecked, so callers must pass a message that has one.
    if (*message.code == QLatin1String("join")) {
        join(from, message);
        return;
    }
    if (const auto joined = from.room.lock())
        joined->handle(from, message);
}

void RoomDirectory::join(RoomConnection& from, const VorelData& message) {
    if (!from.room.expired())
        return;
    // roomName is the room id and its key joined by "_"; keys never hold one, ids may.
    const QString roomName =
        message.request ? VorelData::valueText(message.request->value(QLatin1String("roomName"))) : QString();
    // Splitting at the last "_" turns "blue_sky_K7" into id "blue_sky" and key "K7". A missing
    // separator (-1) or an empty id (0) leaves target null and is refused below.
    const qsizetype separator = roomName.lastIndexOf(QLatin1Char('_'));
    std::shared_ptr<Room> target;
    if (separator > 0) {
        try {
            target = room(roomName.left(separator));
        } catch (const ServiceDatabaseError& error) {
            qWarning("join: %s", error.what());
        }
    }
    if (!target || !_database->roomKeyMatches(target->record().id, roomName.mid(separator + 1))) {
        qInfo("room connection %llu: join refused", static_cast<unsigned long long>(from.connectionId));
        from.send(VorelData::create(QStringLiteral("roomRejected")));
        // Flush lets the rejection just sent reach the client before the socket closes.
        from.close(RoomConnection::CloseMode::Flush, "join refused");
        return;
    }
    target->join(from.shared_from_this());
}

} // namespace vorel::service
