// SPDX-License-Identifier: MIT
#include "service/DemoSeed.h"
#include "service/RoomDirectory.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"

#include "platform/codec/NumberText.h"
#include "room/Km2File.h"

#include <QStringList>

namespace vorel::test {
namespace {

using service::DemoSeed;

// Moves both points along by n, so stroke(1) runs from 1,10 to 6,20 and stroke(2) from 2,10 to
// 7,20. Strokes with different n differ in their data, which is how the tests tell which one was
// relayed.
QString stroke(int n) {
    return DemoSeed::pencilRecord(0xFF000000, 2, {{double(n), 10}, {double(n) + 5, 20}});
}

// The message has to carry a request, which is dereferenced without a check. The result is an
// integer, so it compares exactly with the room's counting.
qint64 indexOf(const VorelData& message) {
    return platform::readInteger(message.request->value("index"));
}

// Keeps the order of the messages, so a whole exchange can be compared as one list. Each message
// must have a code.
QStringList codes(const std::vector<VorelData>& messages) {
    QStringList list;
    for (const auto& message : messages)
        list.append(*message.code);
    return list;
}

using RoomServerTest = ServiceFixture;

TEST_F(RoomServerTest, JoinIsAcceptedWithTheKeyAndIdentityIsAnnounced) {
    startService();
    RawRoomClient a(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(a.waitFor("roomUserNew"));
    // Only the first five messages are fixed. They are compared once roomUserNew is in, and
    // whatever follows them is left open.
    EXPECT_EQ(codes(a.all()).mid(0, 5),
              (QStringList{"roomAccept", "roomRoundInfo", "roomInfoTime", "roomUserInfo", "roomInfoUsers"}));
    // The round's minute runs on the real clock from the moment the room opened.
    const double remaining = a.received("roomInfoTime").front().request->value("time").toDouble();
    // A round is 60,000 ms long, so no more than that can be left. The lower bound gives a slow
    // machine five seconds between the room's opening and this join.
    EXPECT_LE(remaining, 60'000);
    EXPECT_GT(remaining, 55'000);
    const QJsonObject announced = *a.received("roomUserNew").front().request;
    EXPECT_EQ(announced.value("userScreenName"), "Aki");
    EXPECT_EQ(announced.value("sid"), "sid-a");
    EXPECT_EQ(announced.value("index"), 1);

    // A later member is told about those already there, and everyone about the newcomer.
    RawRoomClient b(roomPort());
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    // Two announcements for each client, by different routes: b gets Aki's and then its own, while
    // a had its own earlier and now gets Bo's.
    ASSERT_TRUE(b.waitFor("roomUserNew", 2));
    ASSERT_TRUE(a.waitFor("roomUserNew", 2));
    EXPECT_EQ(b.received("roomUserNew")[0].request->value("userScreenName"), "Aki");
    // Members are numbered from 1 in the order they join, so Bo, who came second, has index 2.
    // Kicks and direct messages address members by this number.
    EXPECT_EQ(b.received("roomUserNew")[1].request->value("index"), 2);
    EXPECT_EQ(a.received("roomInfoUsers").back().request->value("users"), 2);
    EXPECT_EQ(service->rooms().memberCount(openRoom.id), 2);
}

TEST_F(RoomServerTest, WrongKeysAreRejectedAndTheConnectionClosed) {
    startService();
    // A room name is the id, "_" and the key. The cases break that one part at a time: another
    // room's key, no key, an unknown id, a key without an id, and nothing at all.
    const QString cases[] = {openRoom.id + "_" + keywordRoom.roomKey, openRoom.id + "_",
                             "404_" + openRoom.roomKey, openRoom.roomKey, ""};
    for (const QString& roomName : cases) {
        // A new connection for each case, because the service closes the one it has rejected.
        RawRoomClient client(roomPort());
        client.send("join", QJsonObject{{"roomName", roomName}, {"maxTime", 10}});
        EXPECT_TRUE(client.waitFor("roomRejected")) << roomName.toStdString();
        EXPECT_TRUE(client.waitClosed()) << roomName.toStdString();
        EXPECT_TRUE(client.received("roomAccept").empty());
    }
    // An id holding "_" is found by the key after its last "_".
    RawRoomClient client(roomPort());
    // An id of the form a_b with key k arrives as a_b_k. Split at the first "_" it would be looked
    // up as room a with key b_k and be turned away.
    EXPECT_TRUE(client.join(keywordRoom.id, keywordRoom.roomKey));
}

TEST_F(RoomServerTest, StrokesGetRoomIndicesInRelayOrderForEveryMember) {
    startService();
    // Held by pointer, so the vector can grow without moving the clients themselves.
    std::vector<std::unique_ptr<RawRoomClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawRoomClient>(roomPort()));
        ASSERT_TRUE(clients.back()->joinAs(openRoom.id, openRoom.roomKey, QString("user%1").arg(i),
                                           QString("sid%1").arg(i)));
    }
    // The first client was there from the start and is told of all three members, itself included.
    // Drawing begins only after that.
    ASSERT_TRUE(clients[0]->waitFor("roomUserNew", 3));
    // round * 3 + i runs from 0 to 14, so the 15 strokes all differ. Nothing orders the three
    // connections among themselves: the order between senders is the service's choice, and the
    // test asks only that it be the same for all.
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 3; ++i)
            clients[i]->send("roomDrawData", QJsonObject{{"roundId", QJsonValue()}}, stroke(round * 3 + i));

    std::vector<VorelData> reference;
    for (const auto& client : clients) {
        ASSERT_TRUE(client->waitFor("roomDrawData", 15));
        const auto strokes = client->received("roomDrawData");
        // Indices start at 1 and leave no gap: the stroke at position 0 has index 1, the one at
        // position 14 has index 15.
        for (size_t n = 0; n < strokes.size(); ++n)
            EXPECT_EQ(indexOf(strokes[n]), qint64(n) + 1);
        // What the first client received becomes the measure for the other two, which must match
        // it in both data and request.
        if (reference.empty()) {
            reference = strokes;
            continue;
        }
        for (size_t n = 0; n < strokes.size(); ++n) {
            EXPECT_EQ(strokes[n].data, reference[n].data);
            EXPECT_EQ(strokes[n].request, reference[n].request);
        }
    }
    // Each sender's strokes keep their own order and carry the sender's name and system id.
    for (int i = 0; i < 3; ++i) {
        int last = -1;
        for (const auto& message : reference) {
            if (message.request->value("sid") != QString("sid%1").arg(i))
                continue;
            EXPECT_EQ(message.request->value("userScreenName"), QString("user%1").arg(i));
            const int n = static_cast<int>(std::find_if(reference.begin(), reference.end(),
                                                        [&](const VorelData& m) { return &m == &message; }) -
                                           reference.begin());
            EXPECT_GT(n, last);
            last = n;
        }
    }
}

TEST_F(RoomServerTest, LateJoinerIsSentTheRoundSoFar) {
    startService();
    RawRoomClient a(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    a.send("roomDrawData", QJsonObject{{"roundId", QJsonValue()}}, stroke(1));
    a.send("roomDrawData", QJsonObject{{"roundId", QJsonValue()}}, stroke(2));
    a.send("roomRemoveList", QJsonObject{{"list", "1"}});
    // The sender gets its own removal back. Once it is here, the two strokes sent before it on the
    // same connection have been handled too, so the joiner arrives to a settled round.
    ASSERT_TRUE(a.waitFor("roomRemoveList"));

    RawRoomClient late(roomPort());
    ASSERT_TRUE(late.join(openRoom.id, openRoom.roomKey));
    // roomUserInfo comes after the replay, so waiting for it means the strokes and the removal
    // have arrived.
    ASSERT_TRUE(late.waitFor("roomUserInfo"));
    QStringList seen = codes(late.all());
    // Aki's announcement reaches the joiner as well, but its place among the other messages is not
    // part of what is checked here.
    seen.removeAll("roomUserNew");
    // The removed stroke is still replayed and its removal follows, so a joiner goes through the
    // same steps as those who were there. That is why roomDrawData appears twice although one
    // stroke is gone.
    EXPECT_EQ(seen.mid(0, 7), (QStringList{"roomAccept", "roomRoundInfo", "roomInfoTime", "roomDrawData",
                                           "roomDrawData", "roomRemoveList", "roomUserInfo"}));
    EXPECT_EQ(late.received("roomDrawData")[1].data, stroke(2));
    EXPECT_EQ(late.received("roomRemoveList")[0].request->value("list"), "1");
}

TEST_F(RoomServerTest, ALateJoinerOfAThirtyMegabyteRoundGetsAllOfItAtItsOwnPace) {
    service::ServiceOptions options;
    // One fast member fills the round; the room's other bounds stay as they are.
    options.limits.messagesPerSecond = 1e6;
    options.limits.messageBurst = 1e6;
    startService(options);
    RawRoomClient a(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    constexpr int STROKES = 500;
    // A frame gives its length in two bytes, so it can hold at most 65,535. Padding of 60,000
    // comes near that and leaves about 5,500 for the stroke and the JSON around it.
    const QString padding(60'000, QLatin1Char('0'));
    for (int i = 0; i < STROKES; ++i)
        a.send("roomDrawData", QJsonObject{}, stroke(i) + padding);
    // The sender having all 500 strokes back shows that they are part of the round before the
    // joiner connects.
    ASSERT_TRUE(waitUntil([&] { return a.received("roomDrawData").size() == size_t(STROKES); }, 20'000));

    // More than the 16 MiB a member may leave unread: sent at once it would drop the joiner.
    RawRoomClient late(roomPort());
    ASSERT_TRUE(late.join(openRoom.id, openRoom.roomKey));
    // Sent right after the join, so that it can fall into the replay. It carries no padding.
    a.send("roomDrawData", QJsonObject{}, stroke(STROKES));
    // A dropped connection ends the wait as well, so that failure shows at the next check instead
    // of after the full timeout.
    ASSERT_TRUE(
        waitUntil([&] { return !late.received("roomUserInfo").empty() || !late.connected(); }, 20'000));
    ASSERT_TRUE(late.connected());
    const auto strokes = late.received("roomDrawData");
    // The 500 padded strokes and the one drawn during the replay.
    ASSERT_EQ(strokes.size(), size_t(STROKES) + 1);
    qint64 bytes = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        // The stroke drawn during the replay comes in its place, after the round so far.
        EXPECT_EQ(indexOf(strokes[i]), qint64(i) + 1);
        bytes += strokes[i].data->size();
    }
    // The padding alone comes to 500 * 60,000 = 30,000,000 characters. The stroke records in front
    // of it take the sum over the bound, so a single missing padded stroke would fail here.
    EXPECT_GT(bytes, 30'000'000);
}

TEST_F(RoomServerTest, RemovalListsPassOnlyTheSendersOwnStrokes) {
    startService();
    RawRoomClient a(roomPort());
    RawRoomClient b(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    a.send("roomDrawData", QJsonObject{}, stroke(1)); // index 1
    // Each stroke is seen by the other member before the next one is sent. Without these waits the
    // two connections could be served in either order, and the indices 1 and 2 would not be
    // certain.
    ASSERT_TRUE(b.waitFor("roomDrawData", 1));
    b.send("roomDrawData", QJsonObject{}, stroke(2)); // index 2
    ASSERT_TRUE(a.waitFor("roomDrawData", 2));

    b.send("roomRemoveList", QJsonObject{{"list", "1"}});             // someone else's: nothing
    // 1 is a's stroke, 99 is the index of no stroke and x is no number. They are left out of the
    // relayed list and do not spoil the rest of it.
    b.send("roomRemoveList", QJsonObject{{"list", "1,2,99,x"}});      // only its own 2 passes
    b.send("roomRemoveList", QJsonObject{{"list", "2"}});             // already removed: nothing
    b.send("roomRemoveList", QJsonObject{{"list", ""}});              // empty: nothing
    b.send("roomChat", QJsonObject{{"color", "ff000000"}}, "marker"); // everything before it is handled
    // The marker is relayed after anything the four lists led to, so the removals counted below
    // are final.
    ASSERT_TRUE(a.waitFor("roomChat"));
    const auto removals = a.received("roomRemoveList");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].request->value("list"), "2");
}

TEST_F(RoomServerTest, ChatCarriesTheSendersColourAndDirectMessagesReachOnlyTheirPair) {
    startService();
    RawRoomClient a(roomPort());
    RawRoomClient b(roomPort());
    RawRoomClient c(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    ASSERT_TRUE(c.joinAs(openRoom.id, openRoom.roomKey, "Cy", "sid-c"));

    // The colour is read as a hexadecimal number and written out again, in lower case and without
    // leading zeros: "00cc" becomes "cc". Text that is not hexadecimal, a null, or nine digits
    // that exceed 32 bits become "0", and the line is still relayed.
    const std::pair<QJsonValue, const char*> colours[] = {
        {"FF0000FF", "ff0000ff"}, {"00cc", "cc"}, {"not hex", "0"}, {QJsonValue(), "0"}, {"1ff0000ff", "0"}};
    for (const auto& [sent, relayed] : colours)
        a.send("roomChat", QJsonObject{{"color", sent}}, "hello");
    ASSERT_TRUE(c.waitFor("roomChat", 5));
    ASSERT_TRUE(a.waitFor("roomChat", 5));
    for (size_t i = 0; i < std::size(colours); ++i) {
        const VorelData line = c.received("roomChat")[i];
        EXPECT_EQ(line.request->value("color"), colours[i].second) << i;
        EXPECT_EQ(line.request->value("userScreenName"), "Aki");
        EXPECT_EQ(line.data, "hello");
    }

    // 2 is Bo's index, as the second to join. Nobody has 42, and the sender is told so with a
    // roomServerMessage.
    a.send("roomDirectMessage", QJsonObject{{"to", 2}, {"message", "psst"}});
    a.send("roomDirectMessage", QJsonObject{{"to", 42}, {"message", "anyone?"}});
    ASSERT_TRUE(b.waitFor("roomDirectMessage"));
    ASSERT_TRUE(a.waitFor("roomServerMessage"));
    const QJsonObject direct = *b.received("roomDirectMessage").front().request;
    EXPECT_EQ(direct.value("fromName"), "Aki");
    EXPECT_EQ(direct.value("toName"), "Bo");
    EXPECT_EQ(direct.value("message"), "psst");
    // The sender gets a copy of the message that was delivered and none of the one that was not.
    // The refusal has already arrived, so no second copy can still be on its way.
    EXPECT_EQ(a.received("roomDirectMessage").size(), 1u);
    // b sends this after it has the direct message, and it is c's sixth chat line after the five
    // colours. A direct message that had gone to c by mistake would have arrived before it.
    b.send("roomChat", QJsonObject{{"color", "0"}}, "marker");
    ASSERT_TRUE(c.waitFor("roomChat", 6));
    EXPECT_TRUE(c.received("roomDirectMessage").empty());
}

// A frame whose JSON text carries an escape the sender wrote itself, signed the way the service
// will read it back.
QByteArray framedJson(const QByteArray& jsonWithoutSign) {
    // Parsed only to compute the sign over the text as the service will decode it.
    VorelData message = VorelData::fromJsonText(jsonWithoutSign);
    message.updateSign();
    QByteArray json = jsonWithoutSign;
    // Goes in right after the opening brace, so the text must be an object with at least one
    // member for the comma to be valid. The other bytes stay as written; serialising the message
    // anew would not keep the sender's own escape.
    json.insert(1, "\"sign\":\"" + message.sign->toLatin1() + "\",");
    // The length goes first, in two bytes with the high one in front: 300 bytes of JSON give 0x01
    // 0x2C. The text must stay below 65,536 bytes.
    return QByteArray(1, char(json.size() >> 8)) + char(json.size() & 0xFF) + json;
}

TEST_F(RoomServerTest, TextThatIsNotValidUnicodeIsRefusedNotRelayed) {
    startService();
    RawRoomClient a(roomPort());
    RawRoomClient b(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    ASSERT_TRUE(a.waitFor("roomUserNew", 2));

    a.writeRaw(framedJson(R"({"code":"roomChat","data":"lone \ud800 half","request":{"color":"0"}})"));
    a.writeRaw(
        framedJson(R"({"code":"roomDirectMessage","data":null,"request":{"to":2,"message":"\udc00"}})"));
    // One answer for each refused message. The sender stays connected and goes on to chat.
    ASSERT_TRUE(a.waitFor("roomServerMessage", 2));
    // A pair cut by the length bound would leave half a character: the cut keeps whole ones.
    const QString longChat = QString(999, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xA8");
    a.send("roomChat", QJsonObject{{"color", "0"}}, longChat);
    ASSERT_TRUE(b.waitFor("roomChat"));
    // The long line was sent last on the same connection, so if the broken one had been relayed it
    // would be here as well.
    EXPECT_EQ(b.received("roomChat").size(), 1u);
    EXPECT_EQ(b.received("roomChat")[0].data, QString(999, 'x'));
    EXPECT_TRUE(b.received("roomDirectMessage").empty());

    // A name that is not valid text is not announced to anyone.
    RawRoomClient c(roomPort());
    // Joins without giving a name, so the broken roomUserInfo below is its first.
    ASSERT_TRUE(c.join(openRoom.id, openRoom.roomKey));
    c.writeRaw(
        framedJson(R"({"code":"roomUserInfo","data":null,"request":{"userScreenName":"\ud83d","sid":"s"}})"));
    ASSERT_TRUE(c.waitFor("roomServerMessage"));
    c.send("roomChat", QJsonObject{{"color", "0"}}, "marker");
    ASSERT_TRUE(b.waitFor("roomChat", 2));
    // Still only Aki and Bo. The marker from c came after its refused name, so an announcement
    // would have arrived by now.
    EXPECT_EQ(b.received("roomUserNew").size(), 2u);
}

TEST_F(RoomServerTest, KickNeedsTheRoomsPassword) {
    startService();
    RawRoomClient a(roomPort());
    RawRoomClient b(roomPort());
    RawRoomClient c(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    ASSERT_TRUE(c.joinAs(openRoom.id, openRoom.roomKey, "Cy", "sid-c"));

    // Target 2 is Bo's index. The wrong password comes first, and that one miss neither closes a's
    // connection nor stops the right password from working.
    a.send("roomKick", QJsonObject{{"target", 2}, {"password", "guess"}});
    a.send("roomKick", QJsonObject{{"target", 2}, {"password", KICK_PASSWORD}});
    ASSERT_TRUE(b.waitFor("roomKick"));
    EXPECT_TRUE(b.waitClosed());
    ASSERT_TRUE(c.waitFor("roomUserOut"));
    // Two of the three members are left, and c has been told the new count.
    EXPECT_EQ(c.received("roomInfoUsers").back().request->value("users"), 2);

    // Guessing is limited: the third wrong password ends the guesser's connection.
    for (int i = 0; i < 3; ++i)
        c.send("roomKick", QJsonObject{{"target", 1}, {"password", QString("guess%1").arg(i)}});
    EXPECT_TRUE(c.waitClosed());
    EXPECT_TRUE(a.connected());
    // The target of the wrong guesses, a with index 1, is neither disconnected nor sent a kick.
    EXPECT_TRUE(a.received("roomKick").empty());
}

TEST_F(RoomServerTest, RoundEndsWithAnUploadRequestARecordedLogAndAClear) {
    // Put in place before the service starts. Time then moves only through advance(), so the
    // remaining times below can be compared exactly rather than within a margin.
    virtualTime.emplace();
    service::ServiceOptions options;
    options.limits.timeSyncIntervalMs = 20'000;
    startService(options);
    RawRoomClient a(roomPort());
    RawRoomClient b(roomPort());
    ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    // Strokes name the round they were drawn for. This id is kept so that a stroke can be sent
    // under it after the round has ended.
    const QString firstRound = a.received("roomRoundInfo").front().request->value("roundId").toString();
    b.send("roomDrawData", QJsonObject{{"roundId", firstRound}}, stroke(1));
    ASSERT_TRUE(a.waitFor("roomDrawData"));

    (*virtualTime)->advance(20'000);
    // The first roomInfoTime came with the join, the second from the sync at 20,000 ms. It leaves
    // 60,000 - 20,000 = 40,000.
    ASSERT_TRUE(b.waitFor("roomInfoTime", 2));
    EXPECT_EQ(b.received("roomInfoTime").back().request->value("time").toDouble(), 40'000);

    (*virtualTime)->advance(40'000);
    // With the 40,000 just added the clock has reached 60,000 and the round is over. roomRoundInfo
    // is the last step of the change, so the upload request and the clear are already in when it
    // arrives.
    ASSERT_TRUE(b.waitFor("roomRoundInfo", 2));
    ASSERT_TRUE(a.waitFor("roomRoundInfo", 2));
    // The first member is asked for the log; then everyone is cleared into a new round.
    ASSERT_EQ(a.received("roomUploadInfo").size(), 1u);
    EXPECT_TRUE(b.received("roomUploadInfo").empty());
    const QJsonObject upload = *a.received("roomUploadInfo").front().request;
    EXPECT_TRUE(upload.value("binaryData").toBool());
    EXPECT_TRUE(upload.value("info").toBool());
    QStringList tail = codes(a.all()).mid(codes(a.all()).indexOf("roomUploadInfo"));
    // Time messages follow their own interval and may fall anywhere in between, so they are left
    // out of the order compared here.
    tail.removeAll("roomInfoTime");
    EXPECT_EQ(tail, (QStringList{"roomUploadInfo", "roomDrawClear", "roomRoundInfo"}));
    const QString secondRound = b.received("roomRoundInfo").back().request->value("roundId").toString();
    EXPECT_NE(secondRound, firstRound);
    EXPECT_EQ(b.received("roomInfoTime").back().request->value("time").toDouble(), 60'000);

    const auto logs = service->database().logs(openRoom.id);
    // One log for the finished round, holding the single stroke drawn in it.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].messages, 1);
    // The stored file is decoded again, to check that the stroke's data and a valid sign survive
    // in the recording and not just the count.
    const Km2Log recorded = decodeKm2(*service->database().logFile(openRoom.id, 1));
    ASSERT_EQ(recorded.drawLog.size(), 1u);
    EXPECT_EQ(recorded.drawLog[0].data, stroke(1));
    EXPECT_TRUE(recorded.drawLog[0].hasValidSign());

    // A stroke drawn for the round before the clear is not relayed onto the new canvas; one of the
    // new round is, with the next index.
    b.send("roomDrawData", QJsonObject{{"roundId", firstRound}}, stroke(2));
    b.send("roomDrawData", QJsonObject{{"roundId", secondRound}}, stroke(3));
    ASSERT_TRUE(a.waitFor("roomDrawData", 2));
    EXPECT_EQ(a.received("roomDrawData").back().data, stroke(3));
    // Indices run on across the clear: the first round used 1, so this stroke gets 2 and not 1.
    // The refused stroke used up no index.
    EXPECT_EQ(indexOf(a.received("roomDrawData").back()), 2);

    // A round in which nothing was drawn records nothing.
    (*virtualTime)->advance(60'000);
    // The second round ends here. It holds stroke(3) and so becomes the second log.
    ASSERT_TRUE(a.waitFor("roomDrawClear", 2));
    (*virtualTime)->advance(60'000);
    ASSERT_TRUE(a.waitFor("roomDrawClear", 3));
    // Three clears but two logs: the third round was empty.
    EXPECT_EQ(service->database().logs(openRoom.id).size(), 2u);
}

TEST_F(RoomServerTest, HostileClientsAreDisconnectedAndTheRoomStaysConsistent) {
    virtualTime.emplace();
    service::ServiceOptions options;
    // One less than the four bad frames sent below.
    options.limits.maxBadFrames = 3;
    options.limits.messageBurst = 50;
    options.limits.joinTimeoutMs = 5000;
    startService(options);
    RawRoomClient watcher(roomPort());
    ASSERT_TRUE(watcher.joinAs(openRoom.id, openRoom.roomKey, "W", "sid-w"));

    // Frames that are not signed messages: not JSON, not an object, a wrong sign, a zero length.
    RawRoomClient garbage(roomPort());
    ASSERT_TRUE(garbage.joinAs(openRoom.id, openRoom.roomKey, "G", "sid-g"));
    // A complete, well-formed message in which only the sign is wrong.
    VorelData forged = VorelData::create("roomDrawData", QJsonObject{}, stroke(1));
    forged.sign = QString(32, 'a');
    // Each piece is a two-byte length and its content, as in 0, 5, "hello". The sizes are given
    // explicitly because the literals hold zero bytes, at which a plain C string would end.
    garbage.writeRaw(QByteArray("\0\x05hello", 7) + QByteArray("\0\x02[]", 4) + forged.frame() +
                     QByteArray("\0\0", 2));
    EXPECT_TRUE(garbage.waitClosed());

    // A flood beyond the burst.
    RawRoomClient flood(roomPort());
    ASSERT_TRUE(flood.joinAs(openRoom.id, openRoom.roomKey, "F", "sid-f"));
    VorelData chat = VorelData::create("roomChat", QJsonObject{{"color", "0"}}, "spam");
    chat.updateSign();
    // Sixty signed chats in one write against a burst of 50. The virtual clock stands still
    // meanwhile.
    flood.writeRaw(chat.frame().repeated(60));
    EXPECT_TRUE(flood.waitClosed());

    // A client cut off in the middle of a frame, and one that never joins.
    auto cut = std::make_unique<RawRoomClient>(roomPort());
    ASSERT_TRUE(cut->joinAs(openRoom.id, openRoom.roomKey, "C", "sid-c"));
    // The fourth announcement, after those of W, G and F, shows that C is in the room before its
    // connection is cut.
    ASSERT_TRUE(watcher.waitFor("roomUserNew", 4));
    // Ten bytes are the two of the length and eight of the JSON, so the service is left waiting
    // for the rest when the connection goes.
    cut->writeRaw(chat.frame().left(10));
    cut.reset();
    RawRoomClient idle(roomPort());
    (*virtualTime)->advance(5000);
    // The clock moved by exactly joinTimeoutMs. This client sent no join and is closed; the
    // watcher, which has joined, stays.
    EXPECT_TRUE(idle.waitClosed());

    // G, F and C leave. The idle client was never a member, so nobody is told of it.
    ASSERT_TRUE(watcher.waitFor("roomUserOut", 3));
    EXPECT_TRUE(waitUntil([&] { return service->rooms().memberCount(openRoom.id) == 1; }));
    EXPECT_EQ(watcher.received("roomInfoUsers").back().request->value("users"), 1);
    // The flood may have had some lines relayed before it was closed, but no more than the burst.
    EXPECT_LE(watcher.received("roomChat").size(), 50u);
    // The room goes on for those who stayed.
    watcher.send("roomDrawData", QJsonObject{}, stroke(5));
    ASSERT_TRUE(watcher.waitFor("roomDrawData"));
    EXPECT_EQ(watcher.received("roomDrawData").back().data, stroke(5));
}

TEST_F(RoomServerTest, ConnectionsAreBoundedPerAddressAndInAll) {
    service::ServiceOptions options;
    options.limits.maxConnections = 4;
    options.limits.maxConnectionsPerAddress = 2;
    startService(options);
    // Different loopback addresses let one machine appear to the service as several peers.
    const QHostAddress first("127.0.0.1");
    const QHostAddress second("127.0.0.2");
    // Held by pointer so that it can be disconnected halfway through the test.
    auto a1 = std::make_unique<RawRoomClient>(roomPort(), first);
    RawRoomClient a2(roomPort(), first);
    ASSERT_TRUE(a1->join(openRoom.id, openRoom.roomKey));
    ASSERT_TRUE(a2.join(openRoom.id, openRoom.roomKey));

    // One address at its bound is turned away while another still joins.
    RawRoomClient a3(roomPort(), first);
    // The third from an address with a bound of 2, while only two of the four places in all are
    // taken. So it is the bound per address that closes it.
    EXPECT_TRUE(a3.waitClosed());
    RawRoomClient b1(roomPort(), second);
    EXPECT_TRUE(b1.join(openRoom.id, openRoom.roomKey));
    RawRoomClient b2(roomPort(), second);
    EXPECT_TRUE(b2.join(openRoom.id, openRoom.roomKey));

    // The bound in all holds for a fresh address too.
    RawRoomClient c1(roomPort(), QHostAddress("127.0.0.3"));
    // First from its own address but fifth in all, after 2 + 2, so here only the overall bound can
    // apply.
    EXPECT_TRUE(c1.waitClosed());
    EXPECT_EQ(service->rooms().memberCount(openRoom.id), 4);

    // A place given back is a place to take.
    a1.reset();
    // The service notices a closed connection in its own time. A new client that came before the
    // count fell to 3 could still meet the old bound.
    ASSERT_TRUE(waitUntil([&] { return service->rooms().memberCount(openRoom.id) == 3; }));
    RawRoomClient a4(roomPort(), first);
    EXPECT_TRUE(a4.join(openRoom.id, openRoom.roomKey));
}

TEST_F(RoomServerTest, ATrustedProxysClientsCountAsTheAddressesItNames) {
    const QHostAddress proxy("127.0.0.9");
    const QHostAddress other("127.0.0.3");
    service::ServiceOptions options;
    options.limits.maxConnectionsPerAddress = 2;
    // Kept short because this test runs on the real clock and has to wait it out for the
    // connection that sends nothing.
    options.limits.proxyHeaderTimeoutMs = 300;
    options.trustedProxies = {proxy};
    startService(options);
    // Opens a connection that starts with a PROXY protocol header line, before any room frame.
    // Only the client address in it varies; the other fields are the same for all.
    const auto proxied = [&](const char* client, const QHostAddress& from) {
        auto connection = std::make_unique<RawRoomClient>(roomPort(), from);
        connection->writeRaw(QByteArray("PROXY TCP4 ") + client + " 127.0.0.1 40000 8080\r\n");
        return connection;
    };

    // Two clients behind the proxy at their bound; the proxy's next client from elsewhere joins.
    std::vector<std::unique_ptr<RawRoomClient>> joined;
    for (int n = 0; n < 2; ++n) {
        joined.push_back(proxied("10.0.0.1", proxy));
        ASSERT_TRUE(joined.back()->join(openRoom.id, openRoom.roomKey));
    }
    // The third connection for the same named client. It never gets as far as asking to join.
    EXPECT_TRUE(proxied("10.0.0.1", proxy)->waitClosed());
    joined.push_back(proxied("10.0.0.2", proxy));
    // The proxy's own address already has more connections than the bound of 2 allows, so this
    // join works only if the address named in the header is the one counted.
    EXPECT_TRUE(joined.back()->join(openRoom.id, openRoom.roomKey));

    // From the proxy, a connection that names no client in time or in form is closed.
    const std::vector<QByteArray> withoutHeader{QByteArray(), QByteArray("\x00\x02{}", 4),
                                                QByteArray("PROXY TCP4 10.0.0.1\r\n")};
    for (const QByteArray& bytes : withoutHeader) {
        RawRoomClient connection(roomPort(), proxy);
        connection.writeRaw(bytes);
        EXPECT_TRUE(connection.waitClosed()) << bytes.toStdString();
    }

    // Anyone else's header is no header: it is that peer's own address that reaches the bound.
    const auto first = proxied("10.0.0.3", other);
    const auto second = proxied("10.0.0.4", other);
    EXPECT_TRUE(proxied("10.0.0.5", other)->waitClosed());
    EXPECT_TRUE(first->connected());
    EXPECT_TRUE(second->connected());
}

} // namespace
} // namespace vorel::test
