// SPDX-License-Identifier: MIT
#include "peer/Group.h"
#include "peer/MediaInfoWindow.h"
#include "peer/MulticastJVorel2.h"
#include "peer/RTMFP.h"
#include "platform/display/Stage.h"
#include "platform/peer/PeerStream.h"
#include "platform/store/Store.h"
#include "platform/time/VirtualScheduler.h"
#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"
#include "ui/Label.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace vorel {
namespace {

constexpr int WAIT_MS = 15000;

// Two members of room 7 of an in-process service, each on a stage of its own, meeting in the
// room's peer group through the service's rendezvous.
class RoomMedia : public ::testing::Test {
protected:
    // The periodic reports of a member made on it run on it; everything else runs in real time.
    platform::VirtualScheduler mediaTime;
    struct Member {
        std::shared_ptr<platform::Stage> stage = std::make_shared<platform::Stage>(800, 500);
        std::shared_ptr<platform::Sprite> canvasLayer = std::make_shared<platform::Sprite>();
        std::shared_ptr<MulticastJVorel2> client;
    };

    void SetUp() override {
        static QTemporaryDir stores;
        platform::Store::setStoreDirectory(stores.path());
        options.databasePath = databaseDir.filePath(QStringLiteral("service.sqlite"));
        service = std::make_unique<service::DrawingService>(options);
        roomKey = service->database().createRoom({"7", "Open", {}, {}, 1, 1}).roomKey;
        service->start();
        RTMFP::peerSettings = platform::PeerSettings::loopbackOnly();
        RTMFP::useRendezvous(QStringLiteral("127.0.0.1:%1").arg(service->rendezvousPort()),
                             RTMFP::DEVELOPER_KEY_DEFAULT);
    }
    void TearDown() override {
        for (Member* member : {&sender, &receiver})
            if (member->client)
                member->client->dispose();
    }

    void join(Member& member, const QString& name, platform::Scheduler* scheduler = nullptr) {
        member.stage->addChild(member.canvasLayer);
        platform::Scheduler* const previous =
            scheduler ? platform::Scheduler::setCurrent(scheduler) : nullptr;
        member.client =
            std::make_shared<MulticastJVorel2>(QStringLiteral("7"), roomKey, 1, QStringLiteral("127.0.0.1"));
        if (previous)
            platform::Scheduler::setCurrent(previous);
        member.client->roomPort = service->roomPort();
        member.client->userScreenName = name;
        member.canvasLayer->addChild(member.client);
        member.client->open();
        const MulticastJVorel2& client = *member.client;
        ASSERT_TRUE(test::waitUntil([&] { return client.group && client.group->groupConnected; }, WAIT_MS));
    }

