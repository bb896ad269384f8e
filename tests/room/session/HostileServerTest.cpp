// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "draw/tools/Pencil.h"
#include "platform/net/HttpRequest.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "ui/Log.h"
#include "web/HandyPoster.h"

#include <QJsonArray>

#include <limits>

namespace vorel::test {
namespace {

// Sends a connected client malformed, oversized, repeated and cut-off input and checks that the
// damage stays limited: a bad line costs a log entry, uploads do not pile up, and a lost
// connection ends the session. SetUp connects first, so the tests can send at once; most then call
// sync to let the client catch up before they compare events, strokes and logs. newestLog reads
// the first line of the log text, where the newest entry stands, so it has to be read before
// anything else is logged.
class HostileServer : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        connect();
    }
    static QString newestLog() { return Log::text().section(QLatin1Char('\n'), 0, 0); }
};

TEST_F(HostileServer, FieldsOfTheWrongTypeCostOnlyTheirLine) {
    // An object stands where a text or number is expected, a value that has no sensible reading as
    // either.
    const QJsonObject nested{{"a", 1}};
    const std::vector<VorelData> lines = {
        VorelData::create("roomDrawData", QJsonObject{{"index", 1}, {"sid", nested}}, pencilRecord(10, 10)),
        VorelData::create("roomRemoveList", QJsonObject{{"list", 5}}),
        VorelData::create("roomRemoveList", QJsonObject{{"list", QJsonArray{1, 2}}}),
        VorelData::create("roomRemoveList"),
        VorelData::create("roomChat", QJsonObject{{"userScreenName", true}}, "x"),
        VorelData::create("roomChat", QJsonObject{{"userScreenName", "a"}, {"color", nested}}, "x"),
        VorelData::create("roomDirectMessage", QJsonObject{{"fromName", "a"}, {"message", nested}}),
        VorelData::create("roomServerMessage", QJsonObject{{"body", nested}}),
        VorelData::create("roomInfoTime", QJsonObject{{"time", "soon"}}),
        VorelData::create("roomInfoTime"),
        VorelData::create("roomRoundInfo", QJsonObject{{"roundId", QJsonArray{}}}),
        VorelData::create("roomUserNew", QJsonObject{{"userScreenName", "a"}, {"uid", nested}, {"sid", "s"}}),
        VorelData::create("roomUserOut"),
        VorelData::create("roomUserInfo", std::nullopt),
    };
    for (const VorelData& line : lines) {
        server.send(line);
        // Waiting after each line ties the newest log entry to that line; sent together, the
        // faults would hide one another.
        sync();
        EXPECT_TRUE(newestLog().contains(">incomingLine:vorel::RoomMessageError,"))
            << line.toJsonText().toStdString() << " -> " << newestLog().toStdString();
    }
    // A handler must check its fields before it acts. A user with an unreadable uid, for example,
    // must not be half added to the list.
    EXPECT_TRUE(events.isEmpty()) << events.join(" / ").toStdString();
    EXPECT_TRUE(server.received("roomUserInfo").empty()) << "no reply to a broken request";
    EXPECT_EQ(client->strokeCount(0), 0);
    EXPECT_EQ(client->userListManager.userCount(), 0);

    // Values that are merely odd are read as well as they can be.
    server.send(VorelData::create("roomInfoUsers", QJsonObject{{"users", QJsonArray{}}}));
    server.send(VorelData::create("roomInfoTime", QJsonObject{{"time", 1e300}}));
    server.send(VorelData::create("roomChat", QJsonObject{{"userScreenName", 7}, {"color", "zz"}}, "x"));
    server.send(VorelData::create("roomDrawData", QJsonObject{{"index", "abc"}}, "\x7f\x7f\x7f garbage"));
    // Absent or null texts read as empty.
    server.send(VorelData::create("roomDirectMessage", QJsonObject{{"fromName", "a"}, {"toName", "b"}}));
    server.send(VorelData::create("roomServerMessage", QJsonObject{{"body", QJsonValue::Null}}));
    sync();
    EXPECT_EQ(events.mid(0, 2),
              QStringList({"users 0", QStringLiteral("timer %1").arg(std::numeric_limits<int>::max())}));
    // The number 7 is read as a text and the unreadable colour as 0. The broken drawing data
    // raises no event.
    EXPECT_EQ(events.mid(2), QStringList({"chat 7|x|0", "chat a→b||0", "system "}));
    // The drawing message with the unreadable index and data is still logged, and it is the only
    // one of these that is.
    EXPECT_EQ(client->fullLog.size(), 1u);
}

