// SPDX-License-Identifier: MIT
// The replay screen's controls on the virtual scheduler, used through real mouse and key events
// into the real window; the log comes from a loopback server that also shows that the replay
// sends nothing anywhere.
#include "app/MainAndroid.h"
#include "app/ReplayPositionBar.h"
#include "app/SceneIntentEvent.h"
#include "app/SceneLogPlayer.h"
#include "app/ToolTip.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/Stage.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/host/StageWidget.h"
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "ui/FlatButton.h"
#include "ui/Label.h"

#include <QColor>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {

namespace {

// Drives one replay screen with a generated log in which message i draws line i, so the set of
// lines on the paper tells which messages have been played. The fixture serves that log over
// loopback, puts the screen in a real window and waits until the whole log is loaded; the replay
// then moves only when a test advances the virtual time or uses a control. Mouse and key events
// enter through the window, and results are read from the canvas, the captions and the recording
// host. A listening room server counts connections, which should stay at zero.
constexpr int STROKES = 40;
constexpr int WIDTH = 960;
constexpr int HEIGHT = 600;

// Stroke i is a black line across the paper at this height.
int strokeY(int i) {
    return 20 + i * 25;
}

QByteArray logOfLines() {
    Km2Log log;
    for (int i = 0; i < STROKES; ++i) {
        const QString record = service::DemoSeed::pencilRecord(
            0xFF000000, 10, {QPointF(100, strokeY(i)), QPointF(1800, strokeY(i))});
        // The messages' index counts from 1, while strokeY and the vectors of drawn lines count
        // from 0.
        log.drawLog.push_back(
            VorelData::create(QStringLiteral("roomDrawData"),
                              QJsonObject{{"index", i + 1}, {"sid", "s"}, {"userScreenName", "n"}}, record));
    }
    return encodeKm2(log);
}

class ReplayControls : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port, so the server has to listen before its port
        // can go into the configuration.
        ASSERT_TRUE(roomServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&roomServer, &QTcpServer::newConnection, [this] { ++roomConnections; });
        AppConfig config;
        config.host = QStringLiteral("127.0.0.1:%1").arg(http.url({}).port());
        config.roomPort = roomServer.serverPort();
        MainAndroid::configure(config);
        // The embedded table is loaded explicitly because the tests compare captions and tool tips
        // with literal text.
        Localizer::setFromCSV(Localizer::embeddedTable());
        previousHost = platform::HostServices::setCurrent(&host);

        stage = std::make_shared<platform::Stage>(WIDTH, HEIGHT);
        window = std::make_unique<platform::StageWidget>(stage);
        window->resize(WIDTH, HEIGHT);
        window->show();
        player = std::make_shared<SceneLogPlayer>();
        stage->addChild(player);
        player->sceneStart(
            {{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("ln"), QStringLiteral("1")}});
        player->setGrid(0, 0, WIDTH, HEIGHT);
        player->update();
        canvas = player->canvas();
        // The download takes real time, during which the virtual clock stands still. The log is
        // therefore complete but the replay still at position 0 when a test begins, which the
        // exact positions expected later depend on.
        ASSERT_TRUE(waitUntil([&] { return canvas->replayLength() == STROKES; }));
    }
    void TearDown() override {
        player->sceneExit();
        stage->removeChildren();
        window.reset();
        // The host is a member of this fixture, so the global pointer to it must be replaced
        // before the fixture is destroyed.
        platform::HostServices::setCurrent(previousHost);
    }

    QPoint centreOf(const std::shared_ptr<platform::DisplayObject>& element) const {
        // Stage and window have the same size, 960 by 600, so bounds on the stage serve directly
        // as mouse positions in the window.
        return element->getBounds(nullptr).center().toPoint();
    }
    void clickOn(const std::shared_ptr<platform::DisplayObject>& element) {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(element));
    }
    // A press on the position bar at a fraction of its length.
    void pressBarAt(double fraction) {
        const QRectF bar = player->positionBar()->getBounds(nullptr);
        const double knob = 9;
        // The usable length starts and ends 9 units inside the bar. On a bar 218 wide, for
        // example, 0.5 gives 9 + 0.5 * 200 = 109 from its left edge; fractions 0 and 1 stay 9
        // units inside the ends.
        const QPoint at(qRound(bar.left() + knob + fraction * (bar.width() - 2 * knob)),
                        qRound(bar.center().y()));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    }
    // Which of the log's lines the paper shows.
    std::vector<bool> drawnLines() const {
        // At 1920 by 1080 the pixels match the units the strokes were recorded in, so strokeY
        // needs no scaling. The column x = 960 crosses every line, as they run from 100 to 1800.
        const std::shared_ptr<QImage> paper = canvas->takeScreenShotBitmapDataOrderSize(true, 1920, 1080);
        std::vector<bool> drawn;
        for (int i = 0; i < STROKES; ++i)
            drawn.push_back(QColor(paper->pixel(960, strokeY(i))).lightness() < 60);
        return drawn;
    }
    static std::vector<bool> firstDrawn(int count) {
        std::vector<bool> drawn(STROKES, false);
        // The count must lie between 0 and STROKES, or the fill would run outside the vector.
        std::fill(drawn.begin(), drawn.begin() + count, true);
        return drawn;
    }
    QString speedText() const { return player->speedButton()->label->text(); }

    // Declared first so that it is constructed before the other members and destroyed after them.
    VirtualTime time;
    LoopbackHttpServer http{[](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::answer(200, logOfLines(), "Content-Type: application/octet-stream\r\n");
    }};
    QTcpServer roomServer;
    int roomConnections = 0;
    platform::RecordingHostServices host;
    platform::HostServices* previousHost = nullptr;
    std::shared_ptr<platform::Stage> stage;
    std::unique_ptr<platform::StageWidget> window;
    std::shared_ptr<SceneLogPlayer> player;
    std::shared_ptr<MulticastJVorel2> canvas;
};

} // namespace

