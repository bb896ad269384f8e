// SPDX-License-Identifier: MIT
#pragma once

#include "service/FormFields.h"
#include "service/HttpTransport.h"
#include "service/HubPages.h"
#include "service/RoomLimits.h"
#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>

namespace vorel::service {

class RoomDirectory;

// The HTTP side of the service below "/z1/": the hub pages (the room list with thumbnails and
// user counts, each room's recorded logs with log-player links, one link to a foreign site), the
// web API that hands out room keys, room settings and drawing logs, and the upload endpoints that
// members post to when their room asks. No answer is cached; drawing logs and thumbnails are
// streamed from the database as the reader takes them.
class HubServer {
public:
    using Answer = HttpTransport::Answer;

    HubServer(std::shared_ptr<ServiceDatabase> database, RoomDirectory& rooms, const RoomLimits& limits,
              const HttpLimits& httpLimits, QList<QHostAddress> trustedProxies = {});
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // Port 0 picks a free port; returns the port listened on. Throws ListenError.
    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return _transport->connectionCount(); }

private:
    Answer answer(const HttpTransport::Request& request);
    RoomCard card(const RoomRecord& room) const;
    std::vector<RoomCard> cards() const;
    Answer hubPage() const;
    // The live part of every room card, which the pages' script asks for every few seconds.
    Answer liveRooms() const;
    Answer roomPage(const FormFields& fields) const;
    Answer logsPage(const FormFields& fields) const;
    Answer logPlayerPage(const FormFields& fields) const;
    Answer thumbnail(const FormFields& fields) const;
    Answer getRoomKey(const FormFields& fields, const QHostAddress& from);
    Answer getRoomSettings(const FormFields& fields) const;
    Answer getLogFile(const FormFields& fields) const;
    Answer postInfo(const FormFields& fields);
    Answer postThumbnail(const FormFields& fields, const QHostAddress& from);
    Answer putLogFile(const FormFields& fields, const QHostAddress& from);
    // The room of the form's id when its rk is the room's key.
    std::optional<RoomRecord> keyedRoom(const FormFields& fields) const;
    // A setting that makes a link: its value when it is an http(s) address, else the fallback.
    QString linkSetting(const QString& key, const QString& fallback) const;

    std::shared_ptr<ServiceDatabase> _database;
    RoomDirectory& _rooms;
    RoomLimits _limits;
    QByteArray _placeholderThumbnail;
    // Last: it goes first, with the answers it still streams from the database.
    std::unique_ptr<HttpTransport> _transport;
};

} // namespace vorel::service
