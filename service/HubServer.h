// SPDX-License-Identifier: MIT
#pragma once

#include "service/FormFields.h"
#include "service/RoomLimits.h"
#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>

class QHttpServer;
class QHttpServerRequest;

namespace vorel::service {

class RoomDirectory;

// The HTTP side of the service below "/z1/": the hub pages (the room list with thumbnails and
// user counts, each room's recorded logs with log-player links, one link to a foreign site), the
// web API that hands out room keys, room settings and drawing logs, and the upload endpoints that
// members post to when their room asks. Answers of the API and uploads are never cached.
class HubServer {
public:
    struct Answer {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    HubServer(std::shared_ptr<ServiceDatabase> database, RoomDirectory& rooms, const RoomLimits& limits);
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // Port 0 picks a free port; returns the port listened on. Throws ListenError.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    Answer answer(const QHttpServerRequest& request);
    Answer hubPage() const;
    Answer roomPage(const FormFields& fields) const;
    Answer logsPage(const FormFields& fields) const;
    Answer logPlayerPage(const FormFields& fields) const;
    Answer thumbnail(const FormFields& fields) const;
    Answer getRoomKey(const FormFields& fields) const;
    Answer getRoomSettings(const FormFields& fields) const;
    Answer getLogFile(const FormFields& fields) const;
    Answer postInfo(const FormFields& fields);
    Answer postThumbnail(const FormFields& fields);
    Answer putLogFile(const FormFields& fields);
    // The room of the form's id when its rk is the room's key.
    std::optional<RoomRecord> keyedRoom(const FormFields& fields) const;
    QByteArray page(const QString& title, const QString& body) const;
    // A setting that makes a link: its value when it is an http(s) address, else the fallback.
    QString linkSetting(const QString& key, const QString& fallback) const;

    std::shared_ptr<ServiceDatabase> _database;
    RoomDirectory& _rooms;
    RoomLimits _limits;
    std::unique_ptr<QHttpServer> _server;
    QByteArray _placeholderThumbnail;
};

} // namespace vorel::service
