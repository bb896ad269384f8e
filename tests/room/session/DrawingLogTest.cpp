// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "platform/codec/Zlib.h"
#include "room/Km2File.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "ui/Log.h"
#include "web/HandyPoster.h"

#include <QImage>

namespace vorel::test {
namespace {

// The parts of a multipart body as the client writes it: name -> content.
QMap<QByteArray, QByteArray> multipartParts(const LoopbackHttpServer::Request& request) {
    const QByteArray type = request.headers.value("content-type");
    // The 9 skips the characters of boundary= and takes the rest of the header as the boundary.
    // With the line end included, the delimiter does not match the closing one, which has two more
    // dashes there.
    const QByteArray delimiter = "--" + type.mid(type.indexOf("boundary=") + 9) + "\r\n";
    QMap<QByteArray, QByteArray> parts;
    QList<QByteArray> pieces;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = request.body.indexOf(delimiter, from);
        if (at < 0)
            break;
        // The body starts with a delimiter, so at equals from in the first round and no empty
        // piece is added.
        if (at > from)
            pieces.append(request.body.mid(from, at - from));
        from = at + delimiter.size();
    }
    for (const QByteArray& piece : pieces) {
        const qsizetype nameAt = piece.indexOf("name=\"") + 6;
        const QByteArray name = piece.mid(nameAt, piece.indexOf('"', nameAt) - nameAt);
        // The first blank line ends the part's headers; later ones belong to the content, which
        // may be binary.
        const qsizetype contentAt = piece.indexOf("\r\n\r\n") + 4;
        // The 2 bytes taken off are the CR LF that belongs to the next delimiter. A repeated name
        // would replace the earlier part, and the map sorts its keys, so tests list them
        // alphabetically and not in sending order.
        parts.insert(name, piece.mid(contentAt, piece.size() - contentAt - 2));
    }
    return parts;
}

// Records drawing in a connected session and replays the resulting files in a second client that
// has no connection. Both clients report into the same events list.
class DrawingLog : public SessionFixture {
protected:
    void TearDown() override {
        SessionFixture::TearDown();
        // The address is static and outlives the test, so it is put back here even when a test
        // ends early; otherwise later tests would post to a server that is gone.
        HandyPoster::homeDir = QStringLiteral("./");
    }
    // A client like the replay screen's: no room, no connection.
    std::shared_ptr<TestClient> replayClient() {
        auto replay = std::make_shared<TestClient>(std::nullopt, std::nullopt, 1, std::nullopt);
        replay->setGrid(0, 0, WIDTH, HEIGHT);
        replay->update();
        // The prefix tells messages of the replaying client from those of the connected one.
        replay->onSystemMessage = [this](const QString& message) { events << "replay system " + message; };
        return replay;
    }
};

TEST_F(DrawingLog, ReplaysOneMessagePerTickThroughTheDispatcher) {
    connect();
    echo(pencilRecord(100, 100), 1, QStringLiteral("b"));
    echo(pencilRecord(100, 200), 2, QStringLiteral("b"));
    server.send(VorelData::create(JVorel2::CODE_ROOM_REMOVE_LIST, QJsonObject{{"list", "1"}}));
    echo(pencilRecord(100, 300), 3, QStringLiteral("b"));
    sync();
    // The log keeps the removal as an entry of its own beside the three strokes, so the replay
    // takes four ticks.
    ASSERT_EQ(client->fullLog.size(), 4u);
    const QByteArray file = client->getKM2();
    // The length is given because the bytes begin with zeros, which would end a plain C string at
    // once.
    EXPECT_TRUE(file.startsWith(QByteArray("\x00\x00\x00\x05", 4)));

    auto replay = replayClient();
    replay->setKM2(file);
    EXPECT_TRUE(replay->replaying());
    EXPECT_EQ(replay->strokeCount(0), 0) << "nothing before the first tick";
    time->advance(16.6);
    EXPECT_TRUE(replay->stroke(0, 1));
    // Two ticks play the second stroke and then the removal of the first, so stroke 3 is still to
    // come.
    time->advance(16.6 * 2);
    EXPECT_FALSE(replay->stroke(0, 1)) << "removed exactly at the removal's tick";
    EXPECT_TRUE(replay->stroke(0, 2));
    EXPECT_FALSE(replay->stroke(0, 3));
    // The first of these ticks plays the fourth and last message; after the second nothing is left
    // and the replay has ended.
    time->advance(16.6 * 2);
    EXPECT_TRUE(replay->stroke(0, 3));
    EXPECT_FALSE(replay->replaying());
    EXPECT_EQ(replay->fullLog.size(), 4u) << "replayed messages are logged too";
    EXPECT_FALSE(replay->connected());
    replay->dispose();
}

TEST_F(DrawingLog, AFileWrittenAfterAClearIsEmpty) {
    connect();
    echo(pencilRecord(100, 100), 1, QStringLiteral("b"));
    server.send(VorelData::create(JVorel2::CODE_ROOM_DRAW_CLEAR));
    sync();
    const Km2Log log = decodeKm2(client->getKM2());
    EXPECT_EQ(log.version, 5);
    EXPECT_EQ(log.canvasWidth, 1920);
    EXPECT_EQ(log.canvasHeight, 1080);
    // The clear leaves no entry of its own either, so the log is empty and does not hold a single
    // clear message.
    EXPECT_TRUE(log.drawLog.empty());
}

TEST_F(DrawingLog, AnotherVersionIsReportedAndReplayedAnyway) {
    Km2Log log;
    log.drawLog.push_back(VorelData::create(JVorel2::CODE_ROOM_DRAW_DATA,
                                            QJsonObject{{"index", 4}, {"sid", "b"}}, pencilRecord(10, 10)));
    QByteArray file = encodeKm2(log);
    // The version fills the first four bytes, high byte first and outside the compressed part.
    // Changing the fourth turns 5 into 6 and leaves the data readable.
    file[3] = 6;
    auto replay = replayClient();
    replay->setKM2(file);
    EXPECT_EQ(events, QStringList{"replay system バージョンが一致しないデータが読み込まれました"});
    time->advance(16.6);
    EXPECT_TRUE(replay->stroke(0, 4));
    replay->dispose();
}

TEST_F(DrawingLog, AnUnreadableFileReplaysNothingAndSaysWhy) {
    Km2Log log;
    log.drawLog.push_back(
        VorelData::create(JVorel2::CODE_ROOM_DRAW_DATA, QJsonObject{{"index", 4}}, pencilRecord(10, 10)));
    const QByteArray good = encodeKm2(log);
    const QByteArray header("\x00\x00\x00\x05", 4);
    // Apart from the first row the version is the expected 5, so those files have to fail in what
    // follows the header: unpacking, decoding or the search for the log.
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"too short", QByteArray("\x00\x00", 2)},
        {"not zlib", header + "not a zlib stream"},
        {"cut off", good.left(good.size() - 6)},
        {"not AMF3", header + platform::deflate(QByteArray("\xff\xff\xff\xff", 4))},
        {"no drawLog", header + platform::deflate(QByteArray("\x0a\x0b\x01\x01", 4))},
    };
    for (const auto& [what, file] : files) {
        auto replay = replayClient();
        replay->setKM2(file);
        EXPECT_FALSE(replay->replaying()) << what;
        // At 16.6 ms a tick this covers six ticks, enough to show strokes if the file had queued
        // some.
        time->advance(100);
        EXPECT_EQ(replay->strokeCount(0), 0) << what;
        const QString newest = Log::text().section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(newest.contains(">setKM2:KM2: ")) << what << ": " << newest.toStdString();
        replay->dispose();
    }
}

