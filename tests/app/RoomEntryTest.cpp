// SPDX-License-Identifier: MIT
#include "app/MainAndroid.h"
#include "app/SceneVorel.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/Stage.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/room/session/RoomServerStub.h"
#include "tests/support/TestSupport.h"
#include "ui/GameChat.h"
#include "ui/GameChatLabel.h"
#include "ui/Label.h"
#include "ui/Log.h"
#include "ui/MobileLabel.h"
#include "ui/TileButton.h"
#include "web/API.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Walks a room screen through its entry: a web request for the room key, one for the settings,
// then a join on the room server. The fixture points the process-wide addresses and the log hook
// at loopback servers, and enter() puts a fresh screen on a stage and starts it. From there each
// test plays the server's part, waits for the join before it answers, and reads the outcome from
// the status label, the retry button and the collected log. Real waits carry the network traffic,
// while the virtual clock drives the timers of the screen.
const QByteArray ROOM_KEY_ANSWER = R"({"code":"success","room_name":"Open","room_key":"k7","id":"42"})";
const QByteArray SETTINGS_ANSWER = R"({"room_key":"k7","room_id":"42","game_param":{"clear_time":30}})";

// What the room server does once the join has arrived.
enum class RoomAnswer { None, Accept, Refuse, Close, NothingListens };

// A room screen whose web API and room server are scripted on loopback; the screen's log is
// collected as its plain lines.
class RoomEntry : public ::testing::Test {
protected:
    void SetUp() override {
        Localizer::setFromCSV(Localizer::embeddedTable());
        Localizer::setLanguage(QStringLiteral("en"));
        Log::onAppendLog = [this] { log << Log::newestLine(); };
        MainAndroid::ROOM_HOST = QStringLiteral("127.0.0.1");
        MainAndroid::ROOM_PORT = rooms.port();
    }
    void TearDown() override {
        // The room is null here when a test has already closed it. Otherwise it is closed while
        // the log hook is still set; the hook captures this fixture, so it must not outlive it.
        if (room)
            room->sceneExit();
        Log::onAppendLog = nullptr;
        API::HOME.clear();
        Localizer::setLanguage(QStringLiteral("ja"));
    }

    void enter(const std::function<QByteArray(const LoopbackHttpServer::Request&)>& web) {
        // The server has to exist before API::HOME is set, because the address comes from the
        // server. A second call replaces the server, the stage and the room of the first.
        http = std::make_unique<LoopbackHttpServer>(web);
        API::HOME = http->url(QStringLiteral("/z1/hub/room/")).toString();
        stage = std::make_shared<platform::Stage>(960, 600);
        room = std::make_shared<SceneVorel>();
        stage->addChild(room);
        room->sceneStart({{"id", "42"}, {"domain", "127.0.0.1"}, {"home", API::HOME}});
        room->setGrid(0, 0, 960, 600);
        room->update();
    }
    QString status() const { return room->statusLabel()->textField()->text(); }
    // True from the first join of the fixture on, so it can't tell a second join from the first;
    // tests that need this compare counts.
    bool joinArrived() const { return !rooms.received(QStringLiteral("join")).empty(); }

    VirtualTime time;
    RoomServerStub rooms;
    std::unique_ptr<LoopbackHttpServer> http;
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<SceneVorel> room;
    QStringList log;
};

QByteArray answers(const LoopbackHttpServer::Request& request, const QByteArray& roomKey,
                   const QByteArray& settings) {
    // Any request that is not for the room key gets the settings body, so a case scripts both
    // steps of the entry with two texts.
    const bool forKey = request.requestLine.contains("getRoomKey.php");
    const QByteArray& body = forKey ? roomKey : settings;
    // An empty body stands for a failing request.
    return body.isEmpty() ? LoopbackHttpServer::answer(500, "down") : LoopbackHttpServer::answer(200, body);
}

