// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "platform/net/TcpConnection.h"
#include "ui/Log.h"

namespace vorel::test {
namespace {

using Session = SessionFixture;

// Drives a room client against a scripted server on the loopback address and compares three
// things: the hook calls noted in events, the client's own state, and the messages the server
// decoded. Apart from the first steps of two tests, connect() comes before any traffic. Incoming
// messages go out through server.send(), and sync() has to follow before events or client are
// read, because delivery passes through real sockets. For the other direction waitForSent()
// returns the messages of one code, while the countdown moves only with time->advance().
TEST_F(Session, JoinsWithRoomAndKeyOnceConnected) {
    EXPECT_TRUE(platform::TcpConnection::policyLocations().contains("xmlsocket://127.0.0.1:843"));
    connect();
    // Read without a further wait, so connect() must not return before the server has decoded the
    // join.
    const auto joins = server.received(JVorel2::CODE_JOIN);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_TRUE(joins[0].hasValidSign());
    EXPECT_EQ(joins[0].data, std::nullopt);
    // Room id 42 and key k7 are joined by an underscore. The whole object is compared, so an
    // additional field would fail as well.
    EXPECT_EQ(*joins[0].request, (QJsonObject{{"roomName", "42_k7"}, {"maxTime", 10}}));
    EXPECT_TRUE(Log::text().contains(">join</FONT>"));

    // Being connected is not yet a login: the hook runs when the room accepts, and events holds
    // nothing else up to here.
    server.send(VorelData::create(JVorel2::CODE_ROOM_ACCEPT));
    sync();
    EXPECT_EQ(events, QStringList{"login"});
}

TEST_F(Session, ServerMessagesReachTheirHooks) {
    connect();
    // An empty expected list means that the message must raise no hook at all.
    struct Case {
        VorelData message;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {VorelData::create("roomChat", QJsonObject{{"userScreenName", "Ben"}, {"color", "ff336699"}},
                           "hi, all"),
         {"chat Ben|hi, all|ff336699"}},
        {VorelData::create("roomChat", QJsonObject{{"userScreenName", "Ben"}}, "no colour"),
         {"chat Ben|no colour|0"}},
        // Absent names read as empty; the text is kept.
        {VorelData::create("roomChat", QJsonObject{{"color", "ff0000"}}, "nameless"),
         {"chat |nameless|ff0000"}},
        {VorelData::create("roomChat", std::nullopt, "no request"), {"chat |no request|0"}},
        {VorelData::create("roomDirectMessage", QJsonObject{{"message", "to nobody"}}),
         {"chat →|to nobody|0"}},
        {VorelData::create("roomDirectMessage",
                           QJsonObject{{"fromName", "A"}, {"toName", "B"}, {"message", "psst"}}),
         {"chat A→B|psst|0"}},
        {VorelData::create("roomServerMessage", QJsonObject{{"body", "welcome"}}), {"system welcome"}},
        {VorelData::create("roomInfoUsers", QJsonObject{{"users", "7"}}), {"users 7"}},
        {VorelData::create("roomInfoUsers", QJsonObject{{"users", 3}}), {"users 3"}},
        // Half seconds round up.
        {VorelData::create("roomInfoTime", QJsonObject{{"time", 1499}}), {"timer 1"}},
        {VorelData::create("roomInfoTime", QJsonObject{{"time", 1500}}), {"timer 2"}},
        // A refused join is reported; votes and the server's own codes change nothing.
        {VorelData::create("roomRejected"), {"login failed"}},
        {VorelData::create("roomVote", QJsonObject{{"x", 1}}), {}},
        {VorelData::create("roomKick"), {}},
        {VorelData::create("join"), {}},
    };
    // One connection serves all cases, so state carries over from case to case. The time is never
    // advanced here, so a countdown started by roomInfoTime adds no ticks to later cases.
    for (const Case& c : cases) {
        events.clear();
        server.send(c.message);
        sync();
        EXPECT_EQ(events, c.expected) << c.message.toJsonText().toStdString();
    }
}

TEST_F(Session, KeepsTheUsersAndTheRoundAsAnnounced) {
    connect();
    // This uid is a number and the next one is text. Both end up as text keys, so 5 is found under
    // "5" below.
    server.send(VorelData::create(
        "roomUserNew", QJsonObject{{"userScreenName", "Ben"}, {"uid", 5}, {"sid", "s5"}, {"index", 2}}));
    server.send(VorelData::create(
        "roomUserNew", QJsonObject{{"userScreenName", "Cy"}, {"uid", "u6"}, {"sid", "s6"}, {"index", "3"}}));
    // The same uid again replaces Cy's record instead of adding a member.
    server.send(VorelData::create(
        "roomUserNew", QJsonObject{{"userScreenName", "Cy2"}, {"uid", "u6"}, {"sid", "s6"}, {"index", 4}}));
    server.send(VorelData::create("roomUserOut", QJsonObject{{"uid", "nobody"}}));
    server.send(VorelData::create("roomRoundInfo", QJsonObject{{"roundId", 77}}));
    // An announcement without name, uid or sid still adds its member, with what is there.
    server.send(VorelData::create("roomUserNew", QJsonObject{{"index", 9}}));
    sync();
    // Three remain: 5, u6 and the empty uid. The repeated u6 added nobody and the departure of an
    // unlisted uid removed nobody.
    EXPECT_EQ(client->userListManager.userCount(), 3);
    // Has to stop the test on failure: value() returns a default entry for a missing key, and its
    // empty name and sid would pass the checks below.
    ASSERT_TRUE(client->userListManager.users().contains(""));
    const RoomUser nameless = client->userListManager.users().value("").userData;
    EXPECT_EQ(nameless.index, 9);
    EXPECT_EQ(nameless.name, "");
    EXPECT_EQ(nameless.sid, "");
    // Takes the nameless member out again, so that only u6 is left once 5 has gone.
    client->userListManager.removeUser("");
    EXPECT_EQ(client->userListManager.users().value("5").userData.index, 2);
    EXPECT_EQ(client->userListManager.users().value("u6").userData.name, "Cy2");
    EXPECT_EQ(client->userListManager.users().value("u6").userData.index, 4);
    EXPECT_EQ(client->roundId, QStringLiteral("77"));

    server.send(VorelData::create("roomUserOut", QJsonObject{{"uid", 5}}));
    sync();
    EXPECT_EQ(client->userListManager.userCount(), 1);
    // Strokes carry the round they were drawn in.
    drawLine({100, 100}, {200, 120});
    EXPECT_EQ(waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 1)[0].request->value("roundId"), "77");
}

TEST_F(Session, AnswersUserInfoWithTheSameMessageAndItsOwnIdentity) {
    client->userAccountId = QStringLiteral("acc-1");
    connect();
    server.send(VorelData::create("roomUserInfo",
                                  QJsonObject{{"ticket", 9}, {"userScreenName", "old"}, {"sid", "forged"}},
                                  "body text"));
    const auto replies = waitForSent("roomUserInfo", 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].hasValidSign());
    EXPECT_EQ(replies[0].data, QStringLiteral("body text"));
    // The unknown ticket field comes back untouched, the received name and sid are overwritten
    // with the client's own, and the account id is added.
    EXPECT_EQ(*replies[0].request, (QJsonObject{{"ticket", 9},
                                                {"userScreenName", "Aki"},
                                                {"sid", JVorel2::systemId()},
                                                {"userAccountId", "acc-1"}}));
}

