// SPDX-License-Identifier: MIT
// Members of one room on different nodes of a service that share PostgreSQL and Redis: they see
// one room, in one order, with one sequence of stroke indices, and the round ends once.
#include "platform/codec/NumberText.h"
#include "room/JVorel2.h"
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"
#include "service/Room.h"
#include "service/RoomConnection.h"
#include "service/RoomDirectory.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/StorageBackends.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace vorel::test {
namespace {

using service::DemoSeed;

constexpr const char* KEYWORD = "yuki no hi";
constexpr const char* KICK_PASSWORD = "kick-on-any-node";

QString stroke(int n) {
    return DemoSeed::pencilRecord(
        0xFF000000 | quint32(n * 40), 3,
        {{double(n * 17 % 1800), 10 + double(n)}, {double(n * 17 % 1800) + 90, 200}});
}

qint64 indexOf(const VorelData& message) {
    return platform::readInteger(message.request->value("index"));
}

std::vector<qint64> indicesOf(const std::vector<VorelData>& strokes) {
    std::vector<qint64> indices;
    for (const VorelData& message : strokes)
        indices.push_back(indexOf(message));
    return indices;
}

// The stroke layer a client draws from what the member received (the client's own dispatcher,
// as a replay runs it).
QImage paintedFrom(const RawRoomClient& client) {
    auto canvas = std::make_shared<JVorel2>(std::nullopt, std::nullopt, 1, std::nullopt);
    canvas->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
    canvas->update();
    for (const VorelData& message : client.all())
        if (message.code == QLatin1String("roomDrawData") || message.code == QLatin1String("roomRemoveList"))
            canvas->incomingVorelData(message);
    canvas->rendering();
    QImage image = canvas->layerImage(0)->copy();
    canvas->dispose();
    return image;
}

QString text(const VorelData& message, const char* field) {
    return VorelData::valueText(message.request->value(QLatin1String(field)));
}

// Nodes of one service in this process, each with its own ports, on one PostgreSQL database and
// one Redis server. Tests that need exact time install virtual time before the first node.
class RedisRooms : public ::testing::Test {
protected:
    void SetUp() override {
        if (!redis.failure().isEmpty())
            GTEST_SKIP() << "Redis cannot run here: " << redis.failure().toStdString();
        QString whyNot;
        PostgresqlServer* postgresql = PostgresqlServer::shared(whyNot);
        if (!postgresql)
            GTEST_SKIP() << "PostgreSQL cannot run here: " << whyNot.toStdString();
        database = postgresql->createDatabase();
    }
    void TearDown() override { nodes.clear(); }

    service::DrawingService& startNode(service::ServiceOptions options = {}) {
        options.databasePath = database;
        options.redis.host = QStringLiteral("127.0.0.1");
        options.redis.port = redis.port();
        options.redis.leaseMs = leaseMs;
        options.secretCost = service::SecretHashCost::cheapest();
        auto node = std::make_unique<service::DrawingService>(options);
        if (!node->database().room(QStringLiteral("7"))) {
            openRoom = node->database().createRoom({"7", "Open", {}, KICK_PASSWORD, 1, 1});
            keywordRoom = node->database().createRoom({"room_8", "Closed", KEYWORD, {}, 30, 1});
        }
        node->start();
        nodes.push_back(std::move(node));
        return *nodes.back();
    }
    void startNodes(int count) {
        for (int i = 0; i < count; ++i)
            startNode();
    }

    std::unique_ptr<RawRoomClient> member(size_t node, const QString& name,
                                          const std::optional<service::RoomRecord>& room = std::nullopt) {
        const service::RoomRecord& target = room.value_or(openRoom);
        auto client = std::make_unique<RawRoomClient>(nodes.at(node)->roomPort());
        if (!client->joinAs(target.id, target.roomKey, name, "sid-" + name))
            return nullptr;
        return client;
    }

