// SPDX-License-Identifier: MIT
#include "peer/MediaInfoWindow.h"
#include "peer/MulticastJVorel2.h"
#include "peer/VideoView.h"
#include "platform/display/Stage.h"
#include "platform/peer/PeerStream.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"
#include "ui/CrystalButton.h"
#include "ui/Label.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace vorel {
namespace {

using platform::Amf3Value;
using platform::PeerStream;

// Feeds member streams and media reports straight into a room client that has no connection, and
// checks the windows that come of it. A report names a member by client id and says whether it has
// sound and video; the client then opens, resizes or removes that member's window and attaches the
// stream it was given earlier for the same id. For that reason a stream is normally announced
// before its report. Timers run on virtual time. Reports are AMF3 objects built from dynamic
// members.
Amf3Value info(std::vector<platform::Amf3Member> members) {
    platform::Amf3Object object;
    object.dynamicMembers = std::move(members);
    return Amf3Value(std::move(object));
}

// An empty optional leaves the member out of the report altogether, which is a different message
// from one that says false.
Amf3Value report(const QString& id, std::optional<bool> sound, std::optional<bool> video, double version = 2,
                 const QString& name = QStringLiteral("Mika")) {
    std::vector<platform::Amf3Member> members = {{QStringLiteral("version"), Amf3Value::number(version)},
                                                 {QStringLiteral("clientId"), id},
                                                 {QStringLiteral("name"), name}};
    if (sound)
        members.push_back({QStringLiteral("hadSound"), Amf3Value::boolean(*sound)});
    if (video)
        members.push_back({QStringLiteral("hadVideo"), Amf3Value::boolean(*video)});
    return info(std::move(members));
}

// A member's stream as the group hands it over; with no connection behind it, it plays nothing.
std::shared_ptr<PeerStream> memberStream(const QString& publisher) {
    return std::make_shared<PeerStream>(std::weak_ptr<platform::PeerCore>(), PeerStream::Kind::Group,
                                        QStringLiteral("group"), publisher);
}

// A room client that never connects, in the canvas layer of a room screen.
class MediaWindows : public ::testing::Test {
protected:
    void SetUp() override {
        static QTemporaryDir stores;
        platform::Store::setStoreDirectory(stores.path());
        stage->addChild(canvasLayer);
        // The client sits in the canvas layer, and its windows are added to that same layer beside
        // it, not inside it.
        canvasLayer->addChild(client);
        client->setGrid(0, 0, 800, 500);
        client->update();
    }
    // Disposed here, while the stage and the clock it was made with still exist.
    void TearDown() override { client->dispose(); }

    // Gives null for an id without a window, so tests can check for absence and presence alike.
    std::shared_ptr<MediaInfoWindow> window(const QString& id) const {
        const auto found = client->mediaWindows().find(id);
        return found == client->mediaWindows().end() ? nullptr : found->second;
    }

    // Declared first, so the client below is built on virtual time and destroyed before the clock.
    test::VirtualTime time;
    std::shared_ptr<platform::Stage> stage = std::make_shared<platform::Stage>(800, 500);
    std::shared_ptr<platform::Sprite> canvasLayer = std::make_shared<platform::Sprite>();
    std::shared_ptr<MulticastJVorel2> client = std::make_shared<MulticastJVorel2>(
        QStringLiteral("42"), QStringLiteral("k7"), 10, QStringLiteral("127.0.0.1"));
};

TEST_F(MediaWindows, ClientIdAndGroupNameHaveTheirFixedForm) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mv2_[0-9a-z]{1,5}_[0-9]{1,8}$"))
                    .match(MulticastJVorel2::clientId())
                    .hasMatch())
        << MulticastJVorel2::clientId().toStdString();
    // Asking twice gives the same id: it is not drawn anew for each call, and other members can
    // rely on it.
    EXPECT_EQ(MulticastJVorel2::clientId(), MulticastJVorel2::clientId());
    // The name is made from the room number and the room key, so members with the same two values
    // meet in the same group.
    EXPECT_EQ(client->groupName(), QStringLiteral("MulticastJVorel2_v1_42_k7"));
}

