// SPDX-License-Identifier: MIT
#include "platform/codec/PngEncoder.h"
#include "platform/net/HttpRequest.h"
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "service/RoomDirectory.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace vorel::test {
namespace {

using platform::HttpFields;
using platform::HttpRequest;

struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Reply wait(const std::shared_ptr<HttpRequest>& request) {
    bool done = false;
    request->onComplete = [&] { done = true; };
    request->onError = [&](const QString&) { done = true; };
    waitUntil([&] { return done; });
    return {request->status(), request->bytes()};
}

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

// A multipart body byte for byte as the room client writes it: a lower-case "d" in the header
// name, no content type for files, and no closing delimiter after the last part.
Reply postMultipart(const QString& url, const HttpFields& fields,
                    const QList<std::pair<QString, QByteArray>>& files) {
    const QByteArray boundary = "------------------------------3f9ab2c71k";
    QByteArray body = "--" + boundary + "\r\n";
    const auto part = [&](const QString& name, const QByteArray& data, bool isFile) {
        body += "Content-disposition: form-data; name=\"" + name.toUtf8() + "\"";
        if (isFile)
            body += "; filename=\"" + name.toUtf8() + "\"";
        body += "\r\n\r\n" + data + "\r\n--" + boundary + "\r\n";
    };
    for (const auto& [name, value] : fields)
        part(name, value.toUtf8(), false);
    for (const auto& [name, data] : files)
        part(name, data, true);
    auto request = HttpRequest::create();
    request->setHeader("Content-type", "multipart/form-data; boundary=" + boundary);
    request->post(QUrl(url), body);
    return wait(request);
}

QByteArray thumbnailPng(QColor colour) {
    QImage image(533, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return platform::PngEncoder::encode(image);
}

using HubServerTest = ServiceFixture;

TEST_F(HubServerTest, WebApiAnswersAsTheClientExpects) {
    startService();
    const QString api = hubUrl("/z1/hub/room/api/");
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
        if (!c.keyword.isEmpty())
            query.append({"keyword", c.keyword});
        const Reply reply = get(api + "getRoomKey.php", query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json(), c.expected) << c.id.toStdString() << " " << c.keyword.toStdString();
    }

    const Reply settings = postForm(api + "getRoomSettings.php", {{"id", "7"}, {"rk", openRoom.roomKey}});
    EXPECT_EQ(settings.json(),
              (QJsonObject{{"room_key", openRoom.roomKey},
                           {"room_id", "7"},
                           {"game_param", QJsonObject{{"clear_time", 1}, {"pencil_size_min", 1.5}}}}));
    EXPECT_FALSE(
        postForm(api + "getRoomSettings.php", {{"id", "7"}, {"rk", "wrong"}}).json().contains("game_param"));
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
    ASSERT_TRUE(member.waitFor("roomDrawData"));
    (*virtualTime)->advance(60'000);
    ASSERT_TRUE(member.waitFor("roomUploadInfo"));

    // The member's answer, as the client makes it: info, the log's thumbnail, then log and thumbnail.
    Km2Log log;
    log.drawLog = member.received("roomDrawData");
    const QByteArray km2 = encodeKm2(log);
    const QByteArray png = thumbnailPng(Qt::blue);
    EXPECT_EQ(
        postForm(
            info + "postInfo.php",
            {{"pc", "1"}, {"rk", openRoom.roomKey}, {"id", openRoom.id}, {"isAudio", "0"}, {"isVideo", "0"}})
            .body,
        "ok");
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

    const Reply file =
        postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", openRoom.id}, {"ln", "1"}});
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, km2);
    EXPECT_EQ(get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", openRoom.id}, {"ln", "1"}}).body, png);
    EXPECT_TRUE(get(hubUrl("/z1/hub/room/logs.php"), {{"id", openRoom.id}})
                    .body.contains("/z1/hub/room/logPlayer.php?id=7&amp;ln=1"));
}

TEST_F(HubServerTest, HubPagesListRoomsWithTheirLinksAndOneForeignLink) {
    startService();
    service->database().createRoom({"9", "<b>Tom & Jerry</b>", {}, {}, 30, 1});
    service->database().addLog(keywordRoom.id, encodeKm2({}), 0);
    RawRoomClient member(roomPort());
    ASSERT_TRUE(member.join(openRoom.id, openRoom.roomKey));

    const QString hub = QString::fromUtf8(get(hubUrl("/z1/hub/")).body);
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=7\""));
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=room_8\""));
    EXPECT_TRUE(hub.contains("src=\"/z1/hub/room/thumbnail.php?id=7\""));
    EXPECT_TRUE(hub.contains("Open</a> &middot; 1 drawing"));
    EXPECT_TRUE(hub.contains("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"));
    EXPECT_FALSE(hub.contains("<b>Tom"));
    EXPECT_EQ(hub.count("href=\"http"), 1);
    EXPECT_TRUE(hub.contains("href=\"https://example.org/\""));

    // A keyword guards the room's recordings too.
    EXPECT_FALSE(
        get(hubUrl("/z1/hub/room/logs.php"), {{"id", keywordRoom.id}}).body.contains("logPlayer.php"));
    EXPECT_EQ(
        postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", keywordRoom.id}, {"ln", "1"}}).status,
        404);
    const QByteArray placeholder = get(hubUrl("/z1/hub/room/thumbnail.php"), {{"id", "7"}}).body;
    EXPECT_TRUE(QImage::fromData(placeholder).size() == QSize(533, 300));
}

