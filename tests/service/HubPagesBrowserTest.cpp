// SPDX-License-Identifier: MIT
// The hub's pages as a browser shows them: headless Chromium loads them from the service, runs
// their script and leaves its DOM and a screenshot.
#include "room/Km2File.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace vorel::test {
namespace {

class HubPagesBrowserTest : public ServiceFixture {
protected:
    void SetUp() override {
        _chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (_chromium.isEmpty())
            GTEST_SKIP() << "chromium is not installed (Debian package chromium); the hub pages are not "
                            "checked in a browser";
    }

    // Runs Chromium on the page while this thread keeps serving it; the page's DOM after its script
    // ran, and its screenshot under the test artifacts.
    QString browse(const QString& path, const QString& screenshot) {
        const QTemporaryDir profile;
        QStringList common{"--headless",
                           "--disable-gpu",
                           "--no-first-run",
                           "--disable-background-networking",
                           "--disable-component-update",
                           "--disable-sync",
                           "--user-data-dir=" + profile.path(),
                           "--window-size=1000,640",
                           "--virtual-time-budget=2000"};
        if (geteuid() == 0)
            common.append("--no-sandbox");
        const auto run = [&](const QStringList& extra) {
            QProcess chromium;
            chromium.start(_chromium, common + extra + QStringList{hubUrl(path)});
            EXPECT_TRUE(waitUntil([&] { return chromium.state() == QProcess::NotRunning; }, 60'000));
            return QString::fromUtf8(chromium.readAllStandardOutput());
        };
        run({"--screenshot=" + artifactPath(screenshot)});
        return run({"--dump-dom"});
    }

private:
    QString _chromium;
};

TEST_F(HubPagesBrowserTest, HubCardsRefreshThemselvesAndLogsShowLocalTimes) {
    startService();
    RawRoomClient member(roomPort());
    ASSERT_TRUE(member.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    service->database().addLog(openRoom.id, encodeKm2({}), 12, {},
                               QDateTime(QDate(2026, 3, 5), QTime(14, 30)));

    const QString hub = browse("/z1/hub/", "hub-page.png");
    // The script asked rooms.json and wrote what it said into the cards.
    EXPECT_TRUE(hub.contains(QRegularExpression("<body data-live=\"\" data-refreshed=\"\\d+\">")))
        << hub.toStdString();
    EXPECT_TRUE(hub.contains(QRegularExpression("id=\"updated\">Updated [^<]+<")));
    EXPECT_TRUE(hub.contains("<span class=\"members\">1 drawing now</span>"));
    EXPECT_TRUE(hub.contains("<span id=\"drawing\">1</span> drawing now"));
    EXPECT_TRUE(hub.contains(QRegularExpression("<span class=\"clock\">0:\\d\\d left in this round</span>")));
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=7\""));
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/?id=room_8\""));
    EXPECT_TRUE(hub.contains("href=\"/z1/hub/room/logs.php?id=7\">1 recorded log</a>"));

    const QString logs = browse("/z1/hub/room/logs.php?id=7", "logs-page.png");
    EXPECT_TRUE(logs.contains("href=\"/z1/hub/room/logPlayer.php?id=7&amp;ln=1\""));
    // The reader's own way of writing the time has replaced the service's.
    const QRegularExpressionMatch time =
        QRegularExpression("<time datetime=\"2026-03-05T14:30:00[^\"]*\">([^<]+)</time>").match(logs);
    ASSERT_TRUE(time.hasMatch()) << logs.toStdString();
    EXPECT_EQ(time.captured(1), "Mar 5, 2026, 2:30 PM");
    EXPECT_TRUE(logs.contains("12 messages"));
}

} // namespace
} // namespace vorel::test