TEST_F(MediaWindows, SoundThenVideoThenNothingThenSoundAgain) {
    const QString id = QStringLiteral("mv2_abc_12");
    const auto stream = memberStream(QStringLiteral("peer-a"));
    // The stream is filed under the member's id and shows nothing yet; the report that follows
    // makes the window and attaches it.
    client->streamFound(id, stream);
    EXPECT_EQ(stream->maxBufferTime, 5);

    client->mediaInfo(report(id, true, std::nullopt));
    std::shared_ptr<MediaInfoWindow> shown = window(id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parent(), canvasLayer);
    EXPECT_EQ(QPointF(shown->x(), shown->y()), QPointF(70, 100));
    EXPECT_EQ(QPointF(shown->scaleX(), shown->scaleY()), QPointF(1.5, 1.5));
    EXPECT_EQ(QSize(shown->interfaceWidth, shown->interfaceHeight), QSize(100, 50));
    EXPECT_EQ(shown->titleLabel->text(), QStringLiteral("Mika"));
    EXPECT_EQ(shown->soundStream(), stream);
    EXPECT_TRUE(shown->muteButton->visible());
    EXPECT_EQ(shown->videoDisplay(), nullptr);

    client->mediaInfo(report(id, true, true, 2, QString()));
    EXPECT_EQ(window(id), shown) << "the same window";
    EXPECT_EQ(shown->titleLabel->text(), QStringLiteral("Mika")) << "an empty name keeps the title";
    // Video makes the window taller: 50 with sound alone, 100 with a picture.
    EXPECT_EQ(QSize(shown->interfaceWidth, shown->interfaceHeight), QSize(100, 100));
    EXPECT_EQ(shown->videoStream(), stream);
    ASSERT_NE(shown->videoDisplay(), nullptr);
    EXPECT_EQ(QPointF(shown->videoDisplay()->x(), shown->videoDisplay()->y()), QPointF(2, 2));
    // The picture is 4 narrower and 29 lower than the window: 100 by 100 gives 96 by 71, and 240
    // by 130 further down gives 236 by 101.
    EXPECT_EQ(QSizeF(shown->videoDisplay()->viewWidth(), shown->videoDisplay()->viewHeight()),
              QSizeF(96, 71));

    // A size the user gives the window outlives the next report.
    shown->interfaceWidth = 240;
    shown->interfaceHeight = 130;
    // The picture takes its new size from this call; setting the two fields comes first.
    shown->update();
    client->mediaInfo(report(id, true, true));
    EXPECT_EQ(QSize(shown->interfaceWidth, shown->interfaceHeight), QSize(240, 130));
    EXPECT_EQ(QSizeF(shown->videoDisplay()->viewWidth(), shown->videoDisplay()->viewHeight()),
              QSizeF(236, 101));

    // The video shows the stream's newest frame.
    QImage frame(32, 24, QImage::Format_RGB32);
    frame.fill(qRgb(200, 30, 40));
    // An ASSERT, because calling an empty function object would throw.
    ASSERT_TRUE(stream->onVideoFrame);
    stream->onVideoFrame(frame);
    EXPECT_EQ(shown->videoDisplay()->framesShown(), 1);

    // With neither sound nor video left the window goes away. The test still holds the old one, so
    // it can check that it has let go of its layer and its stream.
    client->mediaInfo(report(id, false, false));
    EXPECT_EQ(window(id), nullptr);
    EXPECT_EQ(shown->parent(), nullptr);
    EXPECT_FALSE(stream->onVideoFrame) << "a removed window takes no more frames";

    client->mediaInfo(report(id, true, false));
    ASSERT_NE(window(id), nullptr);
    // The member gets a fresh window, so the earlier size of 240 by 130 is not carried over and it
    // opens at the standard place.
    EXPECT_NE(window(id), shown);
    EXPECT_EQ(QPointF(window(id)->x(), window(id)->y()), QPointF(70, 100));
    EXPECT_EQ(QSize(window(id)->interfaceWidth, window(id)->interfaceHeight), QSize(100, 50));
}

TEST_F(MediaWindows, ReportsThatAreNotForThisVersionOrWithoutAStream) {
    const QString id = QStringLiteral("mv2_x_1");
    // Each row spoils one thing in a report that would otherwise open a window. Types count as
    // well as values: a version given as text or a sound flag given as a number is not accepted.
    const std::pair<const char*, Amf3Value> ignored[] = {
        {"no version",
         info({{QStringLiteral("clientId"), id}, {QStringLiteral("hadSound"), Amf3Value::boolean(true)}})},
        {"version 1", report(id, true, true, 1)},
        {"version as text", info({{QStringLiteral("version"), QStringLiteral("2")},
                                  {QStringLiteral("clientId"), id},
                                  {QStringLiteral("hadSound"), Amf3Value::boolean(true)}})},
        {"no client id", info({{QStringLiteral("version"), Amf3Value::integer(2)},
                               {QStringLiteral("hadSound"), Amf3Value::boolean(true)}})},
        {"sound as a number", info({{QStringLiteral("version"), Amf3Value::integer(2)},
                                    {QStringLiteral("clientId"), id},
                                    {QStringLiteral("hadSound"), Amf3Value::integer(1)}})},
        {"not an object", Amf3Value(QStringLiteral("mediaInfo"))},
    };
    for (const auto& [name, message] : ignored) {
        client->mediaInfo(message);
        EXPECT_TRUE(client->mediaWindows().empty()) << name;
    }

    // Media for a member whose stream was never announced: a window without streams.
    client->mediaInfo(report(id, true, true, 3));
    ASSERT_NE(window(id), nullptr);
    EXPECT_FALSE(window(id)->muteButton->visible());
    EXPECT_EQ(window(id)->soundStream(), nullptr);
    EXPECT_EQ(window(id)->videoStream(), nullptr);
}

