// SPDX-License-Identifier: MIT
#include "peer/Group.h"
#include "peer/Client.h"
#include "peer/RTMFPGroup.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerStream.h"
#include "platform/store/Store.h"
#include "service/RendezvousServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Log.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vorel {
namespace {

using platform::Amf3Value;

// Runs peer groups end to end in one process: members connect through a rendezvous server on
// loopback, join the group "room", and the tests then follow neighbours, posts, replicated
// objects, announced streams and direct partners. Results arrive through the event loop, so a test
// waits for a condition before it checks what depends on it. Test callbacks write into local
// variables of the test body, which is why the fixture clears them before it closes the members.
// Messages are AMF3 objects built from a list of dynamic members.
Amf3Value object(std::vector<platform::Amf3Member> members) {
    platform::Amf3Object value;
    value.dynamicMembers = std::move(members);
    return Amf3Value(std::move(value));
}

// Members of one group, each with its own connection, meeting through a rendezvous on loopback.
class Groups : public ::testing::Test {
protected:
    // An upper limit for one wait, in milliseconds; running into it fails the test.
    static constexpr int WAIT_MS = 10000;

    void SetUp() override {
        // Static, so one directory serves the whole test case and stays until the process ends.
        static QTemporaryDir stores;
        platform::Store::setStoreDirectory(stores.path());
        // Port 0 lets the system pick a free port. Listening has to come before the rendezvous
        // address is set, because that address contains the port.
        port = rendezvous.listen(QHostAddress::LocalHost, 0);
        RTMFP::peerSettings = platform::PeerSettings::loopbackOnly();
        // These settings are static and a test may change them, as the refused connection below
        // does, so they are set again before each test.
        RTMFP::useRendezvous(QStringLiteral("127.0.0.1:%1").arg(port), RTMFP::DEVELOPER_KEY_DEFAULT);
    }

    // Two passes are needed: closing one member is news to the others, so the callbacks of all of
    // them are cleared before the first one closes. The callbacks refer to locals of a test body
    // that has already returned.
    void TearDown() override {
        // Closing reports neighbours leaving; the tests' callbacks must not hear it.
        for (const auto& member : members) {
            member->onMulticastStreamPublish = nullptr;
            member->onMulticastStreamUnpublish = nullptr;
            member->onNewClient = nullptr;
            member->onConnectionFailed = nullptr;
            for (const auto& group : member->groups)
                silence(*group);
        }
        for (const auto& member : members)
            member->close();
        // The volume is shared by all groups; without this a test that leaves it at 0 would change
        // how the next one starts.
        Group::setMasterVolume(Group::DEFAULT_MASTER_VOLUME);
    }

    std::shared_ptr<RTMFPGroup> connectedMember() {
        auto member = std::make_shared<RTMFPGroup>();
        member->open();
        // Stored before the wait, so TearDown also closes a member that never got its connection.
        // The wait uses EXPECT because ASSERT cannot be used in a function that returns a value.
        members.push_back(member);
        EXPECT_TRUE(test::waitUntil([&] { return member->connected; }, WAIT_MS));
        return member;
    }

    // A member that has joined the group "room".
    std::pair<std::shared_ptr<RTMFPGroup>, std::shared_ptr<Group>> joinedMember() {
        const auto member = connectedMember();
        const std::shared_ptr<Group> group = member->createNewGroup(QStringLiteral("room"));
        // The group object exists at once, but the join goes on in the background; posting before
        // it has finished returns nothing.
        EXPECT_TRUE(test::waitUntil([&] { return group->groupConnected; }, WAIT_MS));
        return {member, group};
    }

    static void silence(Group& group) {
        group.onNeighborConnect = nullptr;
        group.onNeighborDisconnect = nullptr;
        group.onPostNotify = nullptr;
        group.onFileReplicationRequest = nullptr;
        group.onFileReplivationResult = nullptr;
        group.onFileReplicationFailed = nullptr;
    }

    // Waits for exactly this many neighbours, not at least this many. It returns the outcome so
    // that a test can stop with ASSERT before it indexes the list.
    static bool neighbours(const Group& group, std::size_t count) {
        return test::waitUntil([&] { return group.neighborList.size() == count; }, WAIT_MS);
    }

