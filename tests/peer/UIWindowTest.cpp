// SPDX-License-Identifier: MIT
#include "peer/UIWindow.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "ui/Label.h"

#include <gtest/gtest.h>

#include <QImage>

namespace vorel {
namespace {

using platform::Stage;

// A 200 x 150 window at (50, 40) on an 800 x 500 stage, at the given scale.
struct WindowOnStage {
    // The scale grows the window from its top left corner, so the position stays in stage units:
    // at scale 2 the window covers 400 x 300 from (50, 40).
    explicit WindowOnStage(double scale = 1) {
        window->setGrid(50, 40, 200, 150);
        window->setScaleX(scale);
        window->setScaleY(scale);
        window->update();
        stage->addChild(window);
    }
    // The halfway move splits the drag in two steps, so an offset that was counted again on the
    // second move would put the window in the wrong place.
    void drag(QPointF from, QPointF to) {
        stage->pointerDown(from);
        stage->pointerMove((from + to) / 2);
        stage->pointerMove(to);
        stage->pointerUp(to);
    }
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
};

TEST(UIWindow, TheTitleBarMovesTheWindowButNeverAboveOrLeftOfItsParent) {
    struct Case {
        const char* name;
        double scale;
        QPointF from;
        QPointF to;
        QPointF position;
    };
    // The expected position is the start plus the pointer's travel, with each axis held at 0 or
    // more on its own: (50, 40) moved by (-40, -40) gives (10, 0). There is no limit to the right
    // or below, and the scale does not enter, since the travel is measured on the stage.
    const Case cases[] = {
        {"right and down", 1, {60, 50}, {160, 80}, {150, 70}},
        {"up and left past the edge", 1, {60, 50}, {20, 10}, {10, 0}},
        {"far beyond the stage", 1, {60, 50}, {2060, 1050}, {2050, 1040}},
        {"a scaled window moves with the pointer", 1.5, {60, 50}, {100, 150}, {90, 140}},
        {"a press on the content area does nothing", 1, {60, 100}, {160, 200}, {50, 40}},
    };
    for (const Case& c : cases) {
        WindowOnStage w(c.scale);
        w.drag(c.from, c.to);
        EXPECT_EQ(QPointF(w.window->x(), w.window->y()), c.position) << c.name;
        EXPECT_EQ(w.window->interfaceWidth, 200u) << c.name;
    }
}

TEST(UIWindow, TheCornerHandleResizesToThePointerWithinTheMinimum) {
    struct Case {
        const char* name;
        double scale;
        QPointF to;
        quint32 width;
        quint32 height;
    };
    // The size is the pointer's distance from the window's origin divided by the scale, not the
    // old size plus the travel: 350 - 50 gives 300, although the press was 4 units inside the
    // edge. Each axis then has its own minimum, 100 wide and 50 high.
    const Case cases[] = {
        {"larger", 1, {350, 290}, 300, 250},
        {"below the minimum", 1, {60, 45}, 100, 50},
        {"left of the window", 1, {0, 0}, 100, 50},
        {"in the scaled window's own units", 2, {50 + 2 * 321, 40 + 2 * 123}, 321, 123},
    };
    for (const Case& c : cases) {
        WindowOnStage w(c.scale);
        // Four window units inside the bottom right corner: (246, 186) at scale 1 and (442, 332)
        // at scale 2.
        const QPointF corner(50 + (200 - 4) * c.scale, 40 + (150 - 4) * c.scale);
        w.drag(corner, c.to);
        EXPECT_EQ(w.window->interfaceWidth, c.width) << c.name;
        EXPECT_EQ(w.window->interfaceHeight, c.height) << c.name;
        // The origin stays put even when the pointer ends to the left of it.
        EXPECT_EQ(QPointF(w.window->x(), w.window->y()), QPointF(50, 40)) << c.name;
    }
}

TEST(UIWindow, LaysOutTitleBarContentAndHandleAtItsSize) {
    WindowOnStage w;
    w.window->titleLabel->setText(QStringLiteral("guest"));
    // The fields are set directly and update() lays the parts out from them. The window then spans
    // (50, 40) to (350, 240), which the sample points below rely on.
    w.window->interfaceWidth = 300;
    w.window->interfaceHeight = 200;
    w.window->update();
    // The image has the stage's size, so pixel and stage coordinates agree, and the white fill
    // makes bare stage count as not dark.
    QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    platform::Renderer::render(*w.stage, image);

    const auto isDark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 110; };
    EXPECT_TRUE(isDark(55, 52)) << "title bar";
    EXPECT_TRUE(isDark(345, 52)) << "title bar reaches the new width";
    EXPECT_TRUE(isDark(200, 150)) << "content area";
    EXPECT_TRUE(isDark(200, 236)) << "content area reaches the new height";
    EXPECT_FALSE(isDark(200, 242)) << "nothing below the window";
    EXPECT_FALSE(isDark(352, 100)) << "nothing right of the window";
    // The grip is lighter than the content around it.
    bool gripSeen = false;
    // One lighter pixel in this row, 4 above the bottom edge, is enough; the grip's exact shape
    // stays open.
    for (int x = 336; x < 350; ++x)
        gripSeen |= qGray(image.pixel(x, 236)) > 120;
    EXPECT_TRUE(gripSeen);
}

} // namespace
} // namespace vorel
