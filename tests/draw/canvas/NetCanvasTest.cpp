// SPDX-License-Identifier: MIT
#include "draw/NetCanvas.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vorel::test {
namespace {

// Exposes the hooks a room client raises.
class RoomCanvas : public NetCanvas {
public:
    using NetCanvas::_onChatReceive;
    using NetCanvas::_onConnectClosed;
    using NetCanvas::_onLoginSuccess;
    using NetCanvas::_setTimerCount;
    using NetCanvas::_setUserCount;
};

class NetCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas = std::make_shared<RoomCanvas>();
        // Pairs every report with the virtual time it came at, so a test checks the moment as well
        // as the value.
        canvas->onTimerCountUpdated = [this](int seconds) { reports.emplace_back(time->now(), seconds); };
    }

    // Declared before canvas, so the clock exists when SetUp() creates the canvas and, as members
    // are destroyed in reverse order, is still there when the fixture lets go of it.
    VirtualTime time;
    std::shared_ptr<RoomCanvas> canvas;
    std::vector<std::pair<std::int64_t, int>> reports;
};

TEST_F(NetCanvasTest, CountdownReportsEachWholeSecondOnceToTheMillisecond) {
    canvas->_setTimerCount(5);
    // Runs 15 s past the end: the list below stops at {5000, 0}, so later ticks must report
    // neither a second 0 nor a negative value.
    time->advance(20000);
    const std::vector<std::pair<std::int64_t, int>> expected = {{0, 5},    {1000, 4}, {2000, 3},
                                                                {3000, 2}, {4000, 1}, {5000, 0}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(time->pendingTimers(), 1u) << "ticks go on until disconnect";
    canvas->disconnect();
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST_F(NetCanvasTest, ServerUpdatesRealignWithoutRepeatsOrASecondTick) {
    canvas->_setTimerCount(0);
    EXPECT_TRUE(reports.empty()) << "0 is also the initial last value";
    canvas->_setTimerCount(10);
    time->advance(1500);
    // 8.5 s left locally; the server says 9: the same whole second as the last report.
    canvas->_setTimerCount(9);
    EXPECT_EQ(time->pendingTimers(), 1u);
    // The new count of 9 s starts at 1500 ms, so 8 falls due at 1500 + 1000 = 2500 ms; the old
    // countdown would have reported it at 2000 ms.
    time->advance(1000);
    const std::vector<std::pair<std::int64_t, int>> expected = {{0, 10}, {1000, 9}, {2500, 8}};
    EXPECT_EQ(reports, expected);
}

TEST(NetCanvasHooks, CallHandlersOnlyWhenSet) {
    VirtualTime time;
    auto canvas = std::make_shared<RoomCanvas>();
    // No handler is set yet, so these three calls pass simply by returning.
    canvas->_setUserCount(3);
    canvas->_onLoginSuccess();
    canvas->_setTimerCount(4);
    int users = 0;
    QString chat;
    bool closed = false;
    canvas->onUserCountUpdated = [&](int count) { users = count; };
    canvas->onChatReceive = [&](const QString& name, const QString& message, quint32) {
        chat = name + ":" + message;
    };
    canvas->onConnectClosed = [&] { closed = true; };
    canvas->_setUserCount(7);
    canvas->_onChatReceive("a", "b", 0);
    canvas->_onConnectClosed();
    EXPECT_EQ(users, 7);
    EXPECT_EQ(chat, "a:b");
    EXPECT_TRUE(closed);
}

} // namespace
} // namespace vorel::test