TEST_F(HostileServer, BrokenBytesAndUnendedLinesLeaveTheStreamReadable) {
    // The body holds bytes that are not valid UTF-8, and the line is expected to raise no system
    // message.
    server.sendRaw("{\"code\":\"roomServerMessage\",\"request\":{\"body\":\"\xff\xfe\xc3\"}}\r\n");
    server.sendRaw("not json at all\r\n\r\n[1,2,3]\r\n");
    // A line over the reader's limit, with no end for a long while.
    const QByteArray endless(RoomLineReader::MAX_LINE_BYTES / 4, 'x');
    // Four pieces reach the limit exactly and the fifth passes it, so the line is overlong well
    // before its end arrives.
    for (int i = 0; i < 6; ++i)
        server.sendRaw(endless);
    // This ends the overlong line. Without it the next message would count as part of that line
    // and be lost.
    server.sendRaw("\r\n");
    sync();
    EXPECT_TRUE(events.isEmpty()) << events.join(" / ").toStdString();
    server.send(VorelData::create("roomInfoUsers", QJsonObject{{"users", 4}}));
    sync();
    EXPECT_EQ(events, QStringList{"users 4"});
}

TEST_F(HostileServer, HugeStrokesAndRemovalListsAreHandled) {
    QString points;
    // The points fill rows of 1700, 20 apart: the last one, 59999, lies in row 35 at a height of
    // 100 + 35 * 20 = 800, so the whole stroke stays on the canvas.
    for (int i = 0; i < 60000; ++i)
        points += Pencil::encodePoint({100.0 + (i % 1700), 100 + (i / 1700) * 20.0});
    const QString huge = QStringLiteral("000") + Pencil::encodeBody(0xFF000000, 2, points);
    echo(huge, 1, QStringLiteral("b"));
    QStringList unknown;
    // The numbers start at 1000 and so miss stroke 1, which has to survive the removal.
    for (int i = 0; i < 100000; ++i)
        unknown << QString::number(1000 + i);
    server.send(VorelData::create(JVorel2::CODE_ROOM_REMOVE_LIST, QJsonObject{{"list", unknown.join(',')}}));
    sync();
    EXPECT_TRUE(client->stroke(0, 1));
    // The removal is logged although it matched no stroke.
    EXPECT_EQ(client->fullLog.size(), 2u);
}

TEST_F(HostileServer, AnUploadFloodKeepsOneUploadOfAKindInFlight) {
    LoopbackHttpServer http([](const auto&) { return LoopbackHttpServer::answer(200, "ok"); });
    HandyPoster::homeDir = http.url("/z1/hub/room/").toString();
    const QByteArray request = RoomServerStub::line(VorelData::create(
        JVorel2::CODE_ROOM_UPLOAD_INFO, QJsonObject{{"info", 1}, {"binaryData", 1}, {"thumbnail", 1}}));
    QByteArray flood;
    // One request causes four posts, so 200 of them would cause 800 if none were skipped.
    for (int i = 0; i < 200; ++i)
        flood += request;
    server.sendRaw(flood);
    sync();
    ASSERT_TRUE(waitUntil([&] { return http.requests().size() >= 4; }));
    // The condition is never true, so this simply waits 100 ms for posts that are still on their
    // way.
    waitUntil([] { return false; }, 100);
    HandyPoster::homeDir = QStringLiteral("./");
    // The bound is loose because an upload that finishes during the flood lets another one start;
    // it is still far below 800.
    EXPECT_LT(http.requests().size(), 40u);
    EXPECT_TRUE(Log::text().contains("skipped, the last one is unanswered"));
}

TEST_F(HostileServer, AStalledUploadGivesWayToTheNextOneAfterItsTimeOut) {
    LoopbackHttpServer http([](const auto&) { return LoopbackHttpServer::NO_ANSWER; });
    HandyPoster::homeDir = http.url("/z1/hub/room/").toString();
    const auto askForThumbnail = [&] {
        server.send(VorelData::create(JVorel2::CODE_ROOM_UPLOAD_INFO, QJsonObject{{"thumbnail", 1}}));
        // The request has to be handled before the caller looks at the log or moves the clock.
        sync();
    };
    askForThumbnail();
    ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 1; }));
    askForThumbnail();
    EXPECT_TRUE(newestLog().contains("post thumbnail: skipped, the last one is unanswered"));

    // The test clock is moved forward, so the time-out passes without a real wait.
    time->advance(platform::HttpRequest::defaultTimeoutMs);
    askForThumbnail();
    EXPECT_TRUE(waitUntil([&] { return http.requests().size() == 2; }))
        << "the stalled one failed, so the next one goes out";
    HandyPoster::homeDir = QStringLiteral("./");
}

TEST_F(HostileServer, AConnectionCutInsideALineEndsTheSession) {
    const QByteArray line =
        RoomServerStub::line(VorelData::create("roomInfoUsers", QJsonObject{{"users", 9}}));
    // Half of the line has no line end, so the reader can only buffer it.
    server.sendRaw(line.left(line.size() / 2));
    // The half line reaches the client before the cut.
    waitUntil([] { return false; }, 50);
    server.dropClient();
    ASSERT_TRUE(waitUntil([&] { return events.contains("closed"); }));
    // The extra wait gives a late event, such as the user count from the half line or a second
    // close, time to show up in the exact comparison below.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(events, QStringList{"closed"});
    EXPECT_FALSE(client->connected());
}

} // namespace
} // namespace vorel::test
