// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "platform/codec/NumberText.h"
#include "room/Km2File.h"
#include "service/DrawingService.h"
#include "web/API.h"
#include "web/HandyPoster.h"

namespace vorel::test {
namespace {

// One member of a room: a client on a stage of its own, with what its hooks heard.
struct Member {
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<TestClient> client;
    // Filled by the hooks that join() installs, in the order they fire, as "login", "closed" or
    // "users N".
    QStringList events;
};

// The reference service in-process on free loopback ports, on virtual time, with an open room
// whose rounds last one minute and a keyword room; members are real clients over loopback.
class ServiceIntegration : public ::testing::Test {
protected:
    static constexpr const char* KEYWORD = "ume";

    // The rooms are created before the service starts, and the home address is built after
    // start(), when httpPort() can name the port the service listens on.
    void SetUp() override {
        useTestStores();
        service = std::make_unique<service::DrawingService>(service::ServiceOptions{});
        openRoom = service->database().createRoom({"7", "Open", {}, {}, 1, 1});
        keywordRoom = service->database().createRoom({"8", "Closed", KEYWORD, {}, 30, 1});
        service->start();
        const QString home = QStringLiteral("http://127.0.0.1:%1/z1/hub/room/").arg(service->httpPort());
        // Both addresses are static and so shared by every test in the process; TearDown() sets
        // them again so that none keeps the port of a stopped service.
        API::HOME = home;
        HandyPoster::homeDir = home;
    }
    // The clients are closed and disposed while their Member entries and the service still exist,
    // because their hooks write into those entries.
    void TearDown() override {
        for (Member& member : members) {
            member.client->close();
            member.client->dispose();
        }
        members.clear();
        API::HOME.clear();
        HandyPoster::homeDir = QStringLiteral("./");
    }

    // The returned reference stays valid when more members join, since adding at the end of a
    // deque moves no element. Without a key the room's own key is used; passing one lets a test
    // join with a key of its choice.
    Member& join(const service::RoomRecord& room, const QString& name,
                 std::optional<QString> key = std::nullopt) {
        Member& member = members.emplace_back();
        member.stage =
            std::make_shared<platform::Stage>(JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        member.client = std::make_shared<TestClient>(room.id, key.value_or(room.roomKey),
                                                     room.clearTimeMinutes, QStringLiteral("127.0.0.1"));
        member.client->roomPort = service->roomPort();
        member.client->userScreenName = name;
        member.stage->addChild(member.client);
        member.client->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        member.client->update();
        // The hooks keep this pointer for as long as the client lives. It is good only because the
        // Member already sits in the deque; a pointer into a local or into a growing vector would
        // dangle.
        QStringList* events = &member.events;
        member.client->onLoginSuccess = [events] { *events << "login"; };
        member.client->onConnectClosed = [events] { *events << "closed"; };
        member.client->onUserCountUpdated = [events](int count) {
            *events << QStringLiteral("users %1").arg(count);
        };
        // Opened last, so that no login or user count can arrive before its hook is set.
        member.client->open();
        return member;
    }
    // Sends one gesture through the stage with a move at the halfway point: from (100, 100) to
    // (400, 150) it passes (250, 125).
    static void draw(Member& member, QPointF from, QPointF to) {
        member.stage->pointerDown(from);
        member.stage->pointerMove((from + to) / 2);
        member.stage->pointerMove(to);
        member.stage->pointerUp(to);
    }
    // Reads the index of the newest log entry whatever its code, so call it when that entry is a
    // stroke. An empty log gives -1.
    static qint64 lastIndex(const Member& member) {
        return member.client->fullLog.empty()
                   ? -1
                   : platform::readInteger(member.client->fullLog.back().request->value("index"));
    }
    // Runs the deferred re-render of every member and brings its layer images up to date.
    void settle() {
        time->advance(200);
        for (Member& member : members)
            member.client->rendering();
    }

    // Declared first, so virtual time is in place before the service and the clients are made and
    // outlasts them on destruction.
    VirtualTime time;
    std::unique_ptr<service::DrawingService> service;
    service::RoomRecord openRoom;
    service::RoomRecord keywordRoom;
    std::deque<Member> members;
};

TEST_F(ServiceIntegration, AStrokeAppearsEverywhereAtOneIndexAndItsUndoToo) {
    Member& a = join(openRoom, "Aki");
    Member& b = join(openRoom, "Ben");
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("login") && b.events.contains("login"); }));
    // Aki joined first, so a count of two in Aki's events shows that the service has both in the
    // room before anything is drawn.
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("users 2"); }));

    draw(a, {100, 100}, {400, 150});
    // Waiting on both logs matters: the sender's own stroke comes back from the service just as
    // the other member's copy does.
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 1 && b.client->fullLog.size() == 1; }));
    const qint64 index = lastIndex(a);
    EXPECT_EQ(lastIndex(b), index);
    ASSERT_TRUE(a.client->stroke(0, index));
    ASSERT_TRUE(b.client->stroke(0, index));
    settle();
    EXPECT_EQ(*a.client->layerImage(0), *b.client->layerImage(0));

    a.client->undo();
    // A removal is logged like a stroke, so one stroke and its undo make two entries.
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 2 && b.client->fullLog.size() == 2; }));
    EXPECT_FALSE(a.client->stroke(0, index)) << "the relayed removal reached the sender";
    EXPECT_FALSE(b.client->stroke(0, index)) << "and the other member";

    // Erasing another member's stroke sends nothing.
    draw(b, {100, 300}, {400, 300});
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 3; }));
    // The point lies in the middle of Ben's line from x = 100 to x = 400, so the eraser does hit
    // it and only the ownership rule can keep it.
    a.client->eraseFromPoint(0, {250, 300});
    // This stroke serves as a marker. Had the erase sent a removal, that would have reached Ben
    // first and taken place 3 in the log.
    draw(a, {100, 500}, {400, 500});
    ASSERT_TRUE(waitUntil([&] { return b.client->fullLog.size() == 4; }));
    EXPECT_EQ(b.client->fullLog[3].code, JVorel2::CODE_ROOM_DRAW_DATA) << "no removal came before it";
    // Ben's stroke directly precedes Aki's marker, so its index is expected to be one less than
    // the newest.
    EXPECT_TRUE(b.client->stroke(0, lastIndex(b) - 1));
}