TEST_F(HubServerTest, TheForeignLinkIsOnlyEverAWebAddress) {
    startService();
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
        service->database().setSetting("hub.foreignLinkUrl", c.setting);
        const QString hub = QString::fromUtf8(get(hubUrl("/z1/hub/")).body);
        EXPECT_TRUE(hub.contains("href=\"" + c.href + "\"")) << c.setting.toStdString();
        const bool refused = c.href != c.setting.toHtmlEscaped();
        EXPECT_EQ(hub.contains(c.setting.toHtmlEscaped()), !refused) << c.setting.toStdString();
    }
}

TEST_F(HubServerTest, RoomsLogsAndSecretsSurviveARestart) {
    QTemporaryDir folder;
    service::ServiceOptions options;
    options.databasePath = folder.filePath("service.db");
    startService(options);
    const QByteArray km2 = encodeKm2({});
    service->database().addLog(openRoom.id, km2, 0);
    const service::RoomRecord before = keywordRoom;
    service.reset();

    startService(options);
    const Reply key =
        get(hubUrl("/z1/hub/room/api/getRoomKey.php"), {{"id", before.id}, {"keyword", KEYWORD}});
    EXPECT_EQ(key.json().value("room_key"), before.roomKey);
    EXPECT_EQ(postForm(hubUrl("/z1/hub/room/api/getLogFile.php"), {{"id", "7"}, {"ln", "1"}}).body, km2);
    EXPECT_EQ(service->database().addLog(openRoom.id, km2, 0), 2);
    // The secrets are kept as salted digests, never as given.
    QFile file(options.databasePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains(KEYWORD));
    EXPECT_FALSE(stored.contains(KICK_PASSWORD));
}

TEST(DemoSeed, SeedsThreeRoomsOnceWithARecordedPencilLog) {
    EXPECT_EQ(service::DemoSeed::pencilRecord(0xFF000000, 2, {{100.5, 200.25}, {101, 200}}),
              "000205S#&mE01k0bze0m,u0bEI0mX,");
    service::ServiceDatabase database(":memory:");
    service::DemoSeed::seed(database, "kw", "");
    service::DemoSeed::seed(database, "other", "");
    ASSERT_EQ(database.rooms().size(), 3u);
    EXPECT_TRUE(database.room("2")->hasKeyword);
    EXPECT_TRUE(database.keywordMatches("2", "kw"));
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
    ASSERT_TRUE(waitUntil([&] {
        return program.canReadLine() && program.bytesAvailable() >= 10 && program.peek(200).count('\n') >= 2;
    }));
    const QString httpLine = QString::fromUtf8(program.readLine()).trimmed();
    const QString roomLine = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(httpLine.startsWith("http ")) << httpLine.toStdString();
    ASSERT_TRUE(roomLine.startsWith("room ")) << roomLine.toStdString();
    const Reply hub = get(QString("http://127.0.0.1:%1/z1/hub/").arg(httpLine.mid(5)));
    EXPECT_TRUE(hub.body.contains("Recorded room"));
    RawRoomClient client(roomLine.mid(5).toUShort());
    EXPECT_TRUE(client.connected());
    program.kill();
    program.waitForFinished();

    QProcess refused;
    refused.start(VOREL_SERVICE_BINARY, {"--seed", "demo"});
    ASSERT_TRUE(refused.waitForFinished());
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(refused.readAllStandardError().contains("--demo-keyword"));
}

} // namespace
} // namespace vorel::test
