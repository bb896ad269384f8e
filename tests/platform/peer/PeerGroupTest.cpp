// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vorel;
using platform::Amf3Value;
using platform::PeerGroup;
using platform::PeerStatusCode;

namespace {

// Joins four in-process peers into one group and checks neighbours, posts, directed messages and
// object replication between them. A test acts through one peer's group and then reads the
// statuses the peers have recorded, through count() and last(). What must happen is awaited with
// waitUntil, and what must not happen is checked after a fixed wait. The tests without the fixture
// build networks of their own, for separate groups, a rejected key and closing.
class FourPeers : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i)
            network.addPeer();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may rely on
        // the group being complete.
        ASSERT_TRUE(network.joinAll(test::testGroup(QStringLiteral("four"))));
    }

    test::PeerNetwork::Peer& peer(int i) { return *network.peers.at(static_cast<size_t>(i)); }

    test::PeerNetwork network;
};

} // namespace

TEST_F(FourPeers, EveryoneIsEveryonesNeighbourWithTheAddressOfItsIdentity) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(peer(i).count(PeerStatusCode::NeighborConnect), 3);
        for (int j = 0; j < 4; ++j) {
            if (i == j)
                continue;
            // Computes another member's address from its peer ID alone and compares it with what
            // that member reports, in both directions for each pair. This shows that members agree
            // on addresses without asking each other.
            const QString address = *peer(i).group->convertPeerIDToGroupAddress(peer(j).connection->nearID());
            EXPECT_EQ(address, peer(j).group->localGroupAddress());
        }
    }
}

TEST_F(FourPeers, PostReachesEveryOtherMemberOnce) {
    ASSERT_TRUE(peer(0).group->post(Amf3Value("to all")));
    ASSERT_TRUE(test::waitUntil([&] {
        return peer(1).count(PeerStatusCode::PostingNotify) == 1 &&
               peer(2).count(PeerStatusCode::PostingNotify) == 1 &&
               peer(3).count(PeerStatusCode::PostingNotify) == 1;
    }));
    // Nothing further arrives, and the sender does not hear itself.
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(peer(0).count(PeerStatusCode::PostingNotify), 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(peer(i).count(PeerStatusCode::PostingNotify), 1);
        EXPECT_EQ(peer(i).last(PeerStatusCode::PostingNotify)->message.toString(), QStringLiteral("to all"));
    }
}

TEST_F(FourPeers, SendToNearestReachesTheMemberNearestTheAddress) {
    // Aim at each member's own address: that member is the nearest, and the only one told so.
    for (int target = 0; target < 4; ++target) {
        const QString address = peer(target).group->localGroupAddress();
        // Picks a sender that differs from the target, wrapping at the end: target 3 is served by
        // sender 0.
        const int sender = (target + 1) % 4;
        // Forgets the previous round. Otherwise peer 0, the target of round 0, would still hold
        // its notice in round 1 and break the check that the others got none.
        for (auto& each : network.peers)
            each->groupEvents.clear();
        ASSERT_TRUE(peer(sender).group->sendToNearest(Amf3Value::integer(target), address));
        ASSERT_TRUE(test::waitUntil([&] { return peer(target).count(PeerStatusCode::SendToNotify) == 1; }));
        const auto* notice = peer(target).last(PeerStatusCode::SendToNotify);
        EXPECT_TRUE(notice->fromLocal);
        EXPECT_EQ(notice->message.toInteger(), target);
        // The notice carries the address of the sender, not the address the message was aimed at.
        EXPECT_EQ(notice->groupAddress, peer(sender).group->localGroupAddress());
        for (int other = 0; other < 4; ++other) {
            if (other != target) {
                EXPECT_EQ(peer(other).count(PeerStatusCode::SendToNotify), 0);
            }
        }
    }
}

TEST_F(FourPeers, SendToNearestOwnAddressIsDeliveredHere) {
    // The sender is itself the nearest member to its own address, so the message comes back as a
    // local delivery; post(), by contrast, does not notify its sender.
    ASSERT_TRUE(peer(2).group->sendToNearest(Amf3Value("self"), peer(2).group->localGroupAddress()));
    ASSERT_TRUE(test::waitUntil([&] { return peer(2).count(PeerStatusCode::SendToNotify) == 1; }));
    EXPECT_TRUE(peer(2).last(PeerStatusCode::SendToNotify)->fromLocal);
}

