// SPDX-License-Identifier: MIT
#include "app/SceneVorel.h"
#include "peer/Group.h"
#include "peer/MediaInfoWindow.h"
#include "peer/MulticastJVorel2.h"
#include "peer/RTMFP.h"
#include "peer/VideoView.h"
#include "platform/display/Stage.h"
#include "platform/peer/PeerStream.h"
#include "tests/e2e/AppFixture.h"
#include "ui/CrystalButton.h"
#include "ui/Label.h"

#include <QElapsedTimer>
#include <QProcess>

#include <set>

namespace vorel::test {

namespace {

constexpr int WAIT_MS = 20000;
// Received sound louder than this is heard; a muted stream reports -200.
constexpr double AUDIBLE_DBFS = -40;
constexpr double SILENT_DBFS = -100;

// The lines the service logs about the room reports it receives.
QStringList& serviceReports() {
    static QStringList lines;
    return lines;
}

QtMessageHandler previousHandler = nullptr;

void keepServiceReports(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("a member reports")))
        serviceReports() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The colours of the video area, coarsely: the test pattern is a row of distinct bars.
int distinctColours(const QImage& image, const QRect& area) {
    std::set<int> colours;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            const QColor colour = QColor::fromRgb(image.pixel(x, y));
            if (colour.saturation() > 120 && colour.value() > 120)
                colours.insert(colour.hue() / 30);
        }
    return int(colours.size());
}

} // namespace

// The room screen and a bot that sends a test tone and a test pattern into the room's peer group.
class Media : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Nothing to hear in a test: received sound goes into a clock-paced sink.
        RTMFP::peerSettings.audioOutput = platform::PeerSettings::loopbackOnly().audioOutput;
        previousHandler = qInstallMessageHandler(keepServiceReports);
    }
    void TearDown() override {
        if (bot.state() != QProcess::NotRunning) {
            bot.kill();
            bot.waitForFinished(5000);
        }
        qInstallMessageHandler(previousHandler);
        AppFixture::TearDown();
    }

    void startBot(const SceneVorel& room) {
        bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bot.start(QStringLiteral(VOREL_TOOL_PATH),
                  QStringList{"bot", "--host", QStringLiteral("127.0.0.1:%1").arg(service->httpPort()),
                              "--room-port", QString::number(service->roomPort()), "--room",
                              room.roomId().value_or(QString()), "--rendezvous",
                              QStringLiteral("127.0.0.1:%1").arg(service->rendezvousPort()), "--media",
                              "both", "--strokes-per-second", "0.2", "--seconds", "120"});
        ASSERT_TRUE(bot.waitForStarted(10000));
    }

    void tap(const std::shared_ptr<platform::DisplayObject>& target, QPointF local) {
        const QPointF point = target->localToGlobal(local);
        stage->pointerDown(point);
        stage->pointerUp(point);
    }

    QProcess bot;
};

TEST_F(Media, ABotsSoundAndVideoGetAWindowThatMutesAndGoesWithTheBot) {
    ASSERT_TRUE(waitForPage(QStringLiteral("Rooms")));
    clickLink(QStringLiteral("room/?id=1"));
    ASSERT_TRUE(waitUntil([&] { return screen<SceneVorel>() != nullptr; }, 10000));
    const std::shared_ptr<SceneVorel> room = screen<SceneVorel>();
    ASSERT_TRUE(waitUntil(
        [&] { return room->jVorel2() && room->jVorel2()->group && room->jVorel2()->group->groupConnected; },
        WAIT_MS));
    const std::shared_ptr<MulticastJVorel2> client = room->jVorel2();
    EXPECT_TRUE(client->mediaWindows().empty()) << "the room screen publishes nothing";

    startBot(*room);
    ASSERT_TRUE(waitUntil([&] { return !client->mediaWindows().empty(); }, WAIT_MS));
    const std::shared_ptr<MediaInfoWindow> window = client->mediaWindows().begin()->second;
    EXPECT_EQ(window->parent(), client->parent()) << "in the room screen's canvas layer";
    EXPECT_EQ(QPointF(window->x(), window->y()), QPointF(70, 100));
    EXPECT_EQ(QPointF(window->scaleX(), window->scaleY()), QPointF(1.5, 1.5));
    EXPECT_EQ(window->titleLabel->text(), QStringLiteral("bot-%1").arg(bot.processId()));
    ASSERT_TRUE(waitUntil([&] { return window->videoStream() && window->soundStream(); }, WAIT_MS));
    ASSERT_TRUE(waitUntil([&] { return window->videoDisplay()->framesShown() > 5; }, WAIT_MS));

    // The picture on the screen is the bot's test pattern, not an empty display.
    const QImage shot = saveScreenshot(QStringLiteral("e2e-room-media-window.png"));
    const std::shared_ptr<VideoView> video = window->videoDisplay();
    const QRectF area =
        QRectF(video->localToGlobal({0, 0}), video->localToGlobal({video->viewWidth(), video->viewHeight()}))
            .adjusted(4, 4, -4, -4);
    const double ratio = shot.width() / double(WINDOW_WIDTH);
    EXPECT_GE(distinctColours(shot, QRect(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                                          QPoint(int(area.right() * ratio), int(area.bottom() * ratio)))),
              4);

    // The mute button silences what is heard, and turning it off brings the sound back.
    const std::shared_ptr<platform::PeerStream> sound = window->soundStream();
    ASSERT_TRUE(waitUntil([&] { return sound->audioLevel() > AUDIBLE_DBFS; }, WAIT_MS))
        << sound->audioLevel();
    ASSERT_TRUE(window->muteButton->visible());
    tap(window->muteButton, {5, 5});
    EXPECT_TRUE(window->muteButton->toggleSelected());
    EXPECT_TRUE(waitUntil([&] { return sound->audioLevel() < SILENT_DBFS; }, 5000)) << sound->audioLevel();
    tap(window->muteButton, {5, 5});
    EXPECT_TRUE(waitUntil([&] { return sound->audioLevel() > AUDIBLE_DBFS; }, 5000)) << sound->audioLevel();

    // The room report says sound and video are in use, though this device sends neither.
    serviceReports().clear();
    client->postServerInfo();
    ASSERT_TRUE(waitUntil([&] { return !serviceReports().isEmpty(); }, WAIT_MS));
    EXPECT_TRUE(serviceReports().constLast().contains(QLatin1String("audio 1, video 1")))
        << serviceReports().constLast().toStdString();

    // A bot that vanishes takes its window with it.
    QElapsedTimer gone;
    gone.start();
    bot.kill();
    ASSERT_TRUE(waitUntil([&] { return client->mediaWindows().empty(); }, 10000));
    EXPECT_LE(gone.elapsed(), 5000);
    EXPECT_EQ(window->parent(), nullptr);
}

} // namespace vorel::test
