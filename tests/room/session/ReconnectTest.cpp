// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "draw/tools/Tool.h"
#include "service/DrawingService.h"
#include "service/ServiceDatabase.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "web/API.h"

#include <QTemporaryDir>

namespace vorel::test {
namespace {

TEST(ReconnectDelay, GrowsFromOneSecondToThirtyAtMost) {
    const double expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int attempt = 0; attempt < int(std::size(expected)); ++attempt)
        EXPECT_EQ(JVorel2::reconnectDelay(attempt), expected[attempt]) << attempt;
    EXPECT_EQ(JVorel2::reconnectDelay(1'000'000), 30000);
}

// The session against a scripted server that drops it and takes it back.
class Reconnect : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        client->onReconnecting = [this](double delayMs) {
            events << QStringLiteral("reconnecting %1").arg(delayMs);
        };
        client->onReconnected = [this] { events << QStringLiteral("reconnected"); };
        connect();
        server.send(VorelData::create(JVorel2::CODE_ROOM_ACCEPT));
        sync();
        events.clear();
    }
    // Drops the connection and waits until the client has heard it.
    void loseConnection() {
        server.dropClient();
        ASSERT_TRUE(waitUntil([&] { return events.contains("closed"); }));
    }
    // Waits for join number count.
    void waitForJoin(std::size_t count) { waitForSent(JVorel2::CODE_JOIN, count); }
};

TEST_F(Reconnect, ALostRoomIsJoinedAgainAndShowsTheRoundAsTheServerReplaysIt) {
    server.send(VorelData::create(JVorel2::CODE_ROOM_INFO_TIME, QJsonObject{{"time", 10000}}));
    echo(pencilRecord(100, 100), 1, QStringLiteral("other"), QStringLiteral("Ben"));
    const QString own = drawAndEcho({100, 300}, {400, 300}, 2);
    // A gesture whose echo never comes: the connection goes first.
    drawLine({100, 500}, {400, 500});
    waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 2);
    sync();
    EXPECT_EQ(client->strokeCount(0), 2);
    events.clear();

    loseConnection();
    EXPECT_EQ(events, QStringList({"system STROKES_NOT_SENT", "closed", "reconnecting 1000"}))
        << "the unsent stroke is not lost without a word";
    EXPECT_TRUE(client->reconnecting());

    // Held off while away: touches draw nothing, undo withdraws nothing, chat that cannot go says
    // so, the countdown stands still.
    events.clear();
    drawLine({600, 600}, {700, 600});
    EXPECT_EQ(client->undoList.size(), 2u);
    client->undo();
    EXPECT_EQ(client->undoList.size(), 2u);
    EXPECT_TRUE(client->stroke(0, 2)->visible());
    client->sendChat(QStringLiteral("anyone?"));
    EXPECT_EQ(events, QStringList{"system CHAT_NOT_SENT"});
    events.clear();
    time->advance(999);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(events.isEmpty()) << events.join(" / ").toStdString();
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).size(), 1u);

    time->advance(1);
    waitForJoin(2);
    EXPECT_EQ(*server.received(JVorel2::CODE_JOIN).back().request,
              (QJsonObject{{"roomName", "42_k7"}, {"maxTime", 10}}))
        << "the same room";
    // Touches wait for the room, not only for the connection.
    drawLine({600, 600}, {700, 600});
    EXPECT_EQ(client->undoList.size(), 2u);

    // The room replays its round: the member's own stroke and one drawn meanwhile.
    server.send(VorelData::create(JVorel2::CODE_ROOM_ACCEPT));
    echo(own, 2);
    echo(pencilRecord(100, 700), 3, QStringLiteral("other"), QStringLiteral("Ben"));
    sync();
    EXPECT_EQ(events, QStringList({"login", "reconnected"}));
    EXPECT_FALSE(client->reconnecting());
    EXPECT_EQ(client->strokeCount(0), 2) << "nothing drawn twice, nothing left from before";
    EXPECT_TRUE(client->stroke(0, 2));
    EXPECT_TRUE(client->stroke(0, 3));
    EXPECT_FALSE(client->stroke(0, 1));
    EXPECT_EQ(client->fullLog.size(), 2u);
    EXPECT_TRUE(client->undoList.empty()) << "the room knows the old strokes as another connection's";

    // Drawing goes on in the room again.
    drawLine({600, 600}, {700, 600});
    EXPECT_EQ(client->undoList.size(), 1u);
    waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 3);
}

