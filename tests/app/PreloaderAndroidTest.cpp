// SPDX-License-Identifier: MIT
#include "app/PreloaderAndroid.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using vorel::PreloaderAndroid;
using vorel::platform::DisplayObject;
using vorel::platform::Sprite;
using vorel::platform::Stage;

namespace {

// Runs the splash screen on a virtual clock, with a 1000 x 600 stage and two callbacks that the
// tests control. The first callback answers whether loading is done and counts how often it is
// asked; the second creates the main sprite, so a non-null main is the sign that the splash has
// handed over. The handover needs both a finished load and more than 500 ms. Both callbacks
// capture this, so a Splash has to stay where it was built.
struct Splash {
    vorel::test::VirtualTime time;
    bool loaded = false;
    int checks = 0;
    std::shared_ptr<Sprite> main;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(1000, 600);
    std::shared_ptr<PreloaderAndroid> splash = std::make_shared<PreloaderAndroid>(
        [this] {
            ++checks;
            return loaded;
        },
        [this] {
            main = std::make_shared<Sprite>();
            return std::static_pointer_cast<DisplayObject>(main);
        });

    QImage picture() {
        QImage image(stage->stageWidth(), stage->stageHeight(), QImage::Format_ARGB32_Premultiplied);
        // The black ground makes a white pixel proof that the splash itself painted there.
        image.fill(Qt::black);
        vorel::platform::Renderer::render(*stage, image);
        return image;
    }
};

} // namespace

TEST(PreloaderAndroid, ShowsTheIconCentredOnWhite) {
    Splash s;
    s.stage->addChild(s.splash);
    const QImage picture = s.picture();
    EXPECT_EQ(picture.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(995, 595), qRgb(255, 255, 255));
    // The icon spans 244..756 x 44..556; its rounded square is blue inside and leaves the corners.
    const QRgb inside = picture.pixel(500, 80);
    EXPECT_LT(qRed(inside), 100);
    EXPECT_GT(qBlue(inside), 120);
    // This point is 2 pixels inside the icon's square on both axes, so white here comes from the
    // rounded corner; (240, 300) lies just left of the icon.
    EXPECT_EQ(picture.pixel(246, 46), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(240, 300), qRgb(255, 255, 255));
}

TEST(PreloaderAndroid, StaysUntilStrictlyMoreThan500MillisecondsHavePassed) {
    Splash s;
    s.loaded = true;
    s.stage->addChild(s.splash);
    // Whole frames run only while the next one still ends before 500; the remainder is then added
    // in one step, so that the clock reads exactly 500.
    while (s.time->preciseNow() + vorel::platform::VirtualScheduler::FRAME_INTERVAL < 500)
        s.time->advanceFrame();
    EXPECT_EQ(s.main, nullptr);
    s.time->advance(500 - s.time->preciseNow());
    EXPECT_EQ(s.time->now(), 500);
    EXPECT_EQ(s.main, nullptr) << "500 ms exactly is not more than 500";
    // The first frame tick after 500 ms (the tick due at 500 itself may fall a hair later).
    while (s.time->now() <= 500) {
        EXPECT_EQ(s.main, nullptr);
        s.time->advanceFrame();
    }
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(s.main->parent(), s.stage);
    EXPECT_EQ(s.splash->parent(), nullptr);
    EXPECT_EQ(s.stage->numChildren(), 1);
    EXPECT_EQ(s.splash->numChildren(), 0);
}

TEST(PreloaderAndroid, WaitsForLoadingAfterTheMinimumAndThenStopsChecking) {
    Splash s;
    s.stage->addChild(s.splash);
    s.time->advance(2000);
    EXPECT_EQ(s.main, nullptr);
    s.loaded = true;
    s.time->advanceFrame();
    ASSERT_NE(s.main, nullptr);
    const int checks = s.checks;
    s.time->advanceFrames(10);
    EXPECT_EQ(s.checks, checks);
}
