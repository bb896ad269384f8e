// SPDX-License-Identifier: MIT
// The vorel binary on its own X display, used with the mouse and keyboard as a person would.
#include "tests/desktop/DesktopSession.h"

#include <gtest/gtest.h>

#include <QLineF>

#include <algorithm>
#include <utility>

namespace vorel::test {

namespace {

constexpr const char* OPEN_ROOM_LINK = "room/?id=1";

// Some pixel within radius of point is dark: a pencil line passes there.
bool darkNear(const QImage& image, QPoint point, int radius = 3) {
    for (int y = point.y() - radius; y <= point.y() + radius; ++y)
        for (int x = point.x() - radius; x <= point.x() + radius; ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 190)
                return true;
    return false;
}

// The line from a to b shows along its whole length (sampled every 20 pixels).
bool lineShown(const QImage& image, QPoint a, QPoint b) {
    const int samples = std::max(2, int(QLineF(a, b).length() / 20));
    for (int i = 1; i < samples; ++i)
        if (!darkNear(image, a + (b - a) * i / samples))
            return false;
    return true;
}

// Nothing of the line from a to b shows.
bool lineGone(const QImage& image, QPoint a, QPoint b) {
    const int samples = std::max(2, int(QLineF(a, b).length() / 20));
    for (int i = 1; i < samples; ++i)
        if (darkNear(image, a + (b - a) * i / samples))
            return false;
    return true;
}

// The leftmost and rightmost columns with ink in the rows of band.
std::pair<int, int> inkColumns(const QImage& image, QRect band) {
    int first = band.right() + 1;
    int last = band.left() - 1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (qGray(image.pixel(x, y)) < 190) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

// The paper's light grey outline runs along row y between x0 and x1: the paper is shown at the
// fitted view, whose bottom edge lies there.
bool paperEdgeAt(const QImage& image, int y, int x0, int x1) {
    int found = 0;
    int samples = 0;
    for (int x = x0; x < x1; x += 10, ++samples) {
        for (int row = y - 2; row <= y + 2; ++row) {
            const int grey = qGray(image.pixel(x, row));
            if (grey > 120 && grey < 240) {
                ++found;
                break;
            }
        }
    }
    return found * 10 >= samples * 9;
}

} // namespace

class RoomDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<QString> why = DesktopSession::unavailable())
            GTEST_SKIP() << "no desktop to test on: " << why->toStdString();
        ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    }

    void enterOpenRoom() {
        ASSERT_TRUE(desktop.waitForLink(QString::fromLatin1(OPEN_ROOM_LINK))) << "the hub page never showed";
        ASSERT_TRUE(desktop.clickLink(QString::fromLatin1(OPEN_ROOM_LINK)));
    }

    // Waits until the room shows its paper fitted into the window (bottom edge at row y).
    bool waitForFittedPaper(const QString& name, int y, int x0, int x1) {
        QImage shot;
        for (int attempt = 0; attempt < 40; ++attempt) {
            shot = desktop.screenshot(name);
            if (!shot.isNull() && paperEdgeAt(shot, y, x0, x1))
                return true;
            DesktopSession::pause(250);
        }
        return false;
    }

    DesktopSession desktop;
};

// Entering a room whose round holds strokes (and a removal) shows the fitted view, and a new
// stroke lands under the pen, also after Fit.
TEST_F(RoomDesktop, EnteringARoomWithStrokesShowsTheFittedViewAndStrokesLandUnderThePen) {
    // 960 x 720: the paper fits at 50 %, 960 x 540 between rows 90 and 630.
    constexpr int paperBottom = 629;
    const QPoint undo(30, 75), fit(30, 444), exit(30, 695);
    ASSERT_TRUE(desktop.startApp(960, 720)) << desktop.error().toStdString();
    enterOpenRoom();
    ASSERT_TRUE(waitForFittedPaper(QStringLiteral("fit-first-visit"), paperBottom, 100, 900));

    const QPoint a0(300, 300), a1(500, 400), b0(300, 500), b1(600, 500);
    desktop.drag(a0, a1);
    desktop.drag(b0, b1);
    DesktopSession::pause(300);
    desktop.click(undo);
    DesktopSession::pause(800);
    QImage shot = desktop.screenshot(QStringLiteral("fit-drawn"));
    ASSERT_TRUE(lineShown(shot, a0, a1));
    ASSERT_TRUE(lineGone(shot, b0, b1));

    desktop.click(exit);
    enterOpenRoom();
    EXPECT_TRUE(waitForFittedPaper(QStringLiteral("fit-entered-again"), paperBottom, 100, 900))
        << "the room opened at another view than the fitted one";
    DesktopSession::pause(1000);
    shot = desktop.screenshot(QStringLiteral("fit-entered-again"));
    EXPECT_TRUE(paperEdgeAt(shot, paperBottom, 100, 900));
    EXPECT_TRUE(lineShown(shot, a0, a1)) << "the stroke of the first visit moved";
    EXPECT_TRUE(lineGone(shot, b0, b1));

    // A stroke from the old stroke's start lands there, and Fit moves nothing.
    const QPoint c1(600, 250);
    desktop.drag(a0, c1);
    DesktopSession::pause(500);
    desktop.click(fit);
    DesktopSession::pause(1200);
    shot = desktop.screenshot(QStringLiteral("fit-after-fit"));
    EXPECT_TRUE(lineShown(shot, a0, c1)) << "the new stroke is not where the pen went";
    EXPECT_TRUE(lineShown(shot, a0, a1));
    EXPECT_TRUE(paperEdgeAt(shot, paperBottom, 100, 900));
}