TEST_F(MediaWindows, OnlyAMembersOwnStreamSpeaksForIt) {
    const auto stream = memberStream(QStringLiteral("peer-a"));
    client->streamFound(QStringLiteral("mv2_a_1"), stream);
    ASSERT_TRUE(stream->onMessage);
    // The stream belongs to "mv2_a_1" but the report speaks for "mv2_b_2", so it is dropped. The
    // next message has the right id under another handler name and is dropped too.
    stream->onMessage(MulticastJVorel2::MEDIA_INFO, {report(QStringLiteral("mv2_b_2"), true, true)});
    stream->onMessage(QStringLiteral("other"), {report(QStringLiteral("mv2_a_1"), true, true)});
    EXPECT_TRUE(client->mediaWindows().empty());
    stream->onMessage(MulticastJVorel2::MEDIA_INFO, {report(QStringLiteral("mv2_a_1"), true, true)});
    EXPECT_NE(window(QStringLiteral("mv2_a_1")), nullptr);

    // Losing the stream takes away the window, the stored stream and the message callback, so a
    // late message has nowhere to go.
    client->streamLost(QStringLiteral("mv2_a_1"));
    EXPECT_TRUE(client->mediaWindows().empty());
    EXPECT_TRUE(client->memberStreams().empty());
    EXPECT_FALSE(stream->onMessage);
}

TEST_F(MediaWindows, MuteSilencesTheSoundStreamAndAStreamAttachedWhileMuted) {
    const QString id = QStringLiteral("mv2_m_3");
    const auto first = memberStream(QStringLiteral("peer-m"));
    client->streamFound(id, first);
    client->mediaInfo(report(id, true, false));
    const std::shared_ptr<MediaInfoWindow> shown = window(id);
    ASSERT_NE(shown, nullptr);

    // Through the button, as a finger presses it.
    const QPointF button = shown->muteButton->localToGlobal({5, 5});
    stage->pointerDown(button);
    stage->pointerUp(button);
    EXPECT_TRUE(shown->muteButton->toggleSelected());
    EXPECT_EQ(first->volume(), 0);

    const auto second = memberStream(QStringLiteral("peer-m"));
    // Starts at 0.8 so that the 0 can only come from attaching the stream to a muted window.
    second->setVolume(0.8);
    shown->attachSoundStream(second);
    EXPECT_EQ(second->volume(), 0);

    stage->pointerDown(button);
    stage->pointerUp(button);
    EXPECT_FALSE(shown->muteButton->toggleSelected());
    EXPECT_EQ(second->volume(), 1) << "full volume, not the master volume";

    // Without a sound stream there is nothing to mute, so the button hides.
    shown->attachSoundStream(nullptr);
    EXPECT_FALSE(shown->muteButton->visible());
}

TEST_F(MediaWindows, ServerInformationCountsTheMembersMedia) {
    const QString id = QStringLiteral("mv2_s_4");
    client->streamFound(id, memberStream(QStringLiteral("peer-s")));
    // A stream is already known here, yet both flags stay false: what counts is the reported
    // media.
    client->postServerInfo();
    EXPECT_FALSE(client->isAudio);
    EXPECT_FALSE(client->isVideo);

    client->mediaInfo(report(id, true, false));
    client->postServerInfo();
    EXPECT_TRUE(client->isAudio);
    EXPECT_FALSE(client->isVideo);

    // The flags are worked out anew each time, so the sound flag falls back to false when the
    // member stops sending sound.
    client->mediaInfo(report(id, false, true));
    client->postServerInfo();
    EXPECT_FALSE(client->isAudio);
    EXPECT_TRUE(client->isVideo);
}

TEST_F(MediaWindows, PostingMediaInfoRunsOneTimerAndStopsWithTheFlag) {
    // A baseline, because the client may have other timers running.
    const std::size_t idle = time->pendingTimers();
    client->setPostMediaInfo(true);
    // A repeated switch-on must not start a second timer, which would double the reports and
    // outlive the switch-off.
    client->setPostMediaInfo(true);
    EXPECT_TRUE(client->isPostMediaInfo());
    EXPECT_EQ(time->pendingTimers(), idle + 1);
    // After three intervals there is still exactly one timer waiting, so the posting goes on
    // without piling up.
    time->advance(3 * MulticastJVorel2::MEDIA_INFO_INTERVAL);
    EXPECT_EQ(time->pendingTimers(), idle + 1);
    client->setPostMediaInfo(false);
    EXPECT_FALSE(client->isPostMediaInfo());
    EXPECT_EQ(time->pendingTimers(), idle);
}

TEST_F(MediaWindows, CloseRemovesEveryWindow) {
    for (const char* id : {"mv2_a_1", "mv2_b_2"}) {
        client->streamFound(QString::fromLatin1(id), memberStream(QString::fromLatin1(id)));
        client->mediaInfo(report(QString::fromLatin1(id), true, true));
    }
    // The client itself and two windows make three children; after closing, the client alone is
    // left.
    EXPECT_EQ(canvasLayer->numChildren(), 3);
    client->close();
    EXPECT_TRUE(client->mediaWindows().empty());
    EXPECT_EQ(canvasLayer->numChildren(), 1);
}

} // namespace
} // namespace vorel