TEST_F(Reconnect, RetryNowSkipsThePauseAndAnAttemptUnderWayIsNotDoubled) {
    loseConnection();
    waitUntil([] { return false; }, 20);
    EXPECT_EQ(events.last(), "reconnecting 1000");
    client->reconnectNow();
    waitForJoin(2);
    client->reconnectNow();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).size(), 2u);

    // Back in, the pauses start from one second again.
    server.send(VorelData::create(JVorel2::CODE_ROOM_ACCEPT));
    sync();
    events.clear();
    loseConnection();
    EXPECT_EQ(events.last(), "reconnecting 1000");
    time->advance(1000);
    waitForJoin(3);
}

TEST_F(Reconnect, ARefusedRejoinAsksOnceForTheRoomKeyThenEndsTheVisit) {
    // The web API hands out a new key, as a service restarted without its rooms would.
    LoopbackHttpServer web([](const auto&) {
        return LoopbackHttpServer::answer(200,
                                          R"({"code":"success","room_name":"r","room_key":"k8","id":"42"})");
    });
    API::HOME = web.url("/z1/hub/room/").toString();
    loseConnection();
    time->advance(1000);
    waitForJoin(2);
    events.clear();
    server.send(VorelData::create(JVorel2::CODE_ROOM_REJECTED));
    sync();
    loseConnection();
    ASSERT_TRUE(waitUntil([&] { return web.requests().size() == 1; }));
    EXPECT_TRUE(web.requests().front().requestLine.startsWith("GET /z1/hub/room/api/getRoomKey.php?id=42 "));
    // With the new key it tries again at once (a pause of 0 when the key came before the close).
    ASSERT_TRUE(waitUntil([&] {
        time->advance(0);
        return server.received(JVorel2::CODE_JOIN).size() == 3;
    }));
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).back().request->value("roomName"), "42_k8");
    EXPECT_FALSE(events.contains("login failed"));

    // Refused with the new key too: no more questions, no more attempts.
    events.clear();
    server.send(VorelData::create(JVorel2::CODE_ROOM_REJECTED));
    sync();
    loseConnection();
    time->advance(JVorel2::RECONNECT_MAX_DELAY_MS * 4);
    waitUntil([] { return false; }, 50);
    API::HOME.clear();
    EXPECT_EQ(events, QStringList({"login failed", "closed"}));
    EXPECT_FALSE(client->reconnecting());
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).size(), 3u);
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(Reconnect, AnAttemptThatHangsIsGivenUpAndAnOwnCloseEndsReconnecting) {
    loseConnection();
    time->advance(1000);
    waitForJoin(2);
    // Connected, but the room never answers the join.
    events.clear();
    time->advance(JVorel2::RECONNECT_ATTEMPT_TIMEOUT_MS);
    EXPECT_EQ(events, QStringList({"closed", "reconnecting 2000"}));
    time->advance(2000);
    waitForJoin(3);

    client->close();
    events.clear();
    time->advance(JVorel2::RECONNECT_MAX_DELAY_MS * 2);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(events.isEmpty()) << events.join(" / ").toStdString();
    EXPECT_FALSE(client->reconnecting());
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).size(), 3u);
}

using FirstEntry = SessionFixture;

TEST_F(FirstEntry, AConnectionThatNeverGotInIsNotRetried) {
    connect();
    server.dropClient();
    ASSERT_TRUE(waitUntil([&] { return events.contains("closed"); }));
    time->advance(JVorel2::RECONNECT_MAX_DELAY_MS);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.received(JVorel2::CODE_JOIN).size(), 1u);
    EXPECT_FALSE(client->reconnecting());
}