TEST_F(ReplayControls, PlayPauseSpeedAndThePositionBarMoveTheReplayByMessages) {
    // The recorded pace: one message per 16.6 ms.
    time->advance(16.6 * 10 + 1);
    // 167 ms hold ten steps of 16.6 ms; the extra millisecond keeps the tenth from hanging on
    // rounding.
    EXPECT_EQ(canvas->replayPosition(), 10u);
    EXPECT_EQ(speedText(), QStringLiteral("1×"));

    clickOn(player->speedButton());
    EXPECT_EQ(speedText(), QStringLiteral("4×"));
    time->advance(16.6 * 2);
    // Two steps at four messages each: 10 + 2 * 4 = 18.
    EXPECT_EQ(canvas->replayPosition(), 18u);

    clickOn(player->playButton());
    EXPECT_TRUE(canvas->replayPaused());
    time->advance(1000);
    EXPECT_EQ(canvas->replayPosition(), 18u);
    EXPECT_EQ(player->positionBar()->position(), 18u);
    EXPECT_EQ(drawnLines(), firstDrawn(18));
    // Space resumes and pauses again.
    QTest::keyClick(window.get(), Qt::Key_Space);
    time->advance(16.6);
    QTest::keyClick(window.get(), Qt::Key_Space);
    time->advance(1000);
    // The single step between the two key presses adds four messages, 18 + 4 = 22, and the paused
    // second after it adds none.
    EXPECT_EQ(canvas->replayPosition(), 22u);

    // Back to the start, then three quarters in: the paper shows exactly those messages.
    pressBarAt(0);
    EXPECT_EQ(canvas->replayPosition(), 0u);
    EXPECT_EQ(drawnLines(), firstDrawn(0));
    pressBarAt(0.75);
    // Three quarters of 40 messages is 30. The jump takes effect with the press itself, even
    // though the replay is paused and no time is advanced.
    EXPECT_EQ(canvas->replayPosition(), 30u);
    EXPECT_EQ(drawnLines(), firstDrawn(30));
    EXPECT_EQ(canvas->fullLog.size(), 30u);

    // 16x, then straight to the end.
    clickOn(player->speedButton());
    EXPECT_EQ(speedText(), QStringLiteral("16×"));
    clickOn(player->speedButton());
    EXPECT_EQ(speedText(), QStringLiteral("最後まで"));
    clickOn(player->playButton());
    // The replay was still paused, so Play resumes it, and one step is enough for the remaining
    // ten messages at this speed.
    time->advance(16.6);
    EXPECT_EQ(canvas->replayPosition(), std::size_t(STROKES));
    EXPECT_FALSE(canvas->replaying());
    EXPECT_EQ(drawnLines(), firstDrawn(STROKES));
    // The speeds form a ring, so the click after the last one returns to 1×.
    clickOn(player->speedButton());
    EXPECT_EQ(speedText(), QStringLiteral("1×"));

    // Play on the ended replay plays it again from the start.
    clickOn(player->playButton());
    // The paper is already blank before any time passes; the three steps that follow then play one
    // message each.
    EXPECT_EQ(drawnLines(), firstDrawn(0));
    time->advance(16.6 * 3);
    EXPECT_EQ(canvas->replayPosition(), 3u);
}