    struct ThreeMembers {
        std::unique_ptr<RawRoomClient> aki, ben, cho;
    };
    // Aki, Ben and Cho in the open room on three new nodes, one on each, once one node holds the
    // room's lease; no members when a join or the lease did not come.
    ThreeMembers oneMemberOnEachOfThreeNodes() {
        startNodes(3);
        ThreeMembers members{member(0, "Aki"), member(1, "Ben"), member(2, "Cho")};
        if (!members.aki || !members.ben || !members.cho ||
            !waitUntil([&] { return leaseHolders(openRoom.id) == 1; }))
            return {};
        return members;
    }

    // The nodes whose room holds the lease just now (of those still running).
    int leaseHolders(const QString& roomId) const {
        int holders = 0;
        for (const auto& node : nodes)
            if (const auto room = node ? node->rooms().find(roomId) : nullptr; room && room->holdsLease())
                ++holders;
        return holders;
    }

    std::optional<VirtualTime> time;
    RedisServer redis;
    QString database;
    // Long enough that no lease runs out on the real clock while virtual time stands still.
    int leaseMs = 600'000;
    std::vector<std::unique_ptr<service::DrawingService>> nodes;
    service::RoomRecord openRoom;
    service::RoomRecord keywordRoom;
};

TEST_F(RedisRooms, MembersOnThreeNodesSeeOneOrderOneIndexSequenceAndOnePicture) {
    startNodes(2);
    auto aki = member(0, "Aki");
    auto ben = member(1, "Ben");
    ASSERT_TRUE(aki && ben);

    // Strokes from two nodes at once, interleaved as fast as they can be sent.
    constexpr int STROKES = 20;
    for (int i = 0; i < STROKES / 2; ++i) {
        aki->send("roomDrawData", QJsonObject{}, stroke(i));
        ben->send("roomDrawData", QJsonObject{}, stroke(100 + i));
    }
    ASSERT_TRUE(aki->waitFor("roomDrawData", STROKES));
    ASSERT_TRUE(ben->waitFor("roomDrawData", STROKES));
    const std::vector<VorelData> strokes = aki->received("roomDrawData");
    std::vector<qint64> expected(STROKES);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(indicesOf(strokes), expected);
    EXPECT_EQ(aki->roundLines(), ben->roundLines()) << "one order on both nodes, to the byte";

    // A removal list names only the sender's own strokes, wherever the others were drawn.
    std::vector<qint64> akis, bens;
    for (const VorelData& message : strokes)
        (text(message, "userScreenName") == QLatin1String("Aki") ? akis : bens).push_back(indexOf(message));
    ASSERT_EQ(akis.size(), size_t(STROKES / 2));
    aki->send("roomRemoveList",
              QJsonObject{{"list", QStringLiteral("%1,%2,%3").arg(akis[0]).arg(bens[0]).arg(akis[1])}});
    ASSERT_TRUE(ben->waitFor("roomRemoveList"));
    ASSERT_TRUE(aki->waitFor("roomRemoveList"));
    EXPECT_EQ(text(ben->received("roomRemoveList").front(), "list"),
              QStringLiteral("%1,%2").arg(akis[0]).arg(akis[1]));
    ben->send("roomRemoveList", QJsonObject{{"list", QString::number(akis[2])}});
    ben->send("roomChat", QJsonObject{{"color", "ff0000"}}, QStringLiteral("from node 2"));
    ASSERT_TRUE(aki->waitFor("roomChat"));
    EXPECT_EQ(aki->received("roomChat").front().data, QStringLiteral("from node 2"));
    EXPECT_EQ(aki->received("roomRemoveList").size(), 1u) << "nobody removes another member's stroke";

    // A member on a node started after all this gets the round as the others saw it. By then the
    // lease holder has written the round, which the new node finds in the database.
    waitUntil([] { return false; }, 500);
    ASSERT_EQ(nodes[0]->database().storedRounds(openRoom.id).size(), 1u);
    startNode();
    auto cho = member(2, "Cho");
    ASSERT_TRUE(cho);
    ASSERT_TRUE(cho->waitFor("roomUserNew", 2));
    EXPECT_EQ(cho->roundLines(), aki->roundLines());
    EXPECT_EQ(text(cho->received("roomRoundInfo").front(), "roundId"),
              text(aki->received("roomRoundInfo").front(), "roundId"));
    QStringList names;
    for (const VorelData& known : cho->received("roomUserNew"))
        names << text(known, "userScreenName");
    EXPECT_EQ(names, (QStringList{"Aki", "Ben"}));
    ASSERT_TRUE(aki->waitFor("roomUserNew", 3));
    EXPECT_EQ(text(aki->received("roomUserNew").back(), "userScreenName"), "Cho");
    EXPECT_EQ(aki->received("roomInfoUsers").back().request->value("users"), 3);
    EXPECT_EQ(nodes[1]->rooms().memberCount(openRoom.id), 3) << "the hub of any node counts every member";

    cho->send("roomDrawData", QJsonObject{}, stroke(200));
    for (RawRoomClient* client : {aki.get(), ben.get(), cho.get()}) {
        ASSERT_TRUE(client->waitFor("roomDrawData", STROKES + 1));
        EXPECT_EQ(indexOf(client->received("roomDrawData").back()), STROKES + 1);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return ben->roundLines() == cho->roundLines() && aki->roundLines() == cho->roundLines(); }));

    // What each member was sent draws the same picture.
    const QImage akiSees = paintedFrom(*aki);
    QImage blank(akiSees.size(), akiSees.format());
    blank.fill(Qt::transparent);
    EXPECT_NE(akiSees, blank);
    EXPECT_EQ(paintedFrom(*ben), akiSees);
    EXPECT_EQ(paintedFrom(*cho), akiSees);
    akiSees.save(artifactPath(QStringLiteral("redis-rooms-layer.png")));

    // The node started late found the round it had stored running, and left it running.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(nodes[2]->database().logs(openRoom.id).empty());
    const auto stored = nodes[2]->database().storedRounds(openRoom.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().roundId, text(aki->received("roomRoundInfo").front(), "roundId"));
}

