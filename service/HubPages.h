// SPDX-License-Identifier: MIT
#pragma once

#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace vorel::service {

// What the hub shows of one room now.
struct RoomCard {
    RoomRecord room;
    int members = 0;
    bool roundRunning = false;
    std::int64_t remainingMs = 0;
    int logs = 0;
    // Changes when the room's thumbnail does, so pages load it again only then; 0: none.
    qint64 thumbnailVersion = 0;

    // The live part of the card, as the pages' script reads it from rooms.json.
    QJsonObject live() const;
};

// The hub's pages as people see them in a browser or in the app's embedded view: cards with
// thumbnails that keep their member counts, round clocks and thumbnails up to date by themselves,
// and log lists in the reader's local time. The links keep the shapes the app watches for: room
// links "/z1/hub/room/?id=", log links "/z1/hub/room/logPlayer.php?id=&ln=". Every text that comes
// from a room or a setting is escaped.
class HubPages {
public:
    static QByteArray hub(const QString& title, const std::vector<RoomCard>& rooms, const QString& foreignUrl,
                          const QString& foreignLabel);
    static QByteArray room(const RoomCard& room);
    static QByteArray logs(const RoomCard& room, const std::vector<LogRecord>& logs);
    static QByteArray logPlayer(const RoomRecord& room, const LogRecord& log);
    static QByteArray notFound(const QString& what);
};

} // namespace vorel::service
