// SPDX-License-Identifier: MIT
#include "app/SceneBrowser.h"
#include "app/SceneLogPlayer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/host/WebView.h"
#include "tests/e2e/AppFixture.h"
#include "ui/FlatButton.h"
#include "ui/MobileLabel.h"

#include <QColor>

namespace vorel::test {

// Follows a recorded log through the running application, from the hub page to the replay screen
// and back. The first test goes by the page's links, checks pixels of the finished paper and
// leaves by the exit button. The second calls startLogPlayer directly, once for a log that yields
// no messages and once for one it leaves with the Back key while it plays. Both rely on
// SceneBrowser's shared web view keeping its page while the replay screen is up.
class LogReplay : public AppFixture {};

TEST_F(LogReplay, ALogLinkReplaysTheRecordedLogToItsLastPictureAndExitReturnsToTheLogsPage) {
    ASSERT_TRUE(waitForPage(QStringLiteral("Rooms")));
    saveScreenshot(QStringLiteral("e2e-hub.png"));
    clickLink(QStringLiteral("logs.php?id=3"));
    ASSERT_TRUE(waitForPage(QStringLiteral("Recorded room: logs")));

    clickLink(QStringLiteral("logPlayer.php?id=3"));
    ASSERT_TRUE(waitUntil([&] { return screen<SceneLogPlayer>() != nullptr; }, 10000));
    const std::shared_ptr<SceneLogPlayer> player = screen<SceneLogPlayer>();
    EXPECT_EQ(player->logLabel()->textField()->text(), QStringLiteral("Log 1"));
    // The web view still exists here and is only off the window, which is why the logs page can be
    // back with its title after the exit.
    EXPECT_FALSE(SceneBrowser::webView()->isPlaced());

    // The demo log's last stroke is a black frame 60 units inside the paper's edges; the first
    // is a blue spiral around the centre.
    const std::shared_ptr<MulticastJVorel2> canvas = player->canvas();
    // Both conditions are needed: the canvas is not replaying before the download arrives either,
    // and 5 logged messages alone would not show that the replay has ended.
    ASSERT_TRUE(waitUntil([&] { return canvas->fullLog.size() == 5 && !canvas->replaying(); }, 10000));
    const std::shared_ptr<QImage> paper = canvas->takeScreenShotBitmapDataOrderSize(true, 1920, 1080);
    ASSERT_TRUE(paper);
    ASSERT_EQ(paper->size(), QSize(1920, 1080));
    EXPECT_LT(QColor(paper->pixel(960, 60)).lightness(), 60);
    EXPECT_LT(QColor(paper->pixel(60, 540)).lightness(), 60);
    EXPECT_EQ(QColor(paper->pixel(30, 30)), QColor(Qt::white));
    const QColor centre(paper->pixel(960, 540));
    // White, grey and black have equal blue and red, so blank paper or a black stroke cannot pass
    // this margin.
    EXPECT_GT(centre.blue(), centre.red() + 60);
    saveScreenshot(QStringLiteral("e2e-log-replay.png"));

    // Touches on a replay draw nothing and send nothing: not a pixel changes, the log gains no
    // message and the canvas has no connection to send on (ReplayControls counts the requests).
    stage->touchBegin(1, QPointF(400, 300));
    stage->touchMove(1, QPointF(450, 350));
    stage->touchEnd(1, QPointF(450, 350));
    waitUntil([] { return false; }, 300);
    // Dereferenced so that QImage compares the pictures' contents; the two pointers themselves
    // would differ.
    EXPECT_EQ(*canvas->takeScreenShotBitmapDataOrderSize(true, 1920, 1080), *paper);
    EXPECT_EQ(canvas->fullLog.size(), 5u);
    EXPECT_FALSE(canvas->connected());

    const QPointF exit = player->exitButton()->localToGlobal(QPointF(30, 30));
    EXPECT_GT(exit.y(), WINDOW_HEIGHT - 60);
    stage->pointerDown(exit);
    stage->pointerUp(exit);
    ASSERT_TRUE(waitUntil([&] { return screen<SceneBrowser>() != nullptr; }));
    EXPECT_TRUE(SceneBrowser::webView()->isPlaced());
    EXPECT_EQ(SceneBrowser::webView()->title(), QStringLiteral("Recorded room: logs"));
}

TEST_F(LogReplay, BackLeavesDuringTheReplayAndAFailedDownloadLeavesTheCanvasEmpty) {
    ASSERT_TRUE(waitForPage(QStringLiteral("Rooms")));
    main->startLogPlayer(QStringLiteral("3"), QStringLiteral("99"));
    const std::shared_ptr<SceneLogPlayer> missing = screen<SceneLogPlayer>();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->logLabel()->textField()->text(), QStringLiteral("Log 99"));
    // An empty log looks the same before and after the failed download, so there is no condition
    // to wait for, only a fixed time.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(missing->canvas()->fullLog.empty());
    EXPECT_FALSE(missing->canvas()->replaying());

    main->startLogPlayer(QStringLiteral("3"), QStringLiteral("1"));
    const std::shared_ptr<MulticastJVorel2> canvas = screen<SceneLogPlayer>()->canvas();
    ASSERT_TRUE(waitUntil([&] { return canvas->replaying(); }, 10000));
    EXPECT_TRUE(stage->keyDown(platform::KeyEvent::KEY_BACK));
    ASSERT_TRUE(waitUntil([&] { return screen<SceneBrowser>() != nullptr; }));
    // The test's own pointer keeps the canvas alive after its screen has gone, so it can still be
    // asked whether leaving stopped the replay.
    EXPECT_FALSE(canvas->replaying());
    EXPECT_TRUE(waitForPage(QStringLiteral("Rooms")));
}

} // namespace vorel::test