TEST_F(RedisRooms, DirectMessagesKicksAndKeywordsWorkAcrossNodes) {
    startNodes(3);
    auto aki = member(0, "Aki");
    auto ben = member(1, "Ben");
    auto cho = member(2, "Cho");
    ASSERT_TRUE(aki && ben && cho);
    ASSERT_TRUE(aki->waitFor("roomUserNew", 3));
    const int benIndex =
        int(platform::readInteger(ben->received("roomAccept").front().request->value("index")));

    aki->send("roomDirectMessage", QJsonObject{{"to", benIndex}, {"message", "psst"}});
    ASSERT_TRUE(ben->waitFor("roomDirectMessage"));
    ASSERT_TRUE(aki->waitFor("roomDirectMessage"));
    const VorelData whispered = ben->received("roomDirectMessage").front();
    EXPECT_EQ(text(whispered, "fromName"), "Aki");
    EXPECT_EQ(text(whispered, "toName"), "Ben");
    EXPECT_EQ(text(whispered, "message"), "psst");
    aki->send("roomDirectMessage", QJsonObject{{"to", 99}, {"message", "anyone?"}});
    ASSERT_TRUE(aki->waitFor("roomServerMessage"));
    EXPECT_TRUE(cho->received("roomDirectMessage").empty()) << "a direct message reaches nobody else";

    // A kick from one node closes a member on another; everyone sees it leave.
    const QString benUid = text(ben->received("roomAccept").front(), "uid");
    cho->send("roomKick", QJsonObject{{"target", benIndex}, {"password", KICK_PASSWORD}});
    ASSERT_TRUE(ben->waitFor("roomKick"));
    EXPECT_TRUE(ben->waitClosed());
    ASSERT_TRUE(aki->waitFor("roomUserOut"));
    EXPECT_EQ(text(aki->received("roomUserOut").front(), "uid"), benUid);
    ASSERT_TRUE(
        waitUntil([&] { return aki->received("roomInfoUsers").back().request->value("users") == 2; }));

    // The keyword room: its key handed out by one node's hub lets a member in on another node.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/z1/hub/room/api/getRoomKey.php?id=%2&keyword=%3")
                 .arg(nodes[1]->httpPort())
                 .arg(keywordRoom.id)
                 .arg(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromLatin1(KEYWORD))))))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    const QString key = QJsonDocument::fromJson(reply->readAll()).object().value("room_key").toString();
    ASSERT_FALSE(key.isEmpty());
    for (size_t node : {size_t(0), size_t(2)}) {
        RawRoomClient visitor(nodes[node]->roomPort());
        EXPECT_TRUE(visitor.join(keywordRoom.id, key)) << "node " << node + 1;
        RawRoomClient stranger(nodes[node]->roomPort());
        EXPECT_FALSE(stranger.join(keywordRoom.id, QStringLiteral("not-the-key")));
    }
}