TEST_F(ServiceIntegration, UndoBeforeTheEchoRemovesTheStrokeForEveryone) {
    Member& a = join(openRoom, "Aki");
    Member& b = join(openRoom, "Ben");
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("login") && b.events.contains("login"); }));
    draw(a, {100, 100}, {400, 150});
    a.client->undo(); // before the echo can have arrived
    // The echo told the sender the index; its removal follows the stroke to the other member.
    const auto removalArrived = [&] {
        // The newest entry must be a removal whose list is exactly the first stroke's index
        // written as text, so 1 is matched by "1". The size is bounded only from below, which
        // allows further entries in between and keeps front() and back() off an empty log.
        const auto& log = b.client->fullLog;
        return log.size() >= 2 && log.back().code == JVorel2::CODE_ROOM_REMOVE_LIST &&
               log.back().request->value("list") ==
                   log.front().request->value("index").toVariant().toString();
    };
    ASSERT_TRUE(waitUntil(removalArrived));
    const qint64 index = platform::readInteger(b.client->fullLog.front().request->value("index"));
    EXPECT_FALSE(a.client->stroke(0, index)) << "never drawn by the sender";
    EXPECT_FALSE(b.client->stroke(0, index)) << "removed from the other member's canvas";
}

TEST_F(ServiceIntegration, KeywordRoomsNeedTheKeywordForTheirKey) {
    // Both requests run at once. The one with the keyword reports through onComplete, while the
    // refused one counts as answered once its data is filled.
    auto withoutKeyword = API::getRoomKey(keywordRoom.id);
    auto withKeyword = API::getRoomKey(keywordRoom.id, KEYWORD);
    bool done = false;
    withKeyword->onComplete = [&](API&) { done = true; };
    ASSERT_TRUE(waitUntil([&] { return done && !withoutKeyword->data.isEmpty(); }));
    EXPECT_EQ(withoutKeyword->label, QStringLiteral("RequireKeyword"));
    EXPECT_EQ(withoutKeyword->roomKey, std::nullopt);
    // Fatal checks, because the key is dereferenced below to join the room.
    ASSERT_EQ(withKeyword->code, QStringLiteral("success"));
    ASSERT_EQ(withKeyword->roomKey, keywordRoom.roomKey);

    Member& wrong = join(keywordRoom, "Eve", QStringLiteral("guessed"));
    Member& right = join(keywordRoom, "Aki", *withKeyword->roomKey);
    // Eve's "closed" is awaited before the missing "login" is checked; looking earlier would pass
    // merely because nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] { return right.events.contains("login") && wrong.events.contains("closed"); }));
    EXPECT_FALSE(wrong.events.contains("login"));
}