TEST_F(RoomEntry, EveryWayTheEntryCanFailEndsInConnectionFailed) {
    struct Case {
        const char* path;
        QByteArray roomKey;
        QByteArray settings;
        RoomAnswer roomAnswer;
        QStringList logged; // in this order, among the other lines
    };
    // The cases follow the order of the entry: the first four end at the room key, the next two at
    // the settings, and only the last three get as far as the room server. An empty list of log
    // lines means that only the status is checked.
    const Case cases[] = {
        {"unknown answer code", R"({"code":"maybe"})", {}, RoomAnswer::None, {"不明なコード:maybe"}},
        {"unreadable room key answer", "<html>", {}, RoomAnswer::None, {"JSON parseError:<html>"}},
        {"room key refused", R"({"code":"error","label":"NoSuchRoom"})", {}, RoomAnswer::None, {}},
        {"room key request failed", {}, {}, RoomAnswer::None, {"getRoomKey ioError:"}},
        {"settings without game_param, the service's refusal",
         ROOM_KEY_ANSWER,
         R"({"code":"error"})",
         RoomAnswer::None,
         {"getRoomSettings: no game_param in the answer"}},
        {"settings request failed", ROOM_KEY_ANSWER, {}, RoomAnswer::None, {"getRoomSetting ioError:"}},
        {"join refused",
         ROOM_KEY_ANSWER,
         SETTINGS_ANSWER,
         RoomAnswer::Refuse,
         {"joinToServer()", "join", "login failed", "connect closed"}},
        {"closed before the room accepted",
         ROOM_KEY_ANSWER,
         SETTINGS_ANSWER,
         RoomAnswer::Close,
         {"joinToServer()", "join", "connect closed"}},
        {"nothing listens on the room port",
         ROOM_KEY_ANSWER,
         SETTINGS_ANSWER,
         RoomAnswer::NothingListens,
         {"joinToServer()", "connect closed"}},
    };
    const QString failed = Localizer::from(QStringLiteral("CONNECTION_FAILED"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log.clear();
        QTcpServer probe;
        if (c.roomAnswer == RoomAnswer::NothingListens) {
            // Port 0 lets the system pick a free port. Closing the probe straight away leaves a
            // port number on which nothing listens, so the connection attempt fails.
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            MainAndroid::ROOM_PORT = probe.serverPort();
            probe.close();
        } else {
            MainAndroid::ROOM_PORT = rooms.port();
        }
        // The room server is shared by all cases and keeps their joins. The "closed" case, for
        // example, starts with the one join of the "refused" case and has to wait for a second.
        const std::size_t joins = rooms.received(QStringLiteral("join")).size();
        enter([&c](const auto& request) { return answers(request, c.roomKey, c.settings); });
        EXPECT_EQ(status(), Localizer::from(QStringLiteral("CONNECTING")));
        if (c.roomAnswer == RoomAnswer::Refuse || c.roomAnswer == RoomAnswer::Close) {
            ASSERT_TRUE(waitUntil([&] { return rooms.received(QStringLiteral("join")).size() > joins; }));
            if (c.roomAnswer == RoomAnswer::Refuse)
                rooms.send(VorelData::create(QStringLiteral("roomRejected")));
            // The condition is never true, so this is a plain wait of 30 ms. It gives the
            // rejection time to reach the screen before the connection drops; otherwise the two
            // ways to fail could look alike.
            waitUntil([] { return false; }, 30);
            rooms.dropClient();
        }
        EXPECT_TRUE(waitUntil([&] { return status() == failed; })) << status().toStdString();
        // Nothing retries a visit that never got in.
        time->advance(JVorel2::RECONNECT_MAX_DELAY_MS);
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(status(), failed);
        EXPECT_FALSE(room->retryButton()->visible());
        // The index where the next search starts, one past the last match. It keeps the order and
        // stops one entry from matching twice: "joinToServer()" also starts with "join", so if it
        // is found at 3, the search for "join" begins at 4. After a miss the index stays, so the
        // later lines are still checked.
        qsizetype at = 0;
        for (const QString& line : c.logged) {
            const auto found = std::find_if(log.begin() + at, log.end(),
                                            [&](const QString& entry) { return entry.startsWith(line); });
            EXPECT_NE(found, log.end()) << line.toStdString() << " in " << log.join(" / ").toStdString();
            at = found == log.end() ? at : found - log.begin() + 1;
        }
        // The screen is closed before it leaves the stage, so that it can't react to the next
        // case's servers. The reset tells TearDown that nothing is left to close.
        room->sceneExit();
        stage->removeChild(room);
        room.reset();
    }
}

TEST_F(RoomEntry, ALostRoomShowsReconnectingWithRetryNowAndTheRoomAfterIt) {
    enter([](const auto& request) { return answers(request, ROOM_KEY_ANSWER, SETTINGS_ANSWER); });
    ASSERT_TRUE(waitUntil([&] { return joinArrived(); }));
    rooms.send(VorelData::create(QStringLiteral("roomAccept")));
    rooms.send(VorelData::create(QStringLiteral("roomInfoTime"), QJsonObject{{"time", 90000}}));
    // An empty status is the sign that the visit got in. The drop has to come after it, since a
    // connection lost before the room accepts ends in the failed state instead.
    ASSERT_TRUE(waitUntil([&] { return status().isEmpty(); }));
    EXPECT_FALSE(room->retryButton()->visible());

    rooms.dropClient();
    const QString reconnecting = Localizer::from(QStringLiteral("RECONNECTING"));
    ASSERT_TRUE(waitUntil([&] { return status() == reconnecting; })) << status().toStdString();
    EXPECT_TRUE(room->retryButton()->visible());
    EXPECT_EQ(room->retryButton()->textField()->text(), QStringLiteral("Retry now"));
    const QString timer = room->timerLabel()->textField()->text();
    time->advance(500);
    EXPECT_EQ(room->timerLabel()->textField()->text(), timer) << "the countdown stands still";

    // Retry now, through a tap on the button as a finger gives it.
    const QPointF centre = room->retryButton()->localToGlobal({80, 16});
    stage->pointerDown(centre);
    stage->pointerUp(centre);
    // One join came from the first visit, so a total of two means that the tap caused exactly one
    // more.
    ASSERT_TRUE(waitUntil([&] { return rooms.received(QStringLiteral("join")).size() == 2; }));
    rooms.send(VorelData::create(QStringLiteral("roomAccept")));
    ASSERT_TRUE(waitUntil([&] { return status().isEmpty(); })) << status().toStdString();
    EXPECT_FALSE(room->retryButton()->visible());
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(room->chatView()->liveLines().empty());
    EXPECT_TRUE(room->chatView()->liveLines().front()->label()->textField->text().contains("Reconnected"));
}

} // namespace
} // namespace vorel::test