TEST_F(FourPeers, SendToNeighborGoesToTheNextAddressUpOrDownTheRing) {
    std::vector<int> order{0, 1, 2, 3};
    // Addresses follow from the peers' identities, so the order in which peers were added says
    // nothing about the ring. Sorting the indexes by address gives the ring order.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return peer(a).group->localGroupAddress() < peer(b).group->localGroupAddress();
    });
    // The second lowest address has a neighbour on both sides without wrapping round: up is
    // order[2], down is order[0], and order[3] must hear nothing.
    const int sender = order[1];
    ASSERT_TRUE(peer(sender).group->sendToNeighbor(Amf3Value("up"), PeerGroup::SendMode::NextIncreasing));
    ASSERT_TRUE(peer(sender).group->sendToNeighbor(Amf3Value("down"), PeerGroup::SendMode::NextDecreasing));
    ASSERT_TRUE(test::waitUntil([&] {
        return peer(order[2]).count(PeerStatusCode::SendToNotify) == 1 &&
               peer(order[0]).count(PeerStatusCode::SendToNotify) == 1;
    }));
    EXPECT_EQ(peer(order[2]).last(PeerStatusCode::SendToNotify)->message.toString(), QStringLiteral("up"));
    EXPECT_EQ(peer(order[0]).last(PeerStatusCode::SendToNotify)->message.toString(), QStringLiteral("down"));
    EXPECT_EQ(peer(order[3]).count(PeerStatusCode::SendToNotify), 0);
}

TEST_F(FourPeers, ReplicationIsAnsweredOrDeniedAndFailsWhenEveryHolderDenies) {
    // Peer 1 answers index 5 and denies 6; peer 2 denies everything; peer 0 wants both.
    peer(1).group->onStatus = [&](const platform::PeerStatus& status) {
        // Stores the status by hand, because assigning onStatus replaces whatever handler was set
        // before and the checks below count recorded statuses.
        peer(1).groupEvents.push_back(status);
        if (status.code != PeerStatusCode::ReplicationRequest)
            return;
        if (status.index == 5)
            peer(1).group->writeRequestedObject(status.requestID, Amf3Value("object five"));
        else
            peer(1).group->denyRequestedObject(status.requestID);
    };
    peer(2).group->onStatus = [&](const platform::PeerStatus& status) {
        peer(2).groupEvents.push_back(status);
        if (status.code == PeerStatusCode::ReplicationRequest)
            peer(2).group->denyRequestedObject(status.requestID);
    };
    // Both ends of a range are included, so peer 1 offers 0 to 10 and peer 2 offers just 6. Index
    // 5 therefore has one holder and index 6 has two.
    ASSERT_TRUE(peer(1).group->addHaveObjects(0, 10));
    ASSERT_TRUE(peer(2).group->addHaveObjects(6, 6));
    // Gives the offers time to reach peer 0 before it asks for anything.
    test::waitUntil([] { return false; }, 200);
    ASSERT_TRUE(peer(0).group->addWantObjects(5, 6));
    // The two outcomes may come in either order, so the wait asks for both and each is then looked
    // up by its code.
    ASSERT_TRUE(test::waitUntil([&] {
        return peer(0).count(PeerStatusCode::ReplicationFetchResult) == 1 &&
               peer(0).count(PeerStatusCode::ReplicationFetchFailed) == 1;
    }));
    const auto* result = peer(0).last(PeerStatusCode::ReplicationFetchResult);
    EXPECT_EQ(result->index, 5);
    EXPECT_EQ(result->message.toString(), QStringLiteral("object five"));
    EXPECT_EQ(peer(0).last(PeerStatusCode::ReplicationFetchFailed)->index, 6);
    // Index 6 was asked of both holders before it failed; nobody asked the member that has none.
    EXPECT_EQ(peer(2).count(PeerStatusCode::ReplicationRequest), 1);
    EXPECT_EQ(peer(3).count(PeerStatusCode::ReplicationRequest), 0);
}

TEST_F(FourPeers, ReplicationRangesBeyondTheBoundAreRefused) {
    // The bound counts indexes, and ranges include both ends. With a bound of 100, 0 to 100 would
    // be 101 indexes and is refused, while 0 to 99 is exactly 100 and passes. A reversed range
    // such as 5 to 4 is refused too.
    const qint64 bound = peer(0).connection->settings().maxReplicationRange;
    EXPECT_FALSE(peer(0).group->addHaveObjects(0, bound));
    EXPECT_FALSE(peer(0).group->addWantObjects(0, bound));
    EXPECT_FALSE(peer(0).group->addWantObjects(5, 4));
    EXPECT_TRUE(peer(0).group->addHaveObjects(0, bound - 1));
}