// Keys the desktop way: Escape closes the colour selector and undoes nothing; Ctrl+Z and
// Alt+Left (the Back key) undo. Then the window grows and the untouched view follows it.
TEST_F(RoomDesktop, EscapeClosesTheColourSelectorAndCtrlZAndAltLeftUndo) {
    // 800 x 500: the paper fits at 41.7 %, its bottom edge on row 475.
    ASSERT_TRUE(desktop.startApp(800, 500)) << desktop.error().toStdString();
    enterOpenRoom();
    ASSERT_TRUE(waitForFittedPaper(QStringLiteral("keys-entered"), 474, 100, 700));

    const QPoint a0(200, 200), a1(400, 300);
    desktop.drag(a0, a1);
    DesktopSession::pause(500);
    ASSERT_TRUE(lineShown(desktop.screenshot(QStringLiteral("keys-drawn")), a0, a1));

    // A long press on the colour box opens the colour selector over a dimmed room.
    const QPoint colourBox(740, 25), dimmed(250, 420);
    desktop.press(colourBox);
    DesktopSession::pause(1300);
    desktop.release();
    DesktopSession::pause(500);
    QImage shot = desktop.screenshot(QStringLiteral("keys-selector-open"));
    EXPECT_LT(qGray(shot.pixel(dimmed)), 100) << "the long press did not open the colour selector";

    desktop.key(QStringLiteral("Escape"));
    DesktopSession::pause(500);
    shot = desktop.screenshot(QStringLiteral("keys-selector-escaped"));
    EXPECT_GT(qGray(shot.pixel(dimmed)), 200) << "Escape left the colour selector open";
    EXPECT_TRUE(lineShown(shot, a0, a1)) << "Escape undid a stroke";

    desktop.key(QStringLiteral("ctrl+z"));
    DesktopSession::pause(500);
    EXPECT_TRUE(lineGone(desktop.screenshot(QStringLiteral("keys-ctrl-z")), a0, a1)) << "Ctrl+Z did not undo";

    const QPoint b0(200, 350), b1(500, 350);
    desktop.drag(b0, b1);
    DesktopSession::pause(500);
    shot = desktop.screenshot(QStringLiteral("keys-drawn-again"));
    ASSERT_TRUE(lineShown(shot, b0, b1));
    // The ink begins where the button went down and ends where it came up.
    const auto [firstInk, lastInk] =
        inkColumns(shot, QRect(b0.x() - 40, b0.y() - 10, b1.x() - b0.x() + 80, 20));
    EXPECT_NEAR(firstInk, b0.x(), 1);
    EXPECT_NEAR(lastInk, b1.x(), 1);
    desktop.key(QStringLiteral("alt+Left"));
    DesktopSession::pause(500);
    EXPECT_TRUE(lineGone(desktop.screenshot(QStringLiteral("keys-alt-left")), b0, b1))
        << "Alt+Left (Back) did not undo";

    // The view was never moved: a larger window fits the paper anew (1000 x 700: 52 %, its
    // bottom edge on row 631).
    desktop.resizeWindow(1000, 700);
    EXPECT_TRUE(waitForFittedPaper(QStringLiteral("keys-resized"), 630, 100, 900))
        << "the resized window does not show the paper fitted";
}

} // namespace vorel::test