// The reference service stopped under its members and started again on the same ports, on a
// database file that outlives it, as a restarted service would be.
class ServiceRestart : public ::testing::Test {
protected:
    void SetUp() override {
        useTestStores();
        ASSERT_TRUE(folder.isValid());
        options.databasePath = folder.filePath(QStringLiteral("service.db"));
        startService();
        room = service->database().createRoom({"7", "Open", {}, {}, 30, 1});
        options.httpPort = service->httpPort();
        options.roomPort = service->roomPort();
    }
    void TearDown() override {
        for (const auto& member : members) {
            member->close();
            member->dispose();
        }
    }
    void startService() {
        service = std::make_unique<service::DrawingService>(options);
        service->start();
    }
    std::shared_ptr<TestClient> join(const QString& name, QStringList& heard) {
        auto stage =
            std::make_shared<platform::Stage>(JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        stages.push_back(stage);
        auto client = std::make_shared<TestClient>(room.id, room.roomKey, 30, QStringLiteral("127.0.0.1"));
        client->roomPort = options.roomPort;
        client->userScreenName = name;
        stage->addChild(client);
        client->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        client->update();
        client->onLoginSuccess = [&heard] { heard << "login"; };
        client->onConnectClosed = [&heard] { heard << "closed"; };
        client->onReconnecting = [&heard](double delayMs) {
            heard << QStringLiteral("reconnecting %1").arg(delayMs);
        };
        client->onReconnected = [&heard] { heard << "reconnected"; };
        client->open();
        members.push_back(client);
        return client;
    }
    static void draw(platform::Stage& stage, QPointF from, QPointF to) {
        stage.pointerDown(from);
        stage.pointerMove(to);
        stage.pointerUp(to);
    }
    static int drawMessages(const JVorel2& client) {
        return int(std::count_if(client.fullLog.begin(), client.fullLog.end(), [](const VorelData& message) {
            return message.code == JVorel2::CODE_ROOM_DRAW_DATA;
        }));
    }

    VirtualTime time;
    QTemporaryDir folder;
    service::ServiceOptions options;
    std::unique_ptr<service::DrawingService> service;
    service::RoomRecord room;
    std::vector<std::shared_ptr<platform::Stage>> stages;
    std::vector<std::shared_ptr<TestClient>> members;
};

TEST_F(ServiceRestart, AMemberGetsBackInWithGrowingPausesAndDrawsOn) {
    QStringList heard;
    const auto aki = join(QStringLiteral("Aki"), heard);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("login"); }));
    draw(*stages[0], {100, 100}, {400, 100});
    ASSERT_TRUE(waitUntil([&] { return aki->fullLog.size() == 1; }));

    service.reset();
    ASSERT_TRUE(waitUntil([&] { return heard.contains("reconnecting 1000"); }))
        << heard.join(" / ").toStdString();
    // Nothing listens while it is down: each attempt fails and the pause doubles.
    time->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("reconnecting 2000"); }))
        << heard.join(" / ").toStdString();
    time->advance(2000);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("reconnecting 4000"); }))
        << heard.join(" / ").toStdString();
    EXPECT_FALSE(heard.contains("reconnected"));

    startService();
    heard.clear();
    time->advance(4000);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("reconnected"); })) << heard.join(" / ").toStdString();
    EXPECT_EQ(heard, QStringList({"login", "reconnected"}));
    // Whatever the service kept of the round is what the canvas shows, each stroke once.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(aki->strokeCount(0), drawMessages(*aki));

    // The room works as before: a new stroke reaches a member who joins now.
    draw(*stages[0], {100, 300}, {400, 300});
    ASSERT_TRUE(
        waitUntil([&] { return aki->strokeCount(0) == drawMessages(*aki) && drawMessages(*aki) >= 1; }));
    QStringList ben;
    const auto late = join(QStringLiteral("Ben"), ben);
    ASSERT_TRUE(waitUntil([&] { return drawMessages(*late) == drawMessages(*aki); }));
    EXPECT_EQ(late->strokeCount(0), aki->strokeCount(0));
}

TEST_F(ServiceRestart, AServiceThatForgotItsRoomsHandsOutANewKeyAndTheMemberGetsBackIn) {
    API::HOME = QStringLiteral("http://127.0.0.1:%1/z1/hub/room/").arg(options.httpPort);
    QStringList heard;
    const auto aki = join(QStringLiteral("Aki"), heard);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("login"); }));

    service.reset();
    ASSERT_TRUE(waitUntil([&] { return heard.contains("reconnecting 1000"); }));
    options.databasePath = folder.filePath(QStringLiteral("fresh.db"));
    startService();
    const QString newKey = service->database().createRoom({"7", "Open", {}, {}, 30, 1}).roomKey;
    ASSERT_NE(newKey, room.roomKey);
    heard.clear();
    time->advance(1000);
    // Refused with the old key, it asks the web API and is let in with the new one, at once.
    ASSERT_TRUE(waitUntil([&] {
        time->advance(0);
        return heard.contains("reconnected");
    })) << heard.join(" / ").toStdString();
    EXPECT_EQ(aki->roomKey, newKey);
    EXPECT_FALSE(aki->refused());
    API::HOME.clear();
}

} // namespace
} // namespace vorel::test