TEST_F(DrawingLog, DisposeStopsTheReplay) {
    Km2Log log;
    for (int i = 0; i < 3; ++i)
        log.drawLog.push_back(VorelData::create(JVorel2::CODE_ROOM_DRAW_DATA, QJsonObject{{"index", i}},
                                                pencilRecord(10, 10 + i)));
    auto replay = replayClient();
    replay->setKM2(encodeKm2(log));
    time->advance(16.6);
    replay->dispose();
    // The two strokes left would need two ticks and get time for six. The count stays at 1, so
    // dispose stops the replay but keeps what was drawn.
    time->advance(100);
    EXPECT_EQ(replay->strokeCount(0), 1);
    EXPECT_FALSE(replay->replaying());
}

// Adds a local HTTP server that receives the client's uploads and answers with the current status.
class Uploads : public DrawingLog {
protected:
    void SetUp() override {
        DrawingLog::SetUp();
        http = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::answer(status, "ok"); });
        HandyPoster::homeDir = http->url("/z1/hub/room/").toString();
        connect();
    }
    void requestUploads(const QJsonObject& flags) {
        server.send(VorelData::create(JVorel2::CODE_ROOM_UPLOAD_INFO, flags));
    }
    // The text has to fill the entry from the end of its opening tag to the closing one, so a
    // longer entry with the same words does not count.
    bool logged(const QString& text) const { return Log::text().contains(">" + text + "</FONT>"); }

    int status = 200;
    // Declared after the status, the server is destroyed before it, and its handler reads that
    // field.
    std::unique_ptr<LoopbackHttpServer> http;
};

