// SPDX-License-Identifier: MIT
#include "service/HubServer.h"

#include "platform/codec/PngEncoder.h"
#include "platform/codec/TrueLike.h"
#include "room/Km2File.h"
#include "service/BlobReader.h"
#include "service/Room.h"
#include "service/RoomDirectory.h"
#include "service/RoomServer.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

namespace vorel::service {

namespace {

constexpr int THUMBNAIL_WIDTH = 533;
constexpr int THUMBNAIL_HEIGHT = 300;
const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
const QByteArray HTML = "text/html; charset=utf-8";
const QByteArray TEXT = "text/plain; charset=utf-8";

HubServer::Answer answerOf(int status, const QByteArray& contentType, const QByteArray& body) {
    HubServer::Answer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = body;
    return answer;
}

HubServer::Answer json(const QJsonObject& object) {
    return answerOf(200, "application/json; charset=utf-8",
                    QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HubServer::Answer text(int status, const QByteArray& body) {
    return answerOf(status, TEXT, body);
}

HubServer::Answer streamed(const QByteArray& contentType, std::unique_ptr<BlobReader> file) {
    HubServer::Answer answer = answerOf(200, contentType, {});
    answer.sourceSize = file->size();
    answer.source = [reader = std::shared_ptr<BlobReader>(std::move(file))](
                        qint64 offset, char* into, qint64 max) { return reader->read(offset, into, max); };
    return answer;
}

HubServer::Answer error(const QString& label) {
    return json(QJsonObject{{"code", "error"}, {"label", label}});
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<int> logNumber(const FormFields& fields) {
    bool ok = false;
    const int number = fields.value(QStringLiteral("ln")).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Operators set links through the database; a javascript: or data: link on the hub would run in
// every visitor's page, so only web addresses with a host are taken.
bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isPng(const QByteArray& bytes) {
    return bytes.startsWith(PNG_SIGNATURE);
}

} // namespace

HubServer::HubServer(std::shared_ptr<ServiceDatabase> database, RoomDirectory& rooms,
                     const RoomLimits& limits, const HttpLimits& httpLimits)
    : _database(std::move(database)), _rooms(rooms), _limits(limits) {
    QImage placeholder(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    placeholder.fill(QColor(0xee, 0xee, 0xee));
    _placeholderThumbnail = platform::PngEncoder::encode(placeholder);

    HttpLimits bounds = httpLimits;
    bounds.maxBodyBytes = _limits.maxUploadBytes;
    _transport = std::make_unique<HttpTransport>(bounds, [this](const HttpTransport::Request& request) {
        Answer result = answer(request);
        result.headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
        return result;
    });
}

HubServer::~HubServer() = default;

quint16 HubServer::listen(const QHostAddress& address, quint16 port) {
    const quint16 chosen = _transport->listen(address, port);
    if (chosen == 0)
        throw ListenError("hub: cannot listen on " + address.toString().toStdString() + ":" +
                          std::to_string(port));
    return chosen;
}

HubServer::Answer HubServer::answer(const HttpTransport::Request& request) {
    const bool post = request.method == "POST";
    if (!post && request.method != "GET" && request.method != "HEAD")
        return text(405, "method not allowed");

    FormFields fields;
    if (post) {
        const QByteArray boundary = FormFields::boundaryOf(request.header("Content-Type"));
        try {
            fields = boundary.isEmpty() ? FormFields::fromUrlEncoded(request.body)
                                        : FormFields::fromMultipart(request.body, boundary);
        } catch (const FormError& failure) {
            return text(400, failure.what());
        }
    }
    const QUrl url = QUrl::fromEncoded(request.target);
    fields.addMissing(FormFields::fromUrlEncoded(url.query(QUrl::FullyEncoded).toUtf8()));

    const QString path = url.path();
    if (path == QLatin1String("/z1/") || path == QLatin1String("/z1/hub/"))
        return hubPage();
    if (path == QLatin1String("/z1/hub/room/"))
        return roomPage(fields);
    if (path == QLatin1String("/z1/hub/room/logs.php"))
        return logsPage(fields);
    if (path == QLatin1String("/z1/hub/room/logPlayer.php"))
        return logPlayerPage(fields);
    if (path == QLatin1String("/z1/hub/room/thumbnail.php"))
        return thumbnail(fields);
    if (path == QLatin1String("/z1/hub/room/api/getRoomKey.php"))
        return getRoomKey(fields, request.peer);
    if (path == QLatin1String("/z1/hub/room/api/getRoomSettings.php"))
        return getRoomSettings(fields);
    if (path == QLatin1String("/z1/hub/room/api/getLogFile.php"))
        return getLogFile(fields);
    const bool upload = path.startsWith(QLatin1String("/z1/hub/room/info/"));
    if (upload && !post)
        return text(405, "uploads are posted");
    if (path == QLatin1String("/z1/hub/room/info/postInfo.php"))
        return postInfo(fields);
    if (path == QLatin1String("/z1/hub/room/info/postThumbnail.php"))
        return postThumbnail(fields);
    if (path == QLatin1String("/z1/hub/room/info/putLogFile.php"))
        return putLogFile(fields);
    return text(404, "not found");
}

QString HubServer::linkSetting(const QString& key, const QString& fallback) const {
    const QString url = _database->setting(key, fallback);
    if (isWebAddress(url))
        return url;
    qWarning("hub: setting %s is not an http(s) address; the link shows %s", qUtf8Printable(key),
             qUtf8Printable(fallback));
    return fallback;
}

QByteArray HubServer::page(const QString& title, const QString& body) const {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>"
               "<style>body{font-family:sans-serif;margin:1em}li{margin:.6em 0;list-style:none}"
               "img{width:267px;height:150px;border:1px solid #ccc;vertical-align:middle;margin-right:1em}"
               "</style></head><body><h1>%1</h1>\n%2</body></html>\n")
        .arg(escaped(title), body)
        .toUtf8();
}

HubServer::Answer HubServer::hubPage() const {
    QString list;
    for (const RoomRecord& room : _database->rooms()) {
        const QString id = encoded(room.id);
        list +=
            QStringLiteral(
                "<li><a href=\"/z1/hub/room/?id=%1\"><img alt=\"\" src=\"/z1/hub/room/thumbnail.php?id=%1\">"
                "%2</a>%3 &middot; %4 drawing &middot; <a "
                "href=\"/z1/hub/room/logs.php?id=%1\">logs</a></li>\n")
                .arg(id, escaped(room.name), room.hasKeyword ? QStringLiteral(" (keyword)") : QString())
                .arg(_rooms.memberCount(room.id));
    }
    const QString foreign = QStringLiteral("<p><a href=\"%1\">%2</a></p>\n")
                                .arg(escaped(linkSetting(QStringLiteral("hub.foreignLinkUrl"),
                                                         QStringLiteral("https://example.org/"))),
                                     escaped(_database->setting(QStringLiteral("hub.foreignLinkLabel"),
                                                                QStringLiteral("About shared drawing"))));
    return answerOf(200, HTML,
                    page(_database->setting(QStringLiteral("hub.title"), QStringLiteral("Rooms")),
                         QStringLiteral("<ul>\n%1</ul>\n%2").arg(list, foreign)));
}

HubServer::Answer HubServer::roomPage(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return answerOf(
            404, HTML,
            page(QStringLiteral("No such room"), QStringLiteral("<p><a href=\"/z1/hub/\">Rooms</a></p>")));
    return answerOf(
        200, HTML,
        page(room->name,
             QStringLiteral("<p>Open this room in the drawing app to draw in it.</p>"
                            "<p><a href=\"/z1/hub/room/logs.php?id=%1\">Recorded logs</a> &middot; "
                            "<a href=\"/z1/hub/\">Rooms</a></p>")
                 .arg(encoded(room->id))));
}

HubServer::Answer HubServer::logsPage(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return answerOf(
            404, HTML,
            page(QStringLiteral("No such room"), QStringLiteral("<p><a href=\"/z1/hub/\">Rooms</a></p>")));
    QString list;
    // A keyword guards what is drawn in a room, its recordings included.
    if (!room->hasKeyword) {
        const QString id = encoded(room->id);
        for (const LogRecord& log : _database->logs(room->id))
            list +=
                QStringLiteral("<li><a href=\"/z1/hub/room/logPlayer.php?id=%1&amp;ln=%2\">"
                               "<img alt=\"\" src=\"/z1/hub/room/thumbnail.php?id=%1&amp;ln=%2\">Log %2</a> "
                               "&middot; %3 &middot; %4 messages</li>\n")
                    .arg(id)
                    .arg(log.number)
                    .arg(escaped(log.created))
                    .arg(log.messages);
    }
    if (list.isEmpty())
        list = QStringLiteral("<li>No recorded logs.</li>\n");
    return answerOf(200, HTML,
                    page(room->name + QStringLiteral(": logs"),
                         QStringLiteral("<ul>\n%1</ul>\n<p><a href=\"/z1/hub/\">Rooms</a></p>").arg(list)));
}

HubServer::Answer HubServer::logPlayerPage(const FormFields& fields) const {
    const QString id = fields.value(QStringLiteral("id"));
    const std::optional<int> number = logNumber(fields);
    return answerOf(
        200, HTML,
        page(QStringLiteral("Log %1").arg(number.value_or(0)),
             QStringLiteral("<p><img alt=\"\" src=\"/z1/hub/room/thumbnail.php?id=%1&amp;ln=%2\"></p>"
                            "<p>Open this log in the drawing app to watch it.</p>"
                            "<p><a href=\"/z1/hub/room/logs.php?id=%1\">Logs</a></p>")
                 .arg(encoded(id))
                 .arg(number.value_or(0))));
}

HubServer::Answer HubServer::thumbnail(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    std::unique_ptr<BlobReader> png;
    if (room && !room->hasKeyword) {
        const std::optional<int> number = logNumber(fields);
        png =
            number ? _database->openLogThumbnail(room->id, *number) : _database->openRoomThumbnail(room->id);
    }
    if (!png)
        return answerOf(200, "image/png", _placeholderThumbnail);
    return streamed("image/png", std::move(png));
}

HubServer::Answer HubServer::getRoomKey(const FormFields& fields, const QHostAddress& from) {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return error(QStringLiteral("RoomNotFound"));
    const std::optional<QString> key =
        _rooms.roomKeyFor(room->id, fields.value(QStringLiteral("keyword")), from);
    if (!key)
        return error(QStringLiteral("RequireKeyword"));
    return json(
        QJsonObject{{"code", "success"}, {"room_name", room->name}, {"room_key", *key}, {"id", room->id}});
}

std::optional<RoomRecord> HubServer::keyedRoom(const FormFields& fields) const {
    std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room || !_database->roomKeyMatches(room->id, fields.value(QStringLiteral("rk"))))
        return std::nullopt;
    return room;
}

HubServer::Answer HubServer::getRoomSettings(const FormFields& fields) const {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return error(QStringLiteral("InvalidKey"));
    return json(QJsonObject{{"room_key", fields.value(QStringLiteral("rk"))},
                            {"room_id", room->id},
                            {"game_param", QJsonObject{{"clear_time", room->clearTimeMinutes},
                                                       {"pencil_size_min", room->pencilSizeMin}}}});
}

HubServer::Answer HubServer::getLogFile(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    const std::optional<int> number = logNumber(fields);
    if (!room || room->hasKeyword || !number)
        return text(404, "no such log");
    std::unique_ptr<BlobReader> km2 = _database->openLogFile(room->id, *number);
    if (!km2)
        return text(404, "no such log");
    return streamed("application/octet-stream", std::move(km2));
}

HubServer::Answer HubServer::postInfo(const FormFields& fields) {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return text(403, "wrong room or key");
    qInfo("room %s: a member reports %d users, audio %d, video %d", qUtf8Printable(room->id),
          fields.value(QStringLiteral("pc")).toInt(), fields.value(QStringLiteral("isAudio")).toInt(),
          fields.value(QStringLiteral("isVideo")).toInt());
    return text(200, "ok");
}

HubServer::Answer HubServer::postThumbnail(const FormFields& fields) {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return text(403, "wrong room or key");
    const QByteArray png = fields.file(QStringLiteral("img"));
    if (!isPng(png))
        return text(400, "img is not a PNG picture");
    const auto live = _rooms.room(room->id);
    const bool forLog = platform::isTrueLike(QJsonValue(fields.value(QStringLiteral("lpt"))));
    const bool accepted = forLog ? live->acceptLogThumbnail(png) : live->acceptRoomThumbnail(png);
    return accepted ? text(200, "ok") : text(409, "no thumbnail was asked for");
}

HubServer::Answer HubServer::putLogFile(const FormFields& fields) {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return text(403, "wrong room or key");
    const QByteArray km2 = fields.file(QStringLiteral("bin"));
    Km2Log log;
    try {
        log = decodeKm2(km2, Km2Limits{_limits.maxUploadBytes * 8});
    } catch (const Km2FormatError& failure) {
        return text(400, failure.what());
    }
    const QByteArray png = fields.file(QStringLiteral("img"));
    const bool accepted = _rooms.room(room->id)->acceptLogFile(log, isPng(png) ? png : QByteArray());
    return accepted ? text(200, "ok") : text(409, "no log was asked for");
}

} // namespace vorel::service
