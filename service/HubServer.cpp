// SPDX-License-Identifier: MIT
#include "service/HubServer.h"

#include "platform/codec/PngEncoder.h"
#include "platform/codec/TrueLike.h"
#include "room/Km2File.h"
#include "service/BlobReader.h"
#include "service/HubPages.h"
#include "service/Room.h"
#include "service/RoomDirectory.h"
#include "service/RoomServer.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

namespace vorel::service {

namespace {

// Answers the hub's HTTP requests: pages, live room data, pictures, recordings and the uploads of
// members. The transport calls the handler set in the constructor, answer() merges form and query
// fields and picks a method by path, and that method combines stored records from the database
// with live state from the room directory. Uploads and room settings go through keyedRoom(), which
// wants a room id with its matching key. Pictures and recordings of keyword rooms are withheld
// separately in each method that could show them, so a new route to them needs its own check.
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

// The status is 200 for failures built by error() as well; a client has to read "code" to tell
// them apart.
HubServer::Answer json(const QJsonObject& object) {
    return answerOf(200, "application/json; charset=utf-8",
                    QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HubServer::Answer text(int status, const QByteArray& body) {
    return answerOf(status, TEXT, body);
}

// Needs an open reader, so callers deal with a missing blob first. The body stays empty because
// the transport reads from the source instead.
HubServer::Answer streamed(const QByteArray& contentType, std::unique_ptr<BlobReader> file) {
    HubServer::Answer answer = answerOf(200, contentType, {});
    // Read before the next statement moves the reader out of file.
    answer.sourceSize = file->size();
    // std::function requires a copyable callable, which a captured unique_ptr would prevent, hence
    // the shared_ptr. The reader lives as long as the answer's source does.
    answer.source = [reader = std::shared_ptr<BlobReader>(std::move(file))](
                        qint64 offset, char* into, qint64 max) { return reader->read(offset, into, max); };
    return answer;
}

HubServer::Answer error(const QString& label) {
    return json(QJsonObject{{"code", "error"}, {"label", label}});
}

// Empty when ln is missing or not a whole number. Zero and negative numbers pass, and the lookup
// that follows decides whether such a log exists.
std::optional<int> logNumber(const FormFields& fields) {
    bool ok = false;
    const int number = fields.value(QStringLiteral("ln")).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Operators set links through the database; a javascript: or data: link on the hub would run in
// every visitor's page, so only web addresses with a host are taken.
bool isWebAddress(const QString& text) {
    // Strict parsing rejects a malformed address instead of repairing it. QUrl gives the scheme in
    // lower case, so "HTTPS" passes the comparison below too.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Looks at the first eight bytes only; a file that starts correctly and is damaged later still
// passes.
bool isPng(const QByteArray& bytes) {
    return bytes.startsWith(PNG_SIGNATURE);
}

} // namespace

HubServer::HubServer(std::shared_ptr<ServiceDatabase> database, RoomDirectory& rooms,
                     const RoomLimits& limits, const HttpLimits& httpLimits,
                     QList<QHostAddress> trustedProxies)
    : _database(std::move(database)), _rooms(rooms), _limits(limits) {
    // Encoded once and reused for every picture that cannot be shown. It has the 533 by 300 size
    // that the pages write into their img elements, so cards keep their shape.
    QImage placeholder(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    placeholder.fill(QColor(0xee, 0xee, 0xee));
    _placeholderThumbnail = platform::PngEncoder::encode(placeholder);

    HttpLimits bounds = httpLimits;
    // The upload limit of the rooms replaces the caller's maxBodyBytes, so the transport refuses
    // oversized bodies before any upload method sees them.
    bounds.maxBodyBytes = _limits.maxUploadBytes;
    _transport = std::make_unique<HttpTransport>(
        bounds,
        [this](const HttpTransport::Request& request) {
            Answer result = answer(request);
            // Added in this one place so that it covers every route: member counts, room keys and
            // pictures that change under the same address must not be served from a cache.
            result.headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
            return result;
        },
        std::move(trustedProxies));
}

HubServer::~HubServer() = default;

// With port 0 the result is the port that was picked. A failure, which the transport reports as 0,
// becomes a ListenError, so callers do not have to test for it.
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
        // A POST without a multipart boundary, even one without a Content-Type, is read as a
        // URL-encoded form.
        const QByteArray boundary = FormFields::boundaryOf(request.header("Content-Type"));
        try {
            fields = boundary.isEmpty() ? FormFields::fromUrlEncoded(request.body)
                                        : FormFields::fromMultipart(request.body, boundary);
        } catch (const FormError& failure) {
            return text(400, failure.what());
        }
    }
    const QUrl url = QUrl::fromEncoded(request.target);
    // Done for POST too, so an upload can name its room in the address while the files come in the
    // body. The query is passed on still encoded, so an ampersand written as %26 stays part of its
    // value when the pairs are split.
    fields.addMissing(FormFields::fromUrlEncoded(url.query(QUrl::FullyEncoded).toUtf8()));

    // Paths are compared whole, so "/z1/hub" without its last slash gets the 404 at the end.
    const QString path = url.path();
    if (path == QLatin1String("/z1/") || path == QLatin1String("/z1/hub/"))
        return hubPage();
    if (path == QLatin1String("/z1/hub/rooms.json"))
        return liveRooms();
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
    // Checked by prefix before the single upload paths: a GET for an unknown name below info/ gets
    // 405, a POST for it falls through to 404.
    const bool upload = path.startsWith(QLatin1String("/z1/hub/room/info/"));
    if (upload && !post)
        return text(405, "uploads are posted");
    if (path == QLatin1String("/z1/hub/room/info/postInfo.php"))
        return postInfo(fields);
    if (path == QLatin1String("/z1/hub/room/info/postThumbnail.php"))
        return postThumbnail(fields, request.peer);
    if (path == QLatin1String("/z1/hub/room/info/putLogFile.php"))
        return putLogFile(fields, request.peer);
    return text(404, "not found");
}

// A bad setting costs the link, not the page: the fallback is shown and a warning is logged on
// each request for the hub. The fallback itself is not checked, so it must be a good address.
QString HubServer::linkSetting(const QString& key, const QString& fallback) const {
    const QString url = _database->setting(key, fallback);
    if (isWebAddress(url))
        return url;
    qWarning("hub: setting %s is not an http(s) address; the link shows %s", qUtf8Printable(key),
             qUtf8Printable(fallback));
    return fallback;
}

RoomCard HubServer::card(const RoomRecord& room) const {
    RoomCard card;
    card.room = room;
    // A room the directory does not find keeps the card's defaults: no members, no round, no time
    // left.
    if (const std::shared_ptr<const Room> live = _rooms.find(room.id)) {
        card.members = live->memberCount();
        card.roundRunning = live->roundRunning();
        card.remainingMs = live->remainingMs();
    }
    // A keyword guards what is drawn in a room, its recordings and pictures included.
    if (!room.hasKeyword) {
        card.logs = static_cast<int>(_database->logs(room.id).size());
        if (const std::unique_ptr<BlobReader> thumbnail = _database->openRoomThumbnail(room.id))
            card.thumbnailVersion = thumbnail->size();
    }
    return card;
}

// Built anew on every call, with database reads for each room. Live pages ask every five seconds,
// so ten rooms and three open pages mean thirty cards in that time; keep card() cheap.
std::vector<RoomCard> HubServer::cards() const {
    std::vector<RoomCard> cards;
    for (const RoomRecord& room : _database->rooms())
        cards.push_back(card(room));
    return cards;
}

HubServer::Answer HubServer::hubPage() const {
    // Title and label go in raw because HubPages escapes them; the address goes through
    // linkSetting, since escaping does not stop a harmful scheme.
    return answerOf(200, HTML,
                    HubPages::hub(_database->setting(QStringLiteral("hub.title"), QStringLiteral("Rooms")),
                                  cards(),
                                  linkSetting(QStringLiteral("hub.foreignLinkUrl"),
                                              QStringLiteral("https://example.org/")),
                                  _database->setting(QStringLiteral("hub.foreignLinkLabel"),
                                                     QStringLiteral("About shared drawing"))));
}

HubServer::Answer HubServer::liveRooms() const {
    QJsonArray rooms;
    // The pages find their entries by id, so the order in this list does not matter to them.
    for (const RoomCard& card : cards())
        rooms.append(card.live());
    return json(QJsonObject{{"rooms", rooms}});
}

HubServer::Answer HubServer::roomPage(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return answerOf(404, HTML, HubPages::notFound(QStringLiteral("No such room")));
    return answerOf(200, HTML, HubPages::room(card(*room)));
}

HubServer::Answer HubServer::logsPage(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return answerOf(404, HTML, HubPages::notFound(QStringLiteral("No such room")));
    // For a keyword room the log records are not even read; the page gets an empty list and
    // explains why.
    return answerOf(
        200, HTML,
        HubPages::logs(card(*room), room->hasKeyword ? std::vector<LogRecord>() : _database->logs(room->id)));
}

HubServer::Answer HubServer::logPlayerPage(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    const std::optional<int> number = logNumber(fields);
    // An unknown room, a keyword room, a bad number and a missing log all end in the same 404, so
    // the answer does not tell which it was.
    if (room && !room->hasKeyword && number)
        for (const LogRecord& log : _database->logs(room->id))
            if (log.number == *number)
                return answerOf(200, HTML, HubPages::logPlayer(*room, log));
    return answerOf(404, HTML, HubPages::notFound(QStringLiteral("No such log")));
}

HubServer::Answer HubServer::thumbnail(const FormFields& fields) const {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    std::unique_ptr<BlobReader> png;
    if (room && !room->hasKeyword) {
        const std::optional<int> number = logNumber(fields);
        // Without a usable ln the room's own picture is meant, so ln=abc gives the same picture as
        // no ln.
        png =
            number ? _database->openLogThumbnail(room->id, *number) : _database->openRoomThumbnail(room->id);
    }
    // Unknown rooms, keyword rooms and missing pictures get the placeholder with status 200, so an
    // img element shows a grey area rather than a broken picture.
    if (!png)
        return answerOf(200, "image/png", _placeholderThumbnail);
    return streamed("image/png", std::move(png));
}

HubServer::Answer HubServer::getRoomKey(const FormFields& fields, const QHostAddress& from) {
    const std::optional<RoomRecord> room = _database->room(fields.value(QStringLiteral("id")));
    if (!room)
        return error(QStringLiteral("RoomNotFound"));
    // The sender's address goes along because guesses at keywords are judged by it.
    const std::optional<QString> key =
        _rooms.roomKeyFor(room->id, fields.value(QStringLiteral("keyword")), from);
    if (!key)
        return error(QStringLiteral("RequireKeyword"));
    return json(
        QJsonObject{{"code", "success"}, {"room_name", room->name}, {"room_key", *key}, {"id", room->id}});
}

// Empty for an unknown room and for a wrong key alike, so callers answer both the same way.
// Methods that change a room or reveal its settings start with this check.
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
    // A keyword room answers exactly like a log that does not exist.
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
    // The report is only logged; the counts shown on the hub come from the live room. Fields that
    // are not numbers are logged as 0.
    qInfo("room %s: a member reports %d users, audio %d, video %d", qUtf8Printable(room->id),
          fields.value(QStringLiteral("pc")).toInt(), fields.value(QStringLiteral("isAudio")).toInt(),
          fields.value(QStringLiteral("isVideo")).toInt());
    return text(200, "ok");
}

// The checks run from cheap to specific: 403 for a wrong room or key, 400 for something that is no
// PNG, 409 when the room did not expect a picture.
HubServer::Answer HubServer::postThumbnail(const FormFields& fields, const QHostAddress& from) {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return text(403, "wrong room or key");
    const QByteArray png = fields.file(QStringLiteral("img"));
    if (!isPng(png))
        return text(400, "img is not a PNG picture");
    const auto live = _rooms.room(room->id);
    // lpt decides whether the picture belongs to a log or to the room itself; each has its own
    // accept call, which can refuse it.
    const bool forLog = platform::isTrueLike(QJsonValue(fields.value(QStringLiteral("lpt"))));
    const bool accepted = forLog ? live->acceptLogThumbnail(png, from) : live->acceptRoomThumbnail(png, from);
    return accepted ? text(200, "ok") : text(409, "no thumbnail was asked for");
}

HubServer::Answer HubServer::putLogFile(const FormFields& fields, const QHostAddress& from) {
    const std::optional<RoomRecord> room = keyedRoom(fields);
    if (!room)
        return text(403, "wrong room or key");
    const QByteArray km2 = fields.file(QStringLiteral("bin"));
    Km2Log log;
    try {
        // Decoding comes before the room is asked, so a broken file gets 400 and does not reach
        // it. The decoder's limit is eight times the upload limit: 4 MiB of upload would give 32
        // MiB.
        log = decodeKm2(km2, Km2Limits{_limits.maxUploadBytes * 8});
    } catch (const Km2FormatError& failure) {
        return text(400, failure.what());
    }
    const QByteArray png = fields.file(QStringLiteral("img"));
    // The picture is optional: if img is missing or no PNG, the log is still offered, with an
    // empty picture.
    const bool accepted = _rooms.room(room->id)->acceptLogFile(log, isPng(png) ? png : QByteArray(), from);
    return accepted ? text(200, "ok") : text(409, "no log was asked for");
}

} // namespace vorel::service