TEST_F(Uploads, AllThreeInOrderWithTheirFieldsAndFiles) {
    server.send(VorelData::create(
        "roomUserNew", QJsonObject{{"userScreenName", "Ben"}, {"uid", "u1"}, {"sid", "s"}, {"index", 1}}));
    echo(pencilRecord(100, 100), 1, QStringLiteral("s"));
    client->isVideo = true;
    // The flags come as a number, a text and a boolean. The text 0 counts as set, and binaryData
    // makes two posts, a thumbnail and the log file, so three flags give four requests.
    requestUploads({{"info", 1}, {"binaryData", "0"}, {"thumbnail", true}});
    ASSERT_TRUE(waitUntil([&] { return http->requests().size() == 4; }));
    const auto& requests = http->requests();
    EXPECT_EQ(requests[0].requestLine, "POST /z1/hub/room/info/postInfo.php HTTP/1.1");
    EXPECT_EQ(requests[0].body, "id=42&isAudio=0&isVideo=1&pc=1&rk=k7");
    EXPECT_EQ(requests[1].requestLine, "POST /z1/hub/room/info/postThumbnail.php HTTP/1.1");
    EXPECT_EQ(requests[2].requestLine, "POST /z1/hub/room/info/putLogFile.php HTTP/1.1");
    EXPECT_EQ(requests[3].requestLine, "POST /z1/hub/room/info/postThumbnail.php HTTP/1.1");

    const auto withLog = multipartParts(requests[1]);
    EXPECT_EQ(withLog.keys(), (QList<QByteArray>{"id", "img", "lpt", "rk"}));
    EXPECT_EQ(withLog.value("lpt"), "1");
    const QImage thumbnail = QImage::fromData(withLog.value("img"), "PNG");
    // The 1920 by 1080 canvas is scaled to a height of 300: 300 * 1920 / 1080 is 533.3, cut to
    // 533.
    EXPECT_EQ(thumbnail.size(), QSize(533, 300));

    const auto logFile = multipartParts(requests[2]);
    EXPECT_EQ(logFile.keys(), (QList<QByteArray>{"ail", "bin", "id", "img", "rk"}));
    EXPECT_EQ(logFile.value("ail"), ",");
    EXPECT_EQ(logFile.value("img"), withLog.value("img")) << "one thumbnail for both posts";
    const Km2Log uploaded = decodeKm2(logFile.value("bin"));
    // The new user announced above is not part of the drawing log; the stroke is its one entry.
    ASSERT_EQ(uploaded.drawLog.size(), 1u);
    EXPECT_EQ(uploaded.drawLog[0].data, pencilRecord(100, 100));

    EXPECT_EQ(multipartParts(requests[3]).keys(), (QList<QByteArray>{"id", "img", "rk"}));
    // This entry belongs to the thumbnail flag. The similar postThumbnail entry below comes from
    // the post that goes with the log file.
    ASSERT_TRUE(waitUntil([&] { return logged("post thumbnail:ok"); }));
    ASSERT_TRUE(waitUntil([&] {
        return logged("Post info:ok") && logged("postThumbnail:ok") && logged("postBin:success -> ok");
    }));
}

TEST_F(Uploads, FailuresAreLoggedAndOneFailingUploadDoesNotStopTheOthers) {
    status = 500;
    requestUploads({{"info", 1}, {"binaryData", 1}});
    ASSERT_TRUE(waitUntil([&] { return logged("Post info error") && logged("postBin:IO"); }));

    client->failServerInfo = true;
    // With no server address the posts fail before anything is sent, which is a different failure
    // from the status 500 of the first round.
    HandyPoster::homeDir = QStringLiteral("./");
    requestUploads({{"info", 1}, {"binaryData", 1}, {"thumbnail", 0}});
    ASSERT_TRUE(waitUntil([&] { return logged("up1:report failed") && logged("postBin:SecurityError"); }));
    // The first round made three requests, one for info and two for binaryData, and a failed one
    // did not hold back the rest.
    EXPECT_EQ(http->requests().size(), 3u) << "the first round only";
}

} // namespace
} // namespace vorel::test