    // On disk, so that a service started again on the same ports still has the room.
    QTemporaryDir databaseDir;
    service::ServiceOptions options;
    std::unique_ptr<service::DrawingService> service;
    QString roomKey;
    Member sender;
    Member receiver;
};

// Both members live in this process, so they share its client id: the receiver's window of the
// sender is the one under that id, and the sender's own window is the one on its own stage.
TEST_F(RoomMedia, AMicrophoneGetsAWindowAndTakingItAwayWithdrawsEverything) {
    join(receiver, QStringLiteral("Rin"));
    join(sender, QStringLiteral("Sora"));
    const QString id = MulticastJVorel2::clientId();

    sender.client->setMicrophone(platform::MediaSource::testTone());
    EXPECT_TRUE(sender.client->isPostMediaInfo());
    ASSERT_NE(sender.client->group->groupPublishStream, nullptr);
    EXPECT_EQ(sender.client->group->groupPublishStream->publishedName(), id);
    ASSERT_EQ(sender.client->mediaWindows().count(id), 1u);
    EXPECT_EQ(sender.client->mediaWindows().at(id)->titleLabel->text(), QStringLiteral("Sora"));

    ASSERT_TRUE(test::waitUntil([&] { return receiver.client->mediaWindows().count(id) == 1; }, WAIT_MS));
    const std::shared_ptr<MediaInfoWindow> window = receiver.client->mediaWindows().at(id);
    EXPECT_EQ(window->parent(), receiver.canvasLayer);
    EXPECT_EQ(window->titleLabel->text(), QStringLiteral("Sora"));
    EXPECT_NE(window->soundStream(), nullptr);
    EXPECT_EQ(window->videoStream(), nullptr);

    sender.client->setMicrophone(std::nullopt);
    EXPECT_FALSE(sender.client->isPostMediaInfo());
    EXPECT_EQ(sender.client->group->groupPublishStream, nullptr);
    EXPECT_TRUE(sender.client->mediaWindows().empty());
    ASSERT_TRUE(test::waitUntil([&] { return receiver.client->mediaWindows().empty(); }, WAIT_MS));
    EXPECT_TRUE(receiver.client->memberStreams().empty());
    EXPECT_EQ(window->parent(), nullptr);
}

// The sender's periodic report runs on virtual time that stands still: the window can only come
// from the report the sender gives its new player.
TEST_F(RoomMedia, ANewPlayerIsToldAtOnceAndThePeriodicReportStays) {
    join(receiver, QStringLiteral("Rin"));
    join(sender, QStringLiteral("Sora"), &mediaTime);
    const QString id = MulticastJVorel2::clientId();
    int reports = 0;
    receiver.client->onMemberMediaInfo = [&](const QString& member, bool hadSound, bool hadVideo) {
        EXPECT_EQ(member, id);
        EXPECT_TRUE(hadSound);
        EXPECT_FALSE(hadVideo);
        ++reports;
    };

    sender.client->setMicrophone(platform::MediaSource::testTone());
    ASSERT_TRUE(test::waitUntil([&] { return receiver.client->mediaWindows().count(id) == 1; }, WAIT_MS));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(receiver.client->mediaWindows().at(id)->titleLabel->text(), QStringLiteral("Sora"));

    mediaTime.advance(MulticastJVorel2::MEDIA_INFO_INTERVAL - 1);
    EXPECT_FALSE(test::waitUntil([&] { return reports > 1; }, 300));
    mediaTime.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return reports == 2; }, WAIT_MS));
}

TEST_F(RoomMedia, TheRoomConnectionClosingClosesThePeerSide) {
    join(receiver, QStringLiteral("Rin"));
    ASSERT_NE(receiver.client->peerConnection(), nullptr);
    service.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !receiver.client->connected(); }, WAIT_MS));
    EXPECT_EQ(receiver.client->peerConnection(), nullptr);
    EXPECT_EQ(receiver.client->group, nullptr);
}

// The way back first meets a room port that takes the connection and never answers: that attempt
// must not make a peer connection; the one that gets back into the room does.
TEST_F(RoomMedia, ThePeerSideComesBackOnlyWithTheRoom) {
    join(receiver, QStringLiteral("Rin"));
    std::vector<double> pauses;
    bool back = false;
    receiver.client->onReconnecting = [&](double delayMs) { pauses.push_back(delayMs); };
    receiver.client->onReconnected = [&] { back = true; };
    options.roomPort = service->roomPort();
    options.rendezvousPort = service->rendezvousPort();
    service.reset();

    QTcpServer silentRoom;
    ASSERT_TRUE(silentRoom.listen(QHostAddress::LocalHost, options.roomPort));
    ASSERT_TRUE(test::waitUntil([&] { return silentRoom.hasPendingConnections(); }, WAIT_MS));
    EXPECT_TRUE(receiver.client->reconnecting());
    EXPECT_EQ(receiver.client->peerConnection(), nullptr);
    EXPECT_EQ(receiver.client->group, nullptr);

    const std::unique_ptr<QTcpSocket> attempt(silentRoom.nextPendingConnection());
    silentRoom.close();
    service = std::make_unique<service::DrawingService>(options);
    service->start();
    attempt->abort();
    ASSERT_TRUE(test::waitUntil([&] { return back; }, WAIT_MS));
    EXPECT_EQ(pauses, (std::vector<double>{JVorel2::reconnectDelay(0), JVorel2::reconnectDelay(1)}));
    ASSERT_NE(receiver.client->peerConnection(), nullptr);
    const MulticastJVorel2& client = *receiver.client;
    EXPECT_TRUE(test::waitUntil([&] { return client.group && client.group->groupConnected; }, WAIT_MS));
}

} // namespace
} // namespace vorel