TEST_F(ServiceIntegration, ALateJoinerSeesTheCurrentRound) {
    Member& a = join(openRoom, "Aki");
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("login"); }));
    draw(a, {100, 100}, {400, 150});
    draw(a, {100, 200}, {400, 250});
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 2; }));
    a.client->undo();
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 3; }));

    Member& late = join(openRoom, "Ben");
    // The newcomer must receive the whole round, removal included: two strokes and one undo make
    // three entries, which leave one stroke on the canvas.
    ASSERT_TRUE(waitUntil([&] { return late.client->fullLog.size() == 3; }));
    settle();
    EXPECT_EQ(late.client->strokeCount(0), 1);
    EXPECT_EQ(*late.client->layerImage(0), *a.client->layerImage(0));
}

TEST_F(ServiceIntegration, TheUploadedLogReplaysToTheSamePicture) {
    Member& a = join(openRoom, "Aki");
    Member& b = join(openRoom, "Ben");
    ASSERT_TRUE(waitUntil([&] { return a.events.contains("login") && b.events.contains("login"); }));
    draw(a, {100, 100}, {400, 150});
    // This vertical line crosses Aki's first one near (300, 133) and is undone below, so a replay
    // that ignored the removal would give a different picture.
    draw(b, {300, 100}, {300, 600});
    draw(a, {600, 400}, {900, 450});
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 3; }));
    b.client->undo();
    ASSERT_TRUE(waitUntil([&] { return a.client->fullLog.size() == 4; }));
    settle();
    // Copied now, because the layer is emptied when the round ends.
    const QImage live = *a.client->layerImage(0);
    QImage blank(live.size(), live.format());
    blank.fill(Qt::transparent);
    // Without this check two blank images would also compare equal at the end.
    ASSERT_NE(live, blank) << "two strokes are left to compare";

    // The round ends: one member is asked for the log, then the room is cleared.
    time->advance(60'000);
    ASSERT_TRUE(waitUntil([&] { return a.client->strokeCount(0) == 0; }));
    std::vector<service::LogRecord> logs;
    // A log record alone is not enough; the wait goes on until the newest one has its thumbnail
    // too.
    ASSERT_TRUE(waitUntil([&] {
        logs = service->database().logs(openRoom.id);
        return !logs.empty() && logs.back().hasThumbnail;
    })) << "the member's upload, with its thumbnail";

    auto download = API::getLogFile(openRoom.id, QString::number(logs.back().number));
    bool downloaded = false;
    download->onComplete = [&](API&) { downloaded = true; };
    ASSERT_TRUE(waitUntil([&] { return downloaded; }));
    // Three strokes and the removal: an undone stroke stays in the log together with the entry
    // that removes it.
    EXPECT_EQ(decodeKm2(download->data).drawLog.size(), 4u);

    // Built without room, key or host and never opened, so its picture can come only from the
    // downloaded file.
    auto replay = std::make_shared<TestClient>(std::nullopt, std::nullopt, 1, std::nullopt);
    replay->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
    replay->update();
    replay->setKM2(download->data);
    // This comes to 283 ms of virtual time, of which 200 ms is what settle() also grants the
    // deferred re-render.
    time->advance(16.6 * 5 + 200);
    EXPECT_FALSE(replay->replaying());
    replay->rendering();
    EXPECT_EQ(*replay->layerImage(0), live);
    // This client is not in members, so TearDown() would not dispose of it.
    replay->dispose();
}

} // namespace
} // namespace vorel::test