TEST_F(FourPeers, NeighboursComeAndGo) {
    // Leaves the group but does not close the connection, whose nearID() is compared below.
    peer(3).group->leave();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(test::waitUntil([&] { return peer(i).count(PeerStatusCode::NeighborDisconnect) == 1; }));
    const QString gone = peer(3).connection->nearID();
    EXPECT_EQ(peer(0).last(PeerStatusCode::NeighborDisconnect)->peerID, gone);
    EXPECT_EQ(peer(0).group->neighborCount(), 2);
    EXPECT_EQ(peer(3).group->neighborCount(), 0);
    // After leaving, post() returns an empty result instead of throwing.
    EXPECT_FALSE(peer(3).group->post(Amf3Value("gone")).has_value());

    auto& late = network.addPeer();
    ASSERT_TRUE(network.joinGroup(late, test::testGroup(QStringLiteral("four"))));
    // Each side sees the other once its own half of the introduction arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        // The connect count adds up over the whole test, 3 from the start plus the late peer,
        // whereas neighborCount() is the current number and went from 3 to 2 and back to 3.
        return late.group->neighborCount() == 3 && peer(0).count(PeerStatusCode::NeighborConnect) == 4 &&
               peer(1).count(PeerStatusCode::NeighborConnect) == 4 &&
               peer(2).count(PeerStatusCode::NeighborConnect) == 4;
    }));
    EXPECT_EQ(peer(0).group->neighborCount(), 3);
}

TEST_F(FourPeers, CandidatesAreOnLoopbackOnly) {
    const QStringList candidates = peer(0).connection->localCandidates();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(candidates.isEmpty());
    for (const QString& candidate : candidates) {
        EXPECT_TRUE(candidate.contains(QStringLiteral(" 127.0.0.1 "))) << candidate.toStdString();
        EXPECT_TRUE(candidate.contains(QStringLiteral(" UDP "), Qt::CaseInsensitive))
            << candidate.toStdString();
    }
}

TEST(PeerGroupMembership, OtherGroupsStaySeparate) {
    test::PeerNetwork network;
    auto& a = network.addPeer();
    auto& b = network.addPeer();
    ASSERT_TRUE(network.joinGroup(a, test::testGroup(QStringLiteral("room_1_key"))));
    ASSERT_TRUE(network.joinGroup(b, test::testGroup(QStringLiteral("room_1_other"))));
    // Time in which the peers could have found each other; without it the zero counts would prove
    // nothing.
    test::waitUntil([] { return false; }, 500);
    EXPECT_EQ(a.group->neighborCount(), 0);
    EXPECT_EQ(b.group->neighborCount(), 0);
}

TEST(PeerConnectionRendezvous, WrongDeveloperKeyIsRejected) {
    test::PeerNetwork network;
    // Built directly so that the test can hand connect() a key of its own.
    platform::PeerConnection connection(platform::PeerSettings::loopbackOnly());
    std::vector<PeerStatusCode> codes;
    connection.onStatus = [&](const platform::PeerStatus& status) { codes.push_back(status.code); };
    connection.connect(network.address(), QStringLiteral("wrong"));
    ASSERT_TRUE(test::waitUntil([&] { return !codes.empty(); }));
    // Looks at the first status, so the rejection may not be preceded by any other report.
    EXPECT_EQ(codes.front(), PeerStatusCode::ConnectRejected);
    EXPECT_FALSE(connection.connected());
}

TEST(PeerConnectionRendezvous, CloseReportsClosedOnceAndEndsTheGroup) {
    test::PeerNetwork network;
    auto& a = network.addPeer();
    auto& b = network.addPeer();
    ASSERT_TRUE(network.joinAll(test::testGroup(QStringLiteral("closing"))));
    a.connection->close();
    // The second close must add no further report. The count is read at once, so the first close
    // has to report before it returns.
    a.connection->close();
    EXPECT_EQ(a.count(PeerStatusCode::ConnectClosed), 1);
    EXPECT_FALSE(a.connection->connected());
    EXPECT_FALSE(a.group->connected());
    EXPECT_FALSE(a.group->post(Amf3Value("after close")).has_value());
    // The other member learns of the close over the network, so this check has to wait while those
    // on the closing side do not.
    ASSERT_TRUE(test::waitUntil([&] { return b.count(PeerStatusCode::NeighborDisconnect) == 1; }));
}