TEST_F(Session, SendsChatDirectMessagesAndKicksAsTyped) {
    connect();
    // Colours are sent as hexadecimal text without padding: 0xFF000000 becomes ff000000, but
    // 0x0000CC becomes just cc.
    client->color = 0xFF000000;
    client->sendChat(QStringLiteral("hello, 世界"));
    client->color = 0x0000CC;
    client->sendChat(QStringLiteral("blue"));
    client->sendDirectMessage(QStringLiteral("psst"), 3);
    client->kickTo(4, QStringLiteral("pw"));
    const auto chats = waitForSent("roomChat", 2);
    EXPECT_EQ(chats[0].data, QStringLiteral("hello, 世界"));
    EXPECT_EQ(*chats[0].request, (QJsonObject{{"color", "ff000000"}}));
    EXPECT_EQ(*chats[1].request, (QJsonObject{{"color", "cc"}}));
    // Unlike room chat, whose text travels as data, a direct message carries its text inside the
    // request.
    EXPECT_EQ(*waitForSent("roomDirectMessage", 1)[0].request, (QJsonObject{{"to", 3}, {"message", "psst"}}));
    EXPECT_EQ(*waitForSent("roomKick", 1)[0].request, (QJsonObject{{"target", 4}, {"password", "pw"}}));
    // The line comes back from the server, not from the client itself.
    sync();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(Session, TouchesDrawOnlyWhileConnected) {
    drawLine({100, 100}, {200, 100});
    EXPECT_TRUE(client->undoList.empty());
    // Sending without a connection throws at once; the message is not kept for later.
    EXPECT_THROW(client->sendData(VorelData::create("roomChat")), RoomNotConnectedError);

    connect();
    drawLine({100, 100}, {200, 100});
    // Lets the stroke reach the server before the connection is dropped.
    waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 1);
    EXPECT_EQ(client->undoList.size(), 1u);

    server.dropClient();
    ASSERT_TRUE(waitUntil([&] { return events.contains("closed"); }));
    EXPECT_FALSE(client->connected());
    drawLine({300, 100}, {400, 100});
    // Still the one stroke from before: losing the connection neither clears the undo list nor
    // lets a new touch add to it.
    EXPECT_EQ(client->undoList.size(), 1u);
    // The condition is never true, so this waits out its full limit and gives a second closed
    // report time to arrive.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(events, QStringList{"closed"}) << "reported once";
}

TEST_F(Session, AnOwnCloseRaisesNothingAndStopsTheCountdown) {
    connect();
    server.send(VorelData::create("roomInfoTime", QJsonObject{{"time", 5000}}));
    sync();
    time->advance(1000);
    // 5000 ms is announced as 5 at once, and one second later the tick reports 4.
    EXPECT_EQ(events, QStringList({"timer 5", "timer 4"}));
    client->close();
    // Enough time for the remaining four ticks, had close() left the countdown running.
    time->advance(5000);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(events, QStringList({"timer 5", "timer 4"}));
    EXPECT_FALSE(client->connected());
}

TEST_F(Session, AFailedConnectionIsReportedAsClosed) {
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    client->roomPort = probe.serverPort();
    // Closed only after its port number was taken, and before open(), so that the attempt meets a
    // port without a listener.
    probe.close();
    client->open();
    ASSERT_TRUE(waitUntil([&] { return events.contains("closed"); }));
    EXPECT_EQ(events, QStringList{"closed"});
}

} // namespace
} // namespace vorel::test
