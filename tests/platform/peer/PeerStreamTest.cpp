// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vorel;
using platform::Amf3Value;
using platform::MediaSource;
using platform::PeerStatusCode;
using platform::PeerStream;

namespace {

// Plays streams between peers that meet through a PeerNetwork and checks what reaches the other
// side: messages, video frames, sound level and status events. This fixture joins two peers to one
// group before each test, and the tests then publish on one and play on the other, either by
// stream name within the group or directly by peer identity. Events and messages arrive through
// callbacks, so each test sets its handlers first and then waits for a condition to hold. The last
// test builds its own network, because its player needs different settings.
class TwoPeers : public testing::Test {
protected:
    // The order of the two calls fixes the roles: peers[0] publishes and peers[1] plays. A failed
    // assertion here keeps gtest from running the test body.
    void SetUp() override {
        network.addPeer();
        network.addPeer();
        ASSERT_TRUE(network.joinAll(descriptor));
    }

    test::PeerNetwork::Peer& publisher() { return *network.peers.at(0); }
    test::PeerNetwork::Peer& player() { return *network.peers.at(1); }

    // Streams take the descriptor's toText(true), while PeerNetwork joins the group with
    // toText(false); both texts must come from the same descriptor.
    std::shared_ptr<PeerStream> openStream(test::PeerNetwork::Peer& peer) {
        return peer.connection->openGroupStream(descriptor.toText(true));
    }

    platform::GroupDescriptor descriptor = test::testGroup(QStringLiteral("media"));
    test::PeerNetwork network;
};

} // namespace

TEST_F(TwoPeers, AnnouncedStreamPlaysByNameWithItsMessagesVideoAndSound) {
    auto published = openStream(publisher());
    ASSERT_TRUE(published);
    std::vector<QString> newPlayers;
    // Set before publish and play, so that the player's arrival cannot be missed.
    published->onStatus = [&](const platform::PeerStatus& status) {
        if (status.code == PeerStatusCode::StreamPeerConnect)
            newPlayers.push_back(status.peerID);
    };
    published->attachAudio(MediaSource::testTone());
    published->attachVideo(MediaSource::testPattern(320, 240, 30));
    published->publish(QStringLiteral("mv2_member"));
    ASSERT_TRUE(
        test::waitUntil([&] { return player().count(PeerStatusCode::MulticastStreamPublishNotify) == 1; }));
    EXPECT_EQ(player().last(PeerStatusCode::MulticastStreamPublishNotify)->streamName,
              QStringLiteral("mv2_member"));

    auto played = openStream(player());
    std::vector<QString> handlers;
    played->onMessage = [&](const QString& handler, const std::vector<Amf3Value>& arguments) {
        handlers.push_back(handler + QLatin1Char(':') + arguments.at(0).toString());
    };
    played->play(QStringLiteral("mv2_member"));
    // No wait is needed: the player has already recorded the stream's announcement, so play finds
    // the publisher by name at once.
    EXPECT_EQ(played->peerID(), publisher().connection->nearID());
    // The wait calls send again until it returns true, so the test need not know when the stream
    // is ready to carry messages.
    ASSERT_TRUE(
        test::waitUntil([&] { return published->send(QStringLiteral("mediaInfo"), {Amf3Value("info")}); }));
    ASSERT_TRUE(test::waitUntil([&] { return !handlers.empty(); }));
    EXPECT_EQ(handlers.front(), QStringLiteral("mediaInfo:info"));
    // The publisher was told of its one new player, by the player's identity.
    EXPECT_EQ(newPlayers, std::vector<QString>{player().connection->nearID()});

    ASSERT_TRUE(test::waitUntil([&] { return played->receivedVideoFrames() >= 5; }, 10000));
    const QImage frame = played->latestVideoFrame();
    EXPECT_EQ(frame.size(), QSize(320, 240));
    // The test pattern's bars: the left bar is light grey-white, the second yellow; never blank.
    const QColor left = frame.pixelColor(10, 40);
    const QColor second = frame.pixelColor(60, 40);
    EXPECT_GT(left.red(), 150);
    EXPECT_GT(left.blue(), 150);
    EXPECT_GT(second.red(), 150);
    // Both bars are strong in red, so the blue channel is what tells yellow from grey-white.
    EXPECT_LT(second.blue(), 80);
    frame.save(test::artifactPath(QStringLiteral("peer-received-frame.png")));

    // Sound arrives at full volume; at volume 0 the measured level drops to silence.
    ASSERT_TRUE(test::waitUntil([&] { return played->audioLevel() > -20; }, 5000));
    played->setVolume(0);
    ASSERT_TRUE(test::waitUntil([&] { return played->audioLevel() < -90; }, 5000));
    // Raising the volume again shows that volume 0 silenced the sound without ending it.
    played->setVolume(0.5);
    ASSERT_TRUE(test::waitUntil([&] { return played->audioLevel() > -20; }, 5000));
}

