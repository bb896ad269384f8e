// SPDX-License-Identifier: MIT
#include "platform/host/WindowPlacement.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using vorel::platform::StoreNode;
using vorel::platform::StoreRecord;
using vorel::platform::WindowPlacement;

// Checks the sizing rule with a table of screen areas, then the cycle of storing and restoring
// with real windows. The second test passes one record to two placements in turn. The first finds
// it empty, so its window is fitted and centred, and its later geometry is stored; the second must
// bring that geometry back.
TEST(WindowPlacement, FitsFourFifthsOfTheScreenInTheDesignsProportions) {
    // For 1920 by 1040, four fifths are 1536 by 832; at the design's 800 to 500 the height is the
    // tighter limit, and 832 times 1.6 gives a width of 1331. On the portrait screen the width
    // limits: 864 divided by 1.6 is 540.
    const struct {
        QSize available;
        QSize fitted;
    } cases[] = {
        {{1920, 1040}, {1331, 832}}, // a desktop with its panel
        {{2560, 1440}, {1843, 1152}}, {{1366, 728}, {932, 582}},
        {{1000, 600}, {800, 500}},  // never below the design size ...
        {{700, 400}, {700, 400}},   // ... unless the screen is smaller
        {{1080, 1920}, {864, 540}}, // a portrait screen
    };
    for (const auto& row : cases)
        EXPECT_EQ(WindowPlacement::fittedSize(row.available), row.fitted) << row.available.width();
}

TEST(WindowPlacement, OpensFittedTheFirstTimeAndWhereTheUserLeftItAfter) {
    StoreRecord record(std::make_shared<StoreNode>());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QWidget window;
        window.resize(800, 500);
        WindowPlacement placement(window, record);
        placement.restore();
        EXPECT_EQ(window.size(), WindowPlacement::fittedSize(available.size()));
        EXPECT_EQ(window.geometry().center(), available.center());
        window.show();
        ASSERT_TRUE(vorel::test::waitUntil([&] { return window.isVisible(); }));
        window.setGeometry(40, 30, 700, 450);
        ASSERT_TRUE(vorel::test::waitUntil([&] { return record.contains(WindowPlacement::GEOMETRY); }));

        // Full screen is a way of showing, not a place to remember.
        const QByteArray windowed = record.value(WindowPlacement::GEOMETRY).toByteArray();
        window.showFullScreen();
        // Leaves time for a full-screen geometry to be stored, if it were going to be.
        vorel::test::waitUntil([] { return false; }, 100);
        EXPECT_EQ(record.value(WindowPlacement::GEOMETRY).toByteArray(), windowed);
    }
    QWidget again;
    WindowPlacement placement(again, record);
    placement.restore();
    // The first window and its placement are gone by now, so the values can come from the record
    // alone.
    EXPECT_EQ(again.geometry(), QRect(40, 30, 700, 450));
}