    service::RendezvousServer rendezvous{service::RendezvousOptions{}};
    quint16 port = 0;
    // Declared after the server, so the members are destroyed while the server still exists.
    std::vector<std::shared_ptr<RTMFPGroup>> members;
};

TEST_F(Groups, ConnectsThroughTheRendezvousAndLogsEachStatusOnBothLayers) {
    const auto member = connectedMember();
    EXPECT_EQ(member->connectionAddress(), QStringLiteral("ws://127.0.0.1:%1/").arg(port));
    EXPECT_FALSE(member->withLocalArea);
    EXPECT_EQ(member->nearID().size(), 64);
    const QStringList log = Log::text().split(QLatin1Char('\n'));
    ASSERT_GE(log.size(), 2);
    // Newest first: the connection layer's line follows the group layer's.
    EXPECT_TRUE(log[0].contains(QStringLiteral(">connect.success<"))) << log[0].toStdString();
    EXPECT_TRUE(log[1].contains(QStringLiteral("RTMFPGroup._onStatus: connect.success")))
        << log[1].toStdString();

    int failed = 0;
    // The wrong key is for the member opened next; the one above has its connection already.
    RTMFP::useRendezvous(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("not the key"));
    auto refused = std::make_shared<RTMFPGroup>();
    // Set before opening, so that an early refusal cannot be missed.
    refused->onConnectionFailed = [&] { ++failed; };
    refused->open();
    // Registered although it is refused, so that TearDown clears its callback, which refers to the
    // local counter.
    members.push_back(refused);
    EXPECT_TRUE(test::waitUntil([&] { return failed == 1; }, WAIT_MS));
    EXPECT_FALSE(refused->connected);
}

TEST_F(Groups, TheGroupOfANameCarriesTheLocalAddressOnlyOnTheLocalNetwork) {
    const platform::GroupDescriptor served = RTMFPGroup::groupDescriptor(QStringLiteral("g"), false);
    EXPECT_TRUE(served.ipMulticastAddress.isEmpty());
    EXPECT_TRUE(served.multicastEnabled && served.postingEnabled && served.serverChannelEnabled &&
                served.objectReplicationEnabled && served.routingEnabled &&
                served.ipMulticastMemberUpdatesEnabled);
    EXPECT_EQ(served.minGroupVersion, 1);
    // The same name on the local network differs here by its multicast address, which is empty
    // when a server is used.
    EXPECT_EQ(RTMFPGroup::groupDescriptor(QStringLiteral("g"), true).ipMulticastAddress,
              QStringLiteral("224.0.0.255:30000"));

    // Opening on the local network asks for no server and no key; no group is made here, so
    // nothing is announced on the machine's network.
    RTMFPGroup local;
    local.open(true);
    EXPECT_TRUE(local.withLocalArea);
    EXPECT_EQ(local.connectionAddress(), QStringLiteral("rtmfp:"));
    // Closed by hand, because this member is not in the fixture's list.
    local.close();
}

TEST_F(Groups, NeighboursComeAndGoAndOperationsWaitForTheJoin) {
    const auto [first, group] = joinedMember();
    const auto [second, secondGroup] = joinedMember();
    // Waiting for the second member before the third joins fixes the order of the list: the second
    // is entry 0 and the third entry 1.
    ASSERT_TRUE(neighbours(*group, 1));
    const auto [third, thirdGroup] = joinedMember();
    ASSERT_TRUE(neighbours(*group, 2));
    EXPECT_EQ(group->neighborList[0].peerID, second->nearID());
    EXPECT_EQ(group->neighborList[1].peerID, third->nearID());
    EXPECT_EQ(group->neighborList[1].groupAddress, group->convertPeerIDToGroupAddress(third->nearID()));

    QStringList gone;
    group->onNeighborDisconnect = [&](const QString&, const QString& peerID) { gone << peerID; };
    // Read while the connection is open, so the comparison does not depend on what a closed one
    // reports.
    const QString thirdID = third->nearID();
    third->close();
    ASSERT_TRUE(neighbours(*group, 1));
    EXPECT_EQ(group->neighborList[0].peerID, second->nearID());
    EXPECT_EQ(gone, QStringList{thirdID});

    // A group that has not joined yet sends nothing and says so.
    const std::shared_ptr<Group> joining = second->createNewGroup(QStringLiteral("another"));
    EXPECT_FALSE(joining->groupConnected);
    // No wait stands between creating the group and these calls, so the join is still pending.
    // Both the post and the address lookup answer with an empty optional instead of failing.
    EXPECT_EQ(joining->post(object({{QStringLiteral("a"), Amf3Value::integer(1)}})), std::nullopt);
    EXPECT_EQ(joining->convertPeerIDToGroupAddress(first->nearID()), std::nullopt);
}

TEST_F(Groups, PostsReachOthersAndInternalNoticesAskForTheObject) {
    const auto [first, group] = joinedMember();
    const auto [second, secondGroup] = joinedMember();
    ASSERT_TRUE(neighbours(*group, 1));
    // Each side has to see the other: the notice travels one way, the request for the object the
    // other.
    ASSERT_TRUE(neighbours(*secondGroup, 1));

    QStringList posts;
    secondGroup->onPostNotify = [&](const Amf3Value& message, const QString&) {
        posts << message.member(QStringLiteral("text")).toString();
    };
    std::vector<qint64> fetched;
    secondGroup->onFileReplivationResult = [&](const Amf3Value& value, qint64 index) {
        EXPECT_EQ(value.member(QStringLiteral("page")).toString(), QStringLiteral("seven"));
        fetched.push_back(index);
    };
    // The object has to be in the store before the notice goes out, because the notice makes the
    // receiver ask for it.
    group->setReplicationObject(7, object({{QStringLiteral("page"), QStringLiteral("seven")}}));
    EXPECT_TRUE(group->post(object({{QStringLiteral("text"), QStringLiteral("hello")}})));
    // The receiver takes this as "index 7 is available", requests it, and the sender's store
    // answers, so 7 ends up in the fetched list without either test callback asking for it.
    EXPECT_TRUE(group->post(object({{Group::INTERNAL_PROCESS, Group::FILE_HAVE_NOTIFY},
                                    {QStringLiteral("index"), Amf3Value::integer(7)}})));
    EXPECT_TRUE(group->post(object({{Group::INTERNAL_PROCESS, QStringLiteral("somethingElse")}})));
    ASSERT_TRUE(test::waitUntil([&] { return !fetched.empty(); }, WAIT_MS));
    EXPECT_EQ(fetched, std::vector<qint64>{7});
    // There is no separate wait for "hello": it was posted ahead of the notice whose object has
    // just arrived.
    EXPECT_EQ(posts, QStringList{QStringLiteral("hello")}) << "internal posts are not the owner's";
}

TEST_F(Groups, ReplicationIsAnsweredFromTheStoreByTheOwnerOrDenied) {
    const auto [first, group] = joinedMember();
    const auto [second, secondGroup] = joinedMember();
    ASSERT_TRUE(neighbours(*group, 1));
    ASSERT_TRUE(neighbours(*secondGroup, 1));

    std::vector<qint64> asked;
    std::map<qint64, QString> fetched;
    std::vector<qint64> failed;
    secondGroup->onFileReplivationResult = [&](const Amf3Value& value, qint64 index) {
        fetched[index] = value.toString();
    };
    secondGroup->onFileReplicationFailed = [&](qint64 index) { failed.push_back(index); };
    // The request ID ties an answer to one pending request, while the index names the object, so
    // the answer has to carry the ID.
    group->onFileReplicationRequest = [&](qint64 index, qint64 requestID) {
        asked.push_back(index);
        group->answerReplicationRequest(requestID, QStringLiteral("by hand %1").arg(index));
    };

    // In the store: answered without the owner.
    group->setReplicationObject(7, QStringLiteral("stored"));
    // Objects are wanted as a range from first to last, so the same number twice means a single
    // object.
    secondGroup->wantReplicationObject(7, 7);
    ASSERT_TRUE(test::waitUntil([&] { return fetched.count(7) == 1; }, WAIT_MS));
    EXPECT_EQ(fetched[7], QStringLiteral("stored"));
    EXPECT_TRUE(asked.empty());

    // Withdrawn from the store but still offered: the owner answers.
    group->setReplicationObject(8, QStringLiteral("stored"));
    // The range is wide enough to take in both stored objects, 7 and 8.
    group->removeReplicationObject(0, 1'000'000'000'000);
    EXPECT_TRUE(group->replicationStore.empty());
    // Offers 8 without storing a value, so the request finds nothing in the store and goes on to
    // the owner's callback.
    group->addHaveObject(8, 8);
    secondGroup->wantReplicationObject(8, 8);
    ASSERT_TRUE(test::waitUntil([&] { return fetched.count(8) == 1; }, WAIT_MS));
    EXPECT_EQ(fetched[8], QStringLiteral("by hand 8"));
    EXPECT_EQ(asked, std::vector<qint64>{8});

    // Nobody to answer: denied, never left open.
    group->onFileReplicationRequest = nullptr;
    group->addHaveObject(9, 9);
    secondGroup->wantReplicationObject(9, 9);
    ASSERT_TRUE(test::waitUntil([&] { return !failed.empty(); }, WAIT_MS));
    EXPECT_EQ(failed, std::vector<qint64>{9});
    EXPECT_TRUE(Log::text().contains(QStringLiteral("レプリケーションの要求(拒否):9")));
}

TEST_F(Groups, MasterVolumeDecidesWhetherAnnouncedStreamsPlay) {
    EXPECT_EQ(Group::masterVolume(), Group::DEFAULT_MASTER_VOLUME);
    // Set before anyone joins, so the stream is announced while the volume is 0 and is received
    // without being played.
    Group::setMasterVolume(0);
    const auto [first, group] = joinedMember();
    const auto [second, secondGroup] = joinedMember();
    ASSERT_TRUE(neighbours(*secondGroup, 1));

    QStringList announced;
    second->onMulticastStreamPublish =
        [&](const QString& name, const std::shared_ptr<platform::PeerStream>&) { announced << name; };
    group->multicastPublish(QStringLiteral("first-stream"));
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(announced, QStringList{QStringLiteral("first-stream")});
    // The record is held here as well, so its stream can still be inspected whatever the group
    // does with its own list.
    const std::shared_ptr<GroupStreamRecord> record =
        secondGroup->receivingStreams.at(QStringLiteral("first-stream"));
    EXPECT_FALSE(record->playing);
    EXPECT_TRUE(record->stream->playedName().isEmpty());
    EXPECT_EQ(record->stream->maxBufferTime, 1);

    // Going from 0 to 0.5 starts streams that are already known, at the new volume; no new
    // announcement is needed.
    Group::setMasterVolume(0.5);
    EXPECT_TRUE(record->playing);
    EXPECT_EQ(record->stream->playedName(), QStringLiteral("first-stream"));
    EXPECT_EQ(record->stream->volume(), 0.5);
    // A volume set by hand shows whether the setter touches the stream: the repeated 0.5 is no
    // change, so 1 has to remain.
    record->stream->setVolume(1);
    Group::setMasterVolume(0.5);
    EXPECT_EQ(record->stream->volume(), 1) << "an unchanged master volume changes nothing";

    Group::setMasterVolume(0);
    EXPECT_FALSE(record->playing);
    // The runtime takes the silent name for "stop playing".
    EXPECT_NE(record->stream->playedName(), QStringLiteral("first-stream"));

    QStringList withdrawn;
    second->onMulticastStreamUnpublish = [&](const QString& name) { withdrawn << name; };
    group->multicastUnpublish();
    ASSERT_TRUE(test::waitUntil([&] { return !withdrawn.isEmpty(); }, WAIT_MS));
    // Withdrawing the stream has to clear both lists of the receiver.
    EXPECT_TRUE(secondGroup->receivingStreams.empty());
    EXPECT_TRUE(secondGroup->ownStreamRecords.empty());
}

TEST_F(Groups, DirectPartnersBatchEntriesIntoOneMessage) {
    const auto [first, group] = joinedMember();
    const auto [second, secondGroup] = joinedMember();
    ASSERT_TRUE(neighbours(*group, 1));

    std::shared_ptr<Client> partnerOfFirst;
    // The first member makes no client itself: it is handed one when the second subscribes to it.
    first->onNewClient = [&](const std::shared_ptr<Client>& client) { partnerOfFirst = client; };
    first->publish();
    second->publish();
    const std::shared_ptr<Client> partnerOfSecond = second->createClient();
    partnerOfSecond->subscribe(first->nearID());
    // Both directions are needed, since entries travel through the sender of one side and reach
    // the receiver of the other.
    ASSERT_TRUE(test::waitUntil([&] { return partnerOfFirst && partnerOfFirst->sender; }, WAIT_MS));
    ASSERT_TRUE(test::waitUntil([&] { return partnerOfSecond->sender != nullptr; }, WAIT_MS));
    EXPECT_EQ(partnerOfFirst->id, second->nearID());

    QStringList calls;
    int messages = 0;
    // The name is captured by value because the loop variable changes. Each call is noted as name
    // plus argument count, so "c" with two arguments becomes "c2".
    for (const char* name : {"a", "b", "c"})
        partnerOfSecond->commandClient.handlers[QString::fromLatin1(name)] =
            [&calls, name](const std::vector<Amf3Value>& arguments) {
                calls << QString::fromLatin1(name) + QString::number(arguments.size());
            };
    // The original handler is kept and called from the counting one; without that the messages
    // would be counted but never dispatched to the handlers above.
    const auto handle = partnerOfSecond->receiver->onMessage;
    partnerOfSecond->receiver->onMessage = [&](const QString& handler,
                                               const std::vector<Amf3Value>& arguments) {
        ++messages;
        handle(handler, arguments);
    };
    // The four entries are added without returning to the event loop, so they fall into one batch.
    // "unknown" has no handler and must not keep "b" and "c" behind it from being called.
    partnerOfFirst->addSendDataPackage(QStringLiteral("a"), {Amf3Value::integer(1)});
    partnerOfFirst->addSendDataPackage(QStringLiteral("unknown"), {});
    partnerOfFirst->addSendDataPackage(QStringLiteral("b"), {});
    partnerOfFirst->addSendDataPackage(QStringLiteral("c"), {QStringLiteral("x"), QStringLiteral("y")});
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 3; }, WAIT_MS));
    EXPECT_EQ(calls, (QStringList{"a1", "b0", "c2"}));
    EXPECT_EQ(messages, 1);
}

} // namespace
} // namespace vorel