TEST_F(TwoPeers, WithdrawnStreamIsAnnouncedAndStopsPlaying) {
    auto published = openStream(publisher());
    published->publish(QStringLiteral("gone_soon"));
    auto played = openStream(player());
    // Here play may come before the announcement has reached the player; the stream must still
    // find its publisher once it does.
    played->play(QStringLiteral("gone_soon"));
    ASSERT_TRUE(
        test::waitUntil([&] { return player().count(PeerStatusCode::MulticastStreamPublishNotify) == 1; }));
    // Proves that a publisher was found, so that the empty identity checked at the end means it
    // was dropped.
    ASSERT_FALSE(played->peerID().isEmpty());
    published->close();
    ASSERT_TRUE(
        test::waitUntil([&] { return player().count(PeerStatusCode::MulticastStreamUnpublishNotify) == 1; }));
    // Checked without a further wait: the identity must already be cleared when the unpublish
    // event has been seen.
    EXPECT_TRUE(played->peerID().isEmpty());
}

TEST_F(TwoPeers, DirectModeCarriesMessagesBothWays) {
    auto direct = publisher().connection->openDirectStream();
    direct->publish(QStringLiteral("publish"));
    std::shared_ptr<PeerStream> subscriber;
    // The stream handed over here is the publisher's end towards one player. The test keeps its
    // share, so it can send on it after the callback has returned.
    publisher().connection->onPeerConnect = [&](std::shared_ptr<PeerStream> stream) {
        subscriber = std::move(stream);
    };

    // The publisher opened its direct stream without an identity; the player names the peer it
    // wants to reach.
    auto receiving = player().connection->openDirectStream(publisher().connection->nearID());
    std::vector<QString> received;
    receiving->onMessage = [&](const QString& handler, const std::vector<Amf3Value>& arguments) {
        // Handler name and argument count in one string: dataPackage with "a" and "b" becomes
        // "dataPackage2".
        received.push_back(handler + QString::number(arguments.size()));
    };
    receiving->play(QStringLiteral("publish"));
    ASSERT_TRUE(test::waitUntil([&] { return subscriber != nullptr; }));
    EXPECT_EQ(subscriber->peerID(), player().connection->nearID());
    ASSERT_TRUE(subscriber->send(QStringLiteral("dataPackage"), {Amf3Value("a"), Amf3Value("b")}));
    ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), QStringLiteral("dataPackage2"));
}

TEST(PeerStreamSound, BrokenSoundOutputKeepsTheVideoAndTheLink) {
    test::PeerNetwork network;
    auto& publisher = network.addPeer();
    platform::PeerSettings noSound = platform::PeerSettings::loopbackOnly();
    // The folder does not exist, so the sink cannot open its file and the sound output fails on
    // the player alone.
    noSound.audioOutput = QStringLiteral("filesink location=/nonexistent-folder/sound.raw");
    auto& player = network.addPeer(noSound);
    const auto descriptor = test::testGroup(QStringLiteral("no sound"));
    ASSERT_TRUE(network.joinAll(descriptor));
    auto published = publisher.connection->openGroupStream(descriptor.toText(true));
    published->attachAudio(MediaSource::testTone());
    published->attachVideo(MediaSource::testPattern(160, 120, 30));
    published->publish(QStringLiteral("voice"));
    ASSERT_TRUE(
        test::waitUntil([&] { return player.count(PeerStatusCode::MulticastStreamPublishNotify) == 1; }));
    auto played = player.connection->openGroupStream(descriptor.toText(true));
    played->play(QStringLiteral("voice"));
    // At 30 frames a second this is about one second of video, enough to show that playback goes
    // on without the sound output.
    ASSERT_TRUE(test::waitUntil([&] { return played->receivedVideoFrames() >= 30; }, 10000));
    EXPECT_EQ(player.group->neighborCount(), 1);
    // The neighbour count alone would miss a link that dropped and came back; a recorded
    // disconnect would show it.
    EXPECT_EQ(player.count(PeerStatusCode::NeighborDisconnect), 0);
}