TEST_F(RedisRooms, TheRoundEndsOnceWithOneUploadRequestWhicheverNodeTakesTheUpload) {
    time.emplace();
    auto [aki, ben, cho] = oneMemberOnEachOfThreeNodes();
    ASSERT_TRUE(aki && ben && cho);
    for (int i = 0; i < 3; ++i)
        (i == 0 ? aki : i == 1 ? ben : cho)->send("roomDrawData", QJsonObject{}, stroke(i));
    for (RawRoomClient* client : {aki.get(), ben.get(), cho.get()})
        ASSERT_TRUE(client->waitFor("roomDrawData", 3));
    const QString firstRound = text(aki->received("roomRoundInfo").front(), "roundId");

    // The open room's round lasts a minute; only the lease holder's clock ends it.
    (*time)->advance(60'000);
    for (RawRoomClient* client : {aki.get(), ben.get(), cho.get()})
        ASSERT_TRUE(client->waitFor("roomRoundInfo", 2));
    (*time)->advance(5'000);
    waitUntil([] { return false; }, 200);
    int uploadRequests = 0;
    for (RawRoomClient* client : {aki.get(), ben.get(), cho.get()}) {
        EXPECT_EQ(client->received("roomDrawClear").size(), 1u);
        EXPECT_EQ(client->received("roomRoundInfo").size(), 2u);
        EXPECT_EQ(text(client->received("roomRoundInfo").back(), "roundId"),
                  text(aki->received("roomRoundInfo").back(), "roundId"));
        for (const VorelData& request : client->received("roomUploadInfo"))
            uploadRequests += request.request->value("binaryData").toBool();
    }
    EXPECT_NE(text(aki->received("roomRoundInfo").back(), "roundId"), firstRound);
    EXPECT_EQ(uploadRequests, 1);
    ASSERT_EQ(aki->received("roomUploadInfo").size(), 1u) << "the first member is asked";

    // Recorded once, by the lease holder, with what the room relayed.
    // The recorder writes every 200 ms of (virtual) time.
    ASSERT_TRUE(waitUntil([&] {
        (*time)->advance(200);
        return !nodes[2]->database().logs(openRoom.id).empty();
    }));
    waitUntil([] { return false; }, 300);
    const auto logs = nodes[2]->database().logs(openRoom.id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.front().messages, 3);

    // Any node takes the asked member's upload, not only the node it is connected to.
    Km2Log log;
    log.drawLog = aki->received("roomDrawData");
    auto room = nodes[2]->rooms().room(openRoom.id);
    EXPECT_FALSE(room->acceptLogFile(log, {}, QHostAddress(QStringLiteral("127.0.0.9"))));
    EXPECT_TRUE(room->acceptLogFile(log, {}, QHostAddress::LocalHost));

    // Two rounds later the stream no longer holds the room's start; a node started now still
    // finds who is in the room and the round as drawn.
    ben->send("roomDrawData", QJsonObject{}, stroke(10));
    ASSERT_TRUE(cho->waitFor("roomDrawData", 4));
    (*time)->advance(60'000);
    ASSERT_TRUE(cho->waitFor("roomRoundInfo", 3));
    cho->send("roomDrawData", QJsonObject{}, stroke(11));
    ASSERT_TRUE(aki->waitFor("roomDrawData", 5));
    startNode();
    auto dan = member(3, "Dan");
    ASSERT_TRUE(dan);
    ASSERT_TRUE(dan->waitFor("roomUserNew", 3));
    QStringList names;
    for (const VorelData& known : dan->received("roomUserNew"))
        names << text(known, "userScreenName");
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Aki", "Ben", "Cho"}));
    EXPECT_EQ(text(dan->received("roomRoundInfo").front(), "roundId"),
              text(aki->received("roomRoundInfo").back(), "roundId"));
    ASSERT_EQ(dan->received("roomDrawData").size(), 1u);
    EXPECT_EQ(dan->received("roomDrawData").front().request, aki->received("roomDrawData").back().request);
    EXPECT_EQ(dan->received("roomInfoUsers").back().request->value("users"), 4);
}

TEST_F(RedisRooms, AnotherNodeTakesTheLeaseWhenItsHolderStops) {
    time.emplace();
    auto [aki, ben, cho] = oneMemberOnEachOfThreeNodes();
    ASSERT_TRUE(aki && ben && cho);
    size_t holder = 0;
    while (!nodes[holder]->rooms().find(openRoom.id)->holdsLease())
        ++holder;
    RawRoomClient* stays = holder == 0 ? ben.get() : aki.get();
    stays->send("roomDrawData", QJsonObject{}, stroke(1));
    ASSERT_TRUE(stays->waitFor("roomDrawData"));

    // The holder stops: its members leave, and its lease goes to a node that is still there.
    (*time)->advance(20'000);
    nodes[holder].reset();
    ASSERT_TRUE(stays->waitFor("roomUserOut"));
    (*time)->advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return leaseHolders(openRoom.id) == 1; }));
    (*time)->advance(40'000);
    ASSERT_TRUE(stays->waitFor("roomDrawClear"));
    (*time)->advance(5'000);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(stays->received("roomDrawClear").size(), 1u);
    EXPECT_EQ(stays->received("roomUploadInfo").size(), 1u) << "asked once, by the new holder";
    EXPECT_EQ(stays->received("roomInfoUsers").back().request->value("users"), 2);
}

TEST_F(RedisRooms, ANodeTakingTheLeaseRecordsARoundThatEndedWhileNobodyHeldIt) {
    startNodes(2);
    auto aki = member(0, "Aki");
    auto ben = member(1, "Ben");
    ASSERT_TRUE(aki && ben);
    aki->send("roomDrawData", QJsonObject{}, stroke(1));
    ASSERT_TRUE(ben->waitFor("roomDrawData"));
    ASSERT_TRUE(waitUntil([&] { return leaseHolders(openRoom.id) == 1; }));
    const size_t holder = nodes[0]->rooms().find(openRoom.id)->holdsLease() ? 0 : 1;
    // What a holder that died between asking for a round's end and the end coming back leaves
    // behind: a round the database still counts as running, which the room no longer runs.
    const QByteArray line = service::RoomConnection::lineOf(aki->received("roomDrawData").front());
    service::RoundChange begin;
    begin.kind = service::RoundChange::Kind::Begin;
    begin.roomId = openRoom.id;
    begin.roundId = QStringLiteral("ended-unrecorded");
    begin.time = QDateTime::currentDateTime().addSecs(-30);
    service::RoundChange append = begin;
    append.kind = service::RoundChange::Kind::Append;
    append.bytes = line;
    nodes[holder]->database().applyRoundChanges({begin, append}, {});

    nodes[holder].reset();
    ASSERT_TRUE(waitUntil([&] { return leaseHolders(openRoom.id) == 1; }, 10'000));
    const size_t taker = 1 - holder;
    ASSERT_TRUE(waitUntil([&] { return !nodes[taker]->database().logs(openRoom.id).empty(); }));
    EXPECT_EQ(nodes[taker]->database().logs(openRoom.id).front().messages, 1);
    const auto stored = nodes[taker]->database().storedRounds(openRoom.id);
    ASSERT_EQ(stored.size(), 1u) << "the running round stays";
    EXPECT_NE(stored.front().roundId, QStringLiteral("ended-unrecorded"));
}

TEST_F(RedisRooms, WhileRedisIsAwayMembersAreToldAndNoNumberIsGivenTwiceWhenItComesBackEmpty) {
    startNodes(2);
    auto aki = member(0, "Aki");
    auto ben = member(1, "Ben");
    auto cho = member(1, "Cho");
    ASSERT_TRUE(aki && ben && cho);
    const QString choUid = text(cho->received("roomAccept").front(), "uid");
    for (int i = 0; i < 3; ++i)
        aki->send("roomDrawData", QJsonObject{}, stroke(i));
    ASSERT_TRUE(ben->waitFor("roomDrawData", 3));

    // Redis goes: nothing is passed on, the member who sends is told so, nobody new gets in, and
    // a member who leaves meanwhile still leaves everyone's list once Redis is back.
    redis.stop();
    aki->send("roomDrawData", QJsonObject{}, stroke(3));
    ASSERT_TRUE(aki->waitFor("roomServerMessage"));
    EXPECT_TRUE(text(aki->received("roomServerMessage").back(), "body").contains("cannot pass anything on"));
    RawRoomClient locked(nodes[1]->roomPort());
    EXPECT_FALSE(locked.joinAs(openRoom.id, openRoom.roomKey, "Locked", "sid-l"));
    EXPECT_TRUE(locked.waitClosed());
    cho.reset();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(ben->received("roomDrawData").size(), 3u);

    // It comes back without its data, as Redis without persistence does: the nodes go on from the
    // numbers they know, so no stroke index and no member number is handed out again.
    ASSERT_TRUE(redis.start()) << redis.failure().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            aki->send("roomDrawData", QJsonObject{}, stroke(4));
            return waitUntil([&] { return ben->received("roomDrawData").size() > 3; }, 300);
        },
        10'000));
    EXPECT_GT(indexOf(ben->received("roomDrawData").back()), 3);
    ASSERT_TRUE(aki->waitFor("roomUserOut"));
    EXPECT_EQ(text(aki->received("roomUserOut").front(), "uid"), choUid);
    auto dan = member(1, "Dan");
    ASSERT_TRUE(dan);
    EXPECT_GT(platform::readInteger(dan->received("roomAccept").front().request->value("index")), 3);
    ASSERT_TRUE(aki->waitFor("roomUserNew", 3));
    // Cho's leave, tried again until Redis takes it, and Dan's join reach Aki in either order.
    EXPECT_TRUE(
        waitUntil([&] { return aki->received("roomInfoUsers").back().request->value("users") == 3; }));
}

TEST_F(RedisRooms, AfterAColdStartWithAnEmptyRedisTheNodesGoOnWithTheRoundPostgresqlKept) {
    startNode();
    auto aki = member(0, "Aki");
    ASSERT_TRUE(aki);
    for (int i = 0; i < 3; ++i)
        aki->send("roomDrawData", QJsonObject{}, stroke(i));
    ASSERT_TRUE(aki->waitFor("roomDrawData", 3));
    const QString roundId = text(aki->received("roomRoundInfo").front(), "roundId");

    // Everything stops; Redis comes back without its data, two nodes start on the database.
    aki.reset();
    nodes.clear();
    redis.stop();
    ASSERT_TRUE(redis.start()) << redis.failure().toStdString();
    startNodes(2);
    auto ben = member(1, "Ben");
    ASSERT_TRUE(ben);
    ASSERT_TRUE(ben->waitFor("roomDrawData", 3));
    EXPECT_EQ(text(ben->received("roomRoundInfo").front(), "roundId"), roundId);
    EXPECT_EQ(indicesOf(ben->received("roomDrawData")), (std::vector<qint64>{1, 2, 3}));
    auto cho = member(0, "Cho");
    ASSERT_TRUE(cho);
    ASSERT_TRUE(cho->waitFor("roomDrawData", 3));
    EXPECT_EQ(cho->roundLines(), ben->roundLines());
    cho->send("roomDrawData", QJsonObject{}, stroke(3));
    ASSERT_TRUE(ben->waitFor("roomDrawData", 4));
    EXPECT_EQ(indexOf(ben->received("roomDrawData").back()), 4);
}

} // namespace
} // namespace vorel::test
