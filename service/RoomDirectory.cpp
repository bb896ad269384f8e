// SPDX-License-Identifier: MIT
#include "service/RoomDirectory.h"

#include "service/Room.h"
#include "service/RoomConnection.h"

#include <QJsonObject>
#include <QtDebug>

namespace vorel::service {

RoomDirectory::RoomDirectory(std::shared_ptr<ServiceDatabase> database, const RoomLimits& limits)
    : _database(std::move(database)), _limits(limits) {}

RoomDirectory::~RoomDirectory() = default;

std::shared_ptr<Room> RoomDirectory::room(const QString& id) {
    if (const auto found = _rooms.constFind(id); found != _rooms.constEnd())
        return *found;
    const std::optional<RoomRecord> record = _database->room(id);
    if (!record)
        return nullptr;
    auto made = std::make_shared<Room>(*record, _database, _limits);
    _rooms.insert(id, made);
    return made;
}

int RoomDirectory::memberCount(const QString& id) const {
    const auto found = _rooms.constFind(id);
    return found == _rooms.constEnd() ? 0 : (*found)->memberCount();
}

void RoomDirectory::dispatch(RoomConnection& from, const VorelData& message) {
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
    const qsizetype separator = roomName.lastIndexOf(QLatin1Char('_'));
    std::shared_ptr<Room> target;
    if (separator > 0) {
        try {
            target = room(roomName.left(separator));
        } catch (const ServiceDatabaseError& error) {
            qWarning("join: %s", error.what());
        }
    }
    if (!target || !target->record().keyMatches(roomName.mid(separator + 1))) {
        qInfo("room connection %llu: join refused", static_cast<unsigned long long>(from.connectionId));
        from.send(VorelData::create(QStringLiteral("roomRejected")));
        from.close(RoomConnection::CloseMode::Flush, "join refused");
        return;
    }
    target->join(from.shared_from_this());
}

} // namespace vorel::service