// Dragging over the replay as if to draw changes no pixel and sends nothing anywhere: the one
// request the screen ever made is the log's download, and no room connection was tried.
TEST_F(ReplayControls, TheReplayDrawsWhatTheLogHoldsAndSendsNothing) {
    time->advance(16.6 * STROKES + 1);
    ASSERT_FALSE(canvas->replaying());
    const std::shared_ptr<QImage> before = canvas->takeScreenShotBitmapDataOrderSize(true, 1920, 1080);
    EXPECT_EQ(drawnLines(), firstDrawn(STROKES));

    const QPoint from(300, 150);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window.get(), from + QPoint(step * 20, step * 15));
        // Time moves on with each part of the drag, so that work scheduled during a stroke gets
        // its chance to run.
        time->advance(16.6);
    }
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(200, 150));
    time->advance(1000);
    // Virtual time does not wait for sockets, so a short real wait gives a stray request or
    // connection time to reach the servers.
    waitUntil([] { return false; }, 200);

    EXPECT_EQ(*canvas->takeScreenShotBitmapDataOrderSize(true, 1920, 1080), *before);
    EXPECT_EQ(canvas->fullLog.size(), std::size_t(STROKES));
    EXPECT_FALSE(canvas->connected());
    // Asserted rather than expected, because the next line reads the first request.
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(http.requests()[0].requestLine.contains("api/getLogFile.php"));
    EXPECT_EQ(roomConnections, 0);
}

// Every speed caption, in both languages, is drawn in type as large as a heading's and whole
// inside its button.
TEST_F(ReplayControls, TheSpeedCaptionIsLargeAndWholeInsideItsButton) {
    const QString shownLanguage = Localizer::language();
    for (const char* language : {"ja", "en"}) {
        Localizer::setLanguage(QLatin1String(language));
        // Four clicks go once round the speeds, from 4× back to 1×, so the second language starts
        // from the same speed as the first.
        for (std::size_t step = 0; step < 4; ++step) {
            clickOn(player->speedButton());
            waitUntil([] { return false; }, 50);
            const QImage shot = window->grab().toImage();
            shot.save(artifactPath(
                QStringLiteral("e2e-replay-speed-%1-%2.png").arg(QLatin1String(language)).arg(step)));
            const QRect button = player->speedButton()->getBounds(nullptr).toAlignedRect();
            // Starts as a null rectangle and grows to enclose every dark pixel. If no caption is
            // drawn its height stays 0 and the height check fails.
            QRect ink;
            for (int y = button.top(); y <= button.bottom(); ++y)
                for (int x = button.left(); x <= button.right(); ++x)
                    if (qGray(shot.pixel(x, y)) < 128)
                        ink |= QRect(x, y, 1, 1);
            const std::string caption = speedText().toStdString();
            // A digit of 20 px type stands about 14 px tall.
            EXPECT_GE(ink.height(), 13) << caption;
            EXPECT_TRUE(button.adjusted(2, 2, -2, -2).contains(ink)) << caption;
        }
    }
    // The language is global, so it is put back for whatever runs next in the process.
    Localizer::setLanguage(shownLanguage);
}

TEST_F(ReplayControls, IconButtonsNameThemselvesAndEscapeLeaves) {
    QTest::mouseMove(window.get(), centreOf(player->playButton()));
    // One millisecond short of the delay and then exactly on it pins down the moment the tip
    // appears.
    time->advance(ToolTip::DELAY_MS - 1);
    EXPECT_TRUE(host.toolTip.isEmpty());
    time->advance(1);
    EXPECT_EQ(host.toolTip, QStringLiteral("再生・一時停止 (スペース)"));
    QTest::mouseMove(window.get(), QPoint(WIDTH / 2, HEIGHT / 2));
    // Leaving the button removes the tip at once, without any time being advanced.
    EXPECT_TRUE(host.toolTip.isEmpty());

    std::vector<QString> labels;
    platform::Listener intents = player->on(SceneIntentEvent::SCENE_INTENT, [&](platform::Event& event) {
        labels.push_back(
            static_cast<SceneIntentEvent&>(event).parameter.value(QStringLiteral("label")).toString());
    });
    QTest::keyClick(window.get(), Qt::Key_Escape);
    time->advance(1);
    // The screen is on the stage without MainAndroid, so the intent is only recorded here and
    // switches no screen. Comparing the whole vector also catches an intent sent twice.
    EXPECT_EQ(labels, std::vector<QString>{QStringLiteral("backBrowser")});
}

} // namespace vorel::test
