// SPDX-License-Identifier: MIT
#include "platform/codec/PngEncoder.h"
#include "platform/net/HttpRequest.h"
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "service/GuessThrottle.h"
#include "service/RoomDirectory.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/StorageBackends.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace vorel::test {
namespace {

using platform::HttpFields;
using platform::HttpRequest;

// Tests the service from outside, as room clients and web visitors meet it: most cases start it,
// send HTTP requests to its hub and compare statuses, bodies or stored bytes. The request helpers
// end in a Reply, and wait keeps the event loop turning until one is there, because the fixture's
// service answers on the same thread. Upload cases depend on an order: a member joins, draws, the
// virtual clock runs the round out and roomUploadInfo arrives; an upload before that is refused.
// Later cases read the database files directly or run the service binary as its own process.
struct Reply {
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object gives an empty object, so looking up a field in it yields
    // an undefined value and the comparison in the test fails.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Either callback ends the wait, so a failed request also comes back as a Reply with a status to
// compare. The callbacks are set after the request was started, which relies on nothing being
// reported before events are next processed.
Reply wait(const std::shared_ptr<HttpRequest>& request) {
    bool done = false;
    request->onComplete = [&] { done = true; };
    request->onError = [&](const QString&) { done = true; };
    waitUntil([&] { return done; });
    return {request->status(), request->bytes()};
}

// The tests fetch the same address repeatedly while the state behind it changes, so the request is
// marked noCache before it is sent.
Reply get(const QString& url, const HttpFields& query = {}) {
    auto request = HttpRequest::create();
    request->noCache = true;
    request->get(QUrl(url), query);
    return wait(request);
}

Reply postForm(const QString& url, const HttpFields& fields) {
    auto request = HttpRequest::create();
    request->noCache = true;
    request->postForm(QUrl(url), fields);
    return wait(request);
}

using Files = QList<std::pair<QString, QByteArray>>;
// The header names the boundary as it stands here, while the delimiter lines in the body put two
// more dashes before it. Both must come from this one constant, or the service finds no parts.
const QByteArray BOUNDARY = "------------------------------3f9ab2c71k";

// A multipart body byte for byte as the room client writes it: a lower-case "d" in the header
// name, no content type for files, and no closing delimiter after the last part.
QByteArray multipartBody(const HttpFields& fields, const Files& files) {
    // The first delimiter is written here and each part then writes the one that follows it. A
    // single field id=7 gives the delimiter line, the disposition line, an empty line, 7, and the
    // delimiter line again.
    QByteArray body = "--" + BOUNDARY + "\r\n";
    const auto part = [&](const QString& name, const QByteArray& data, bool isFile) {
        body += "Content-disposition: form-data; name=\"" + name.toUtf8() + "\"";
        if (isFile)
            body += "; filename=\"" + name.toUtf8() + "\"";
        body += "\r\n\r\n" + data + "\r\n--" + BOUNDARY + "\r\n";
    };
    for (const auto& [name, value] : fields)
        part(name, value.toUtf8(), false);
    for (const auto& [name, data] : files)
        part(name, data, true);
    return body;
}

// Connects from the default loopback address, the one a RawRoomClient made without an address also
// uses. The service ties an upload to the address of the member it asked, so this can answer for
// such a member, while other addresses need postMultipartFrom.
Reply postMultipart(const QString& url, const HttpFields& fields, const Files& files) {
    auto request = HttpRequest::create();
    request->setHeader("Content-type", "multipart/form-data; boundary=" + BOUNDARY);
    request->post(QUrl(url), multipartBody(fields, files));
    return wait(request);
}

// The same post from another loopback address, written by hand (the HTTP client cannot choose
// the address it connects from), with more header lines if given; the answer's status, 0 when
// the connection was closed unanswered.
int postMultipartFrom(const QHostAddress& from, quint16 port, const QString& path, const HttpFields& fields,
                      const Files& files, const QByteArray& moreHeaders = {}) {
    const QByteArray body = multipartBody(fields, files);
    QTcpSocket socket;
    socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return 0;
    // Each line in moreHeaders must bring its own line end, because only the empty line that
    // closes the header is added after it. Content-Length counts the bytes of the finished body.
    socket.write("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Type: multipart/form-data; boundary=" + BOUNDARY + "\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n" + moreHeaders + "\r\n" + body);
    QByteArray answer;
    // The end of the header is enough, since only the status is wanted. A closed connection ends
    // the wait too, which is how a request dropped without an answer is noticed.
    waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
    });
    // The prefix is nine characters long, so from "HTTP/1.1 409 Conflict" the three characters at
    // position 9 are 409.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Has the size of the placeholder the hub serves for a room without a picture. Different colours
// give different bytes, so a test can tell which of two uploads was kept.
QByteArray thumbnailPng(QColor colour) {
    QImage image(533, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return platform::PngEncoder::encode(image);
}

using HubServerTest = ServiceFixture;
using HubStorageTest = OnEachStorage<ServiceFixture>;
VOREL_ON_EACH_STORAGE(HubStorageTest);

TEST_F(HubServerTest, WebApiAnswersAsTheClientExpects) {
    startService();
    const QString api = hubUrl("/z1/hub/room/api/");
    // An open room gives its key at once. For the closed room a missing and a wrong keyword get
    // the same label, so the answer does not tell the two apart.
    const struct {
        QString id;
        QString keyword;
        QJsonObject expected;
    } keyCases[] = {
        {"7", "", {{"code", "success"}, {"room_name", "Open"}, {"room_key", openRoom.roomKey}, {"id", "7"}}},
        {"room_8", "", {{"code", "error"}, {"label", "RequireKeyword"}}},
        {"room_8", "ume", {{"code", "error"}, {"label", "RequireKeyword"}}},
        {"room_8",
         KEYWORD,
         {{"code", "success"}, {"room_name", "Closed"}, {"room_key", keywordRoom.roomKey}, {"id", "room_8"}}},
        {"404", "", {{"code", "error"}, {"label", "RoomNotFound"}}},
    };
    for (const auto& c : keyCases) {
        HttpFields query{{"id", c.id}};
        // An empty keyword leaves the parameter out of the query altogether, as opposed to sending
        // it with no value.
        if (!c.keyword.isEmpty())
            query.append({"keyword", c.keyword});
        const Reply reply = get(api + "getRoomKey.php", query);
        // Refusals travel in the JSON with status 200, even for a room that does not exist; only
        // code and label tell them from a success.
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json(), c.expected) << c.id.toStdString() << " " << c.keyword.toStdString();
    }

    // The clear_time of 1 is a minute, which is why the tests that end a round in this room
    // advance the clock by 60'000 ms.
    const Reply settings = postForm(api + "getRoomSettings.php", {{"id", "7"}, {"rk", openRoom.roomKey}});
    EXPECT_EQ(settings.json(),
              (QJsonObject{{"room_key", openRoom.roomKey},
                           {"room_id", "7"},
                           {"game_param", QJsonObject{{"clear_time", 1}, {"pencil_size_min", 1.5}}}}));
    EXPECT_FALSE(
        postForm(api + "getRoomSettings.php", {{"id", "7"}, {"rk", "wrong"}}).json().contains("game_param"));
    // The room exists, but nothing has been recorded in it yet, so its first log number is not
    // found.
    EXPECT_EQ(postForm(api + "getLogFile.php", {{"id", "7"}, {"ln", "1"}}).status, 404);
    EXPECT_EQ(get(hubUrl("/z1/hub/nothing.php")).status, 404);
}

TEST_F(HubServerTest, UploadOnRequestIsStoredAndServedBackByGetLogFile) {
    virtualTime.emplace();
    startService();
    RawRoomClient member(roomPort());
    ASSERT_TRUE(member.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    const QString info = hubUrl("/z1/hub/room/info/");
    const HttpFields keyed{{"id", openRoom.id}, {"rk", openRoom.roomKey}};
    // Nothing was asked for yet.
    EXPECT_EQ(postMultipart(info + "postThumbnail.php", keyed, {{"img", thumbnailPng(Qt::red)}}).status, 409);

    member.send("roomDrawData", QJsonObject{},
                service::DemoSeed::pencilRecord(0xFF0000FF, 3, {{1, 1}, {90, 40}}));
    // The service sends a drawing back to its sender as well. Waiting for it makes sure the stroke
    // belongs to the round before the clock ends that round.
    ASSERT_TRUE(member.waitFor("roomDrawData"));
    (*virtualTime)->advance(60'000);
    ASSERT_TRUE(member.waitFor("roomUploadInfo"));

    // The member's answer, as the client makes it: info, the log's thumbnail, then log and thumbnail.
    Km2Log log;
    // The log is built from what came back from the service and not from what was sent, because an
    // upload is compared with what the room relayed.
    log.drawLog = member.received("roomDrawData");
    const QByteArray km2 = encodeKm2(log);
    const QByteArray png = thumbnailPng(Qt::blue);
    EXPECT_EQ(
        postForm(
            info + "postInfo.php",
            {{"pc", "1"}, {"rk", openRoom.roomKey}, {"id", openRoom.id}, {"isAudio", "0"}, {"isVideo", "0"}})
            .body,
        "ok");
    // A wrong key is refused with 403 and a body that cannot be read as a log with 400. Neither
    // uses up the request for an upload, since the correct one below still succeeds.
    EXPECT_EQ(postMultipart(info + "putLogFile.php", {{"rk", "wrong"}, {"id", openRoom.id}, {"ail", ","}},
                            {{"bin", km2}})
                  .status,
              403);
    EXPECT_EQ(postMultipart(info + "putLogFile.php",
                            {{"rk", openRoom.roomKey}, {"id", openRoom.id}, {"ail", ","}},
                            {{"bin", "not a log"}})
                  .status,
              400);
    EXPECT_EQ(postMultipart(info + "postThumbnail.php",
                            {{"id", openRoom.id}, {"rk", openRoom.roomKey}, {"lpt", "1"}}, {{"img", png}})
                  .body,
              "ok");
    EXPECT_EQ(postMultipart(info + "putLogFile.php",
                            {{"rk", openRoom.roomKey}, {"id", openRoom.id}, {"ail", ","}},
                            {{"bin", km2}, {"img", png}})
                  .body,
              "ok");
    // One upload per request.
    EXPECT_EQ(postMultipart(info + "putLogFile.php",
                            {{"rk", openRoom.roomKey}, {"id", openRoom.id}, {"ail", ","}}, {{"bin", km2}})
                  .status,
              409);

    // Logs are numbered from 1 within their room. The file must come back byte for byte as
    // uploaded, not merely decode to the same messages.
    const Reply file =
        postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", openRoom.id}, {"ln", "1"}});
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, km2);
    EXPECT_EQ(get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", openRoom.id}, {"ln", "1"}}).body, png);
    EXPECT_TRUE(get(hubUrl("/z1/hub/room/logs.php"), {{"id", openRoom.id}})
                    .body.contains("/z1/hub/room/logPlayer.php?id=7&amp;ln=1"));
}

TEST_F(HubServerTest, ATrustedProxysRequestsComeFromTheClientItNames) {
    virtualTime.emplace();
    const QHostAddress proxy("127.0.0.9");
    const QHostAddress memberAddress("127.0.0.2");
    service::ServiceOptions options;
    options.trustedProxies = {proxy};
    startService(options);
    RawRoomClient member(roomPort(), memberAddress);
    ASSERT_TRUE(member.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    member.send("roomDrawData", QJsonObject{},
                service::DemoSeed::pencilRecord(0xFF0000FF, 3, {{1, 1}, {90, 40}}));
    ASSERT_TRUE(member.waitFor("roomDrawData"));
    (*virtualTime)->advance(60'000);
    ASSERT_TRUE(member.waitFor("roomUploadInfo"));

    const HttpFields logThumbnail{{"id", openRoom.id}, {"rk", openRoom.roomKey}, {"lpt", "1"}};
    const Files thumbnail{{"img", thumbnailPng(Qt::blue)}};
    struct Case {
        const char* what;
        QHostAddress from;
        QByteArray headers;
        // Zero stands for a connection closed without an answer, as postMultipartFrom returns it.
        int status;
    };
    // Only the last acceptance can succeed: the thumbnail is taken once.
    const std::vector<Case> cases{
        {"the proxy names nobody", proxy, {}, 0},
        {"the proxy names another client", proxy, "X-Forwarded-For: 127.0.0.3\r\n", 409},
        {"the client's own header before the proxy's", proxy,
         "X-Forwarded-For: 127.0.0.2\r\nX-Forwarded-For: 127.0.0.3\r\n", 409},
        {"an untrusted peer's header", QHostAddress("127.0.0.3"), "X-Forwarded-For: 127.0.0.2\r\n", 409},
        {"the proxy names the member, last of the list", proxy, "X-Forwarded-For: 127.0.0.3, 127.0.0.2\r\n",
         200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postMultipartFrom(c.from, service->httpPort(), "/z1/hub/room/info/postThumbnail.php",
                                    logThumbnail, thumbnail, c.headers),
                  c.status)
            << c.what;
}

TEST_F(HubServerTest, OnlyTheMemberAskedMayUploadAndOnlyWhatTheRoomRelayed) {
    virtualTime.emplace();
    startService();
    RawRoomClient member(roomPort());
    ASSERT_TRUE(member.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    // Anyone may hold an open room's key; this stranger joins from another address.
    const QHostAddress stranger("127.0.0.2");
    RawRoomClient other(roomPort(), stranger);
    ASSERT_TRUE(other.joinAs(openRoom.id, openRoom.roomKey, "Eve", "sid-e"));
    // Both arrivals must have been announced before anyone draws, so that the stranger is in the
    // room and receives the stroke.
    ASSERT_TRUE(member.waitFor("roomUserNew", 2));
    // The count given to waitFor runs over the whole connection, so round 2 waits for the second
    // drawing and the second upload request. The round number is also the first x coordinate,
    // which makes the strokes of the two rounds differ.
    const auto drawAndEndTheRound = [&](int round) {
        member.send("roomDrawData", QJsonObject{},
                    service::DemoSeed::pencilRecord(0xFF0000FF, 3, {{double(round), 1}, {90, 40}}));
        ASSERT_TRUE(other.waitFor("roomDrawData", round));
        (*virtualTime)->advance(60'000);
        ASSERT_TRUE(member.waitFor("roomUploadInfo", round));
    };
    drawAndEndTheRound(1);

    const QString info = "/z1/hub/room/info/";
    const HttpFields keyed{{"id", openRoom.id}, {"rk", openRoom.roomKey}, {"ail", ","}};
    const HttpFields logThumbnail{{"id", openRoom.id}, {"rk", openRoom.roomKey}, {"lpt", "1"}};
    Km2Log relayed;
    // The stranger's log is built from its own copy of the relayed messages. It is therefore true
    // in content, and the refusal can only rest on who sends it.
    relayed.drawLog = other.received("roomDrawData");
    const QByteArray png = thumbnailPng(Qt::blue);
    const QByteArray forgedPng = thumbnailPng(Qt::green);
    const quint16 http = service->httpPort();
    // The stranger's log and thumbnail are refused, even a true log.
    EXPECT_EQ(postMultipartFrom(stranger, http, info + "putLogFile.php", keyed,
                                {{"bin", encodeKm2(relayed)}, {"img", forgedPng}}),
              409);
    EXPECT_EQ(
        postMultipartFrom(stranger, http, info + "postThumbnail.php", logThumbnail, {{"img", forgedPng}}),
        409);
    // The member asked sends the log's thumbnail once; it cannot be replaced after.
    EXPECT_EQ(postMultipart(hubUrl(info + "postThumbnail.php"), logThumbnail, {{"img", png}}).body, "ok");
    EXPECT_EQ(postMultipart(hubUrl(info + "postThumbnail.php"), logThumbnail, {{"img", forgedPng}}).status,
              409);
    // Nor can it pass off a stroke that was never drawn.
    Km2Log forged = relayed;
    // The false stroke borrows the request of a real message and is signed after it is built. That
    // makes it well formed, so the 409 comes from comparing it with what the room relayed and not
    // from a bad signature.
    forged.drawLog.push_back(
        VorelData::create("roomDrawData", *relayed.drawLog[0].request,
                          service::DemoSeed::pencilRecord(0xFF00FF00, 50, {{0, 0}, {1900, 1000}})));
    forged.drawLog.back().updateSign();
    EXPECT_EQ(postMultipart(hubUrl(info + "putLogFile.php"), keyed, {{"bin", encodeKm2(forged)}}).status,
              409);
    EXPECT_EQ(get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", openRoom.id}, {"ln", "1"}}).body, png);
    // Log 1 exists although no log upload was accepted: the service has its own record of the
    // round. It holds the one relayed stroke, whereas the forged log had two.
    EXPECT_EQ(decodeKm2(*service->database().logFile(openRoom.id, 1)).drawLog.size(), 1u);

    // What the room relayed is taken from the member asked, with its thumbnail.
    drawAndEndTheRound(2);
    // A log covers one round, but received returns the drawings of both, so only the last one is
    // taken.
    relayed.drawLog = {other.received("roomDrawData").back()};
    EXPECT_EQ(
        postMultipart(hubUrl(info + "putLogFile.php"), keyed, {{"bin", encodeKm2(relayed)}, {"img", png}})
            .body,
        "ok");
    EXPECT_EQ(get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", openRoom.id}, {"ln", "2"}}).body, png);
}

TEST_F(HubServerTest, HubPagesListRoomsWithTheirLinksAndOneForeignLink) {
    startService();
    service->database().createRoom({"9", "<b>Tom & Jerry</b>", {}, {}, 30, 1});
    // Gives the keyword room a log, so that its absence from the pages below is a refusal and not
    // just an empty list.
    service->database().addLog(keywordRoom.id, encodeKm2({}), 0);
    RawRoomClient member(roomPort());
    ASSERT_TRUE(member.join(openRoom.id, openRoom.roomKey));

    const QString hub = QString::fromUtf8(get(hubUrl("/z1/hub/")).body);
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=7\""));
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=room_8\""));
    EXPECT_TRUE(hub.contains("src=\"/z1/hub/room/thumbnail.php?id=7\""));
    EXPECT_TRUE(hub.contains("<span class=\"members\">1 drawing now</span>"));
    // What the pages' script reads every few seconds to keep the cards up to date.
    QJsonObject live;
    // The room is searched by id, so the order of the list does not matter. If it is missing, live
    // stays empty and the checks after the loop fail.
    for (const QJsonValue room : get(hubUrl("/z1/hub/rooms.json")).json().value("rooms").toArray())
        if (room["id"] == "7")
            live = room.toObject();
    EXPECT_EQ(live.value("members"), 1);
    EXPECT_EQ(live.value("running"), true);
    // The clock is real in this test, so the time left can only be checked as positive.
    EXPECT_GT(live.value("remainingMs").toDouble(), 0);
    EXPECT_TRUE(hub.contains("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"));
    EXPECT_FALSE(hub.contains("<b>Tom"));
    // Links within the hub start with a slash, so the one absolute address on the page is the
    // foreign link. The search text also matches https.
    EXPECT_EQ(hub.count("href=\"http"), 1);
    EXPECT_TRUE(hub.contains("href=\"https://example.org/\""));

    // A keyword guards the room's recordings too.
    EXPECT_FALSE(
        get(hubUrl("/z1/hub/room/logs.php"), {{"id", keywordRoom.id}}).body.contains("logPlayer.php"));
    // The log exists, but the answer is the same 404 as for a missing one, so it does not give
    // away that there is something to ask for.
    EXPECT_EQ(
        postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", keywordRoom.id}, {"ln", "1"}}).status,
        404);
    const QByteArray placeholder = get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", "7"}}).body;
    EXPECT_TRUE(QImage::fromData(placeholder).size() == QSize(533, 300));
}

TEST_F(HubServerTest, TheForeignLinkIsOnlyEverAWebAddress) {
    startService();
    // An accepted address appears as given, with its ampersands escaped for HTML. Script and data
    // addresses, other schemes, an address without a scheme and one without a host all fall back
    // to the default link.
    const struct {
        QString setting;
        QString href;
    } cases[] = {
        {"https://drawing.example/about?a=1&b=2", "https://drawing.example/about?a=1&amp;b=2"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        {"javascript:alert(document.cookie)", "https://example.org/"},
        {"JavaScript:alert(1)", "https://example.org/"},
        {"data:text/html,<script>alert(1)</script>", "https://example.org/"},
        {"//elsewhere.example/", "https://example.org/"},
        {"http:///no-host", "https://example.org/"},
        {"ftp://files.example/", "https://example.org/"},
    };
    for (const auto& c : cases) {
        // The setting is changed while the service runs and must show in the very next page,
        // without a restart.
        service->database().setSetting("hub.foreignLinkUrl", c.setting);
        const QString hub = QString::fromUtf8(get(hubUrl("/z1/hub/")).body);
        EXPECT_TRUE(hub.contains("href=\"" + c.href + "\"")) << c.setting.toStdString();
        // A setting counts as accepted when its escaped form is the expected link, as with
        // a=1&amp;b=2. A refused one must not appear anywhere on the page, not even as text.
        const bool refused = c.href != c.setting.toHtmlEscaped();
        EXPECT_EQ(hub.contains(c.setting.toHtmlEscaped()), !refused) << c.setting.toStdString();
    }
}

TEST_P(HubStorageTest, RoomsLogsAndSecretsSurviveARestart) {
    service::ServiceOptions options;
    options.databasePath = location;
    startService(options);
    const QByteArray km2 = encodeKm2({});
    service->database().addLog(openRoom.id, km2, 0);
    // Copied before the restart, so that the key is compared with the one from the first run
    // whatever the fixture holds afterwards.
    const service::RoomRecord before = keywordRoom;
    // The first service must be gone before a second one opens the same storage.
    service.reset();

    startService(options);
    const Reply key =
        get(hubUrl("/z1/hub/room/api/getRoomKey.php"), {{"id", before.id}, {"keyword", KEYWORD}});
    EXPECT_EQ(key.json().value("room_key"), before.roomKey);
    EXPECT_EQ(postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", "7"}, {"ln", "1"}}).body, km2);
    // The return value is the new log's number. It is 2, so numbering goes on from the stored logs
    // after a restart.
    EXPECT_EQ(service->database().addLog(openRoom.id, km2, 0), 2);
    // The secrets are kept as salted digests, never as given.
    const QByteArray stored = storedBytes();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(KEYWORD));
    EXPECT_FALSE(stored.contains(KICK_PASSWORD));
}

TEST(DemoSeed, WritesPencilRecordsAsTheClientDoes) {
    EXPECT_EQ(service::DemoSeed::pencilRecord(0xFF000000, 2, {{100.5, 200.25}, {101, 200}}),
              "000205S#&mE01k0bze0m,u0bEI0mX,");
}

using DemoSeedTest = OnEachStorage<::testing::Test>;
VOREL_ON_EACH_STORAGE(DemoSeedTest);

TEST_P(DemoSeedTest, SeedsThreeRoomsOnceWithARecordedPencilLog) {
    service::ServiceDatabase database(location);
    service::DemoSeed::seed(database, "kw", "");
    // The second call brings another keyword, yet the first still opens room 2 below: seeding
    // leaves rooms that are already there as they are.
    service::DemoSeed::seed(database, "other", "");
    ASSERT_EQ(database.rooms().size(), 3u);
    EXPECT_TRUE(database.room("2")->hasKeyword);
    EXPECT_TRUE(database.roomKeyFor("2", "kw"));
    // A room seeded with an empty kick password has none, and an empty guess must not count as
    // matching it.
    EXPECT_FALSE(database.kickPasswordMatches("1", ""));
    ASSERT_EQ(database.logs("3").size(), 1u);
    const Km2Log log = decodeKm2(*database.logFile("3", 1));
    ASSERT_EQ(log.drawLog.size(), 5u);
    for (const VorelData& message : log.drawLog) {
        EXPECT_TRUE(message.hasValidSign());
        EXPECT_TRUE(message.data->startsWith("000"));
    }
    EXPECT_FALSE(database.logThumbnail("3", 1).isEmpty());
}

TEST(ServiceProgram, PrintsItsPortsAndServesTheSeededHub) {
    QProcess program;
    program.start(VOREL_SERVICE_BINARY, {"--seed", "demo", "--demo-keyword", "kw", "--db", ":memory:"});
    // Both port lines have to be complete before either is read. Peeking counts line ends without
    // consuming them; otherwise the second readLine could return half a line.
    ASSERT_TRUE(waitUntil([&] {
        return program.canReadLine() && program.bytesAvailable() >= 10 && program.peek(200).count('\n') >= 2;
    }));
    const QString httpLine = QString::fromUtf8(program.readLine()).trimmed();
    const QString roomLine = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(httpLine.startsWith("http ")) << httpLine.toStdString();
    ASSERT_TRUE(roomLine.startsWith("room ")) << roomLine.toStdString();
    // Cutting the five characters of "http " leaves the port, which is not known beforehand. The
    // room line is cut the same way.
    const Reply hub = get(QString("http://127.0.0.1:%1/z1/hub/").arg(httpLine.mid(5)));
    EXPECT_TRUE(hub.body.contains("Recorded room"));
    RawRoomClient client(roomLine.mid(5).toUShort());
    EXPECT_TRUE(client.connected());
    program.kill();
    program.waitForFinished();

    // Started with the common soft limit of 1024 descriptors, it raises it to what its
    // connection bounds need.
    QProcess limited;
    // The S option lowers only the soft limit, leaving the hard one as room to raise it. With exec
    // the service takes over the shell's process, so processId leads to the service's own limits
    // in /proc.
    limited.start("/bin/sh", {"-c", QString("ulimit -Sn 1024 && exec %1").arg(VOREL_SERVICE_BINARY)});
    ASSERT_TRUE(waitUntil([&] { return limited.canReadLine(); }));
    QFile limits(QString("/proc/%1/limits").arg(limited.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    // Takes the text after the label and reduces its padding to single spaces, so field 0 is the
    // soft limit and field 1 the hard one.
    const QString openFiles =
        QString::fromUtf8(limits.readAll()).section("Max open files", 1, 1).simplified();
    // Soft and hard limit; the hard one caps what it can take.
    const qint64 hard = openFiles.section(' ', 1, 1).toLongLong();
    // The sum is 1512. With a hard limit of 4096 the soft one must reach 1512, while with a hard
    // limit of 1024 it can only reach 1024 and that is enough.
    EXPECT_GE(openFiles.section(' ', 0, 0).toLongLong(), std::min<qint64>(hard, 1000 + 256 + 256))
        << openFiles.toStdString();
    limited.kill();
    limited.waitForFinished();

    QProcess refused;
    refused.start(VOREL_SERVICE_BINARY, {"--seed", "demo"});
    ASSERT_TRUE(refused.waitForFinished());
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(refused.readAllStandardError().contains("--demo-keyword"));
}

// Every text the rooms table holds for the room, as a reader of the file finds it.
QStringList storedTexts(const QString& path, const QString& roomId) {
    QStringList texts;
    {
        // The connection has its own name, so it does not disturb other connections in this
        // process. Qt requires that no database or query object still uses a connection when it is
        // removed, hence the inner block.
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "reader");
        reader.setDatabaseName(path);
        EXPECT_TRUE(reader.open());
        QSqlQuery query(reader);
        // Selecting every column keeps the check complete when the table gains new ones.
        EXPECT_TRUE(query.exec("SELECT * FROM rooms WHERE id = '" + roomId + "'"));
        while (query.next())
            for (int i = 0; i < query.record().count(); ++i)
                texts.append(query.value(i).toString());
    }
    QSqlDatabase::removeDatabase("reader");
    return texts;
}

TEST_F(HubServerTest, AReaderOfTheDatabaseFileCannotEnterAKeywordRoom) {
    QTemporaryDir folder;
    service::ServiceOptions options;
    options.databasePath = folder.filePath("service.db");
    startService(options);
    const QStringList texts = storedTexts(options.databasePath, keywordRoom.id);
    ASSERT_FALSE(texts.isEmpty());
    QByteArray files;
    // SQLite may hold recent changes in the write-ahead file before moving them to the main one,
    // so both are searched. A file that is not there is passed over.
    for (const char* suffix : {"", "-wal"}) {
        QFile file(options.databasePath + suffix);
        if (file.open(QIODevice::ReadOnly))
            files += file.readAll();
    }
    EXPECT_FALSE(files.contains(keywordRoom.roomKey.toUtf8()));
    EXPECT_FALSE(files.contains(KEYWORD));
    EXPECT_FALSE(files.contains(KICK_PASSWORD));
    // Not one stored text admits as the key; the keyword gives the key that does.
    for (const QString& text : texts) {
        RawRoomClient client(roomPort());
        EXPECT_FALSE(client.join(keywordRoom.id, text)) << text.toStdString();
    }
    const Reply key =
        get(hubUrl("/z1/hub/room/api/getRoomKey.php"), {{"id", keywordRoom.id}, {"keyword", KEYWORD}});
    RawRoomClient member(roomPort());
    EXPECT_TRUE(member.join(keywordRoom.id, key.json().value("room_key").toString()));
}

TEST(Secrets, DigestsOfEarlierDatabasesAreUpgradedWhenTheSecretIsGiven) {
    QTemporaryDir folder;
    const QString path = folder.filePath("old.db");
    const QString salt(32, 'a');
    // Builds the older digest: the salt, a dollar sign, then the hex SHA-256 of the salt followed
    // by the secret.
    const auto legacy = [&](const QString& secret) {
        return salt + "$" +
               QCryptographicHash::hash((salt + secret).toUtf8(), QCryptographicHash::Sha256).toHex();
    };
    {
        // The rooms table as earlier versions made it: keys in the clear, salted SHA-256 digests.
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
        old.setDatabaseName(path);
        ASSERT_TRUE(old.open());
        QSqlQuery query(old);
        ASSERT_TRUE(
            query.exec("CREATE TABLE rooms (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
                       " name TEXT NOT NULL, room_key TEXT NOT NULL, keyword_digest TEXT NOT NULL DEFAULT '',"
                       " kick_password_digest TEXT NOT NULL DEFAULT '', clear_time INTEGER NOT NULL,"
                       " pencil_size_min REAL NOT NULL, thumbnail BLOB)"));
        ASSERT_TRUE(query.exec("INSERT INTO rooms (id, name, room_key, keyword_digest, kick_password_digest, "
                               "clear_time, pencil_size_min) VALUES ('k', 'Keyword', 'oldkey', '" +
                               legacy("kw") + "', '" + legacy("kick") + "', 30, 1)"));
    }
    QSqlDatabase::removeDatabase("old");

    // Opening the file already converts it: the clear key is gone from the table before any secret
    // was given. The cheapest hash cost keeps the test quick.
    service::ServiceDatabase database(path, service::SecretHashCost::cheapest());
    EXPECT_FALSE(storedTexts(path, "k").contains("oldkey"));
    // Who holds the old key still gets in until the keyword is next given.
    EXPECT_TRUE(database.roomKeyMatches("k", "oldkey"));
    EXPECT_FALSE(database.roomKeyFor("k", "wrong"));
    // The right keyword replaces the old key with a new one and ends the old one's use. A wrong
    // keyword must not, which is why it is tried first. Asking again returns the same new key, so
    // members who hold it are not shut out.
    const std::optional<QString> key = database.roomKeyFor("k", "kw");
    ASSERT_TRUE(key);
    EXPECT_TRUE(database.roomKeyMatches("k", *key));
    EXPECT_FALSE(database.roomKeyMatches("k", "oldkey"));
    EXPECT_EQ(database.roomKeyFor("k", "kw"), key);
    EXPECT_FALSE(database.kickPasswordMatches("k", "kick!"));
    EXPECT_TRUE(database.kickPasswordMatches("k", "kick"));
    const QStringList texts = storedTexts(path, "k");
    EXPECT_TRUE(
        std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("sealed1$"); }));
    EXPECT_TRUE(
        std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("$argon2id$"); }));
    EXPECT_FALSE(texts.contains(legacy("kw")));
    EXPECT_FALSE(texts.contains(legacy("kick")));
    // Asked once more because the first match replaced the old digest; this one is checked against
    // the new form.
    EXPECT_TRUE(database.kickPasswordMatches("k", "kick"));
}

TEST(GuessThrottle, AnIpv6NetworkCountsAsOneAddress) {
    VirtualTime time;
    service::GuessThrottle throttle(2, 1000);
    // The first two share their leading 64 bits, 2001:db8:1:2, and so one count: a failure from
    // each reaches the bound of 2 and blocks both. The third differs in the fourth group and is
    // counted apart.
    const QHostAddress host("2001:db8:1:2::10"), neighbour("2001:db8:1:2:ffff::1"),
        elsewhere("2001:db8:1:3::10");
    throttle.failed(host);
    throttle.failed(neighbour);
    EXPECT_FALSE(throttle.allows(host));
    EXPECT_FALSE(throttle.allows(neighbour));
    EXPECT_TRUE(throttle.allows(elsewhere));
    EXPECT_TRUE(throttle.allows(QHostAddress("::ffff:192.0.2.1")));
    time->advance(1000);
    EXPECT_TRUE(throttle.allows(host));
}

TEST_F(HubServerTest, WrongGuessesAreSlowedPerAddress) {
    virtualTime.emplace();
    startService();
    const QString api = hubUrl("/z1/hub/room/api/getRoomKey.php");
    // A successful answer carries no label, so success reads as an empty string here.
    const auto label = [&](const QString& keyword) {
        return get(api, {{"id", keywordRoom.id}, {"keyword", keyword}}).json().value("label").toString();
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(label(QString("guess%1").arg(i)), "RequireKeyword");
    // Past the bound even the right keyword is not checked, until time has passed.
    EXPECT_EQ(label(KEYWORD), "RequireKeyword");
    (*virtualTime)->advance(6000);
    EXPECT_EQ(label(KEYWORD), "");

    // Kick passwords count against the same bound, for the address and not the connection.
    const QHostAddress guesser("127.0.0.2");
    RawRoomClient target(roomPort());
    ASSERT_TRUE(target.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    // Each connection is closed after three wrong passwords. Two of them make six guesses from one
    // address, more than the five that were enough above, so a new connection does not start with
    // a clean count.
    for (int connection = 0; connection < 2; ++connection) {
        RawRoomClient client(roomPort(), guesser);
        ASSERT_TRUE(client.join(openRoom.id, openRoom.roomKey));
        for (int i = 0; i < 3; ++i)
            client.send("roomKick", QJsonObject{{"target", 1}, {"password", QString("guess%1").arg(i)}});
        EXPECT_TRUE(client.waitClosed());
    }
    RawRoomClient refused(roomPort(), guesser);
    ASSERT_TRUE(refused.join(openRoom.id, openRoom.roomKey));
    refused.send("roomKick", QJsonObject{{"target", 1}, {"password", KICK_PASSWORD}});
    // Sent after the kick on the same connection, so once the chat arrives the kick has been dealt
    // with. Its absence can then be checked at once, with no need to wait for something that
    // should not come.
    refused.send("roomChat", QJsonObject{{"color", "0"}}, "marker");
    ASSERT_TRUE(target.waitFor("roomChat"));
    EXPECT_TRUE(target.received("roomKick").empty());
    // Another address is not held back by the guesser.
    RawRoomClient other(roomPort(), QHostAddress("127.0.0.3"));
    ASSERT_TRUE(other.join(openRoom.id, openRoom.roomKey));
    other.send("roomKick", QJsonObject{{"target", 1}, {"password", KICK_PASSWORD}});
    EXPECT_TRUE(target.waitFor("roomKick"));
}

} // namespace
} // namespace vorel::test
