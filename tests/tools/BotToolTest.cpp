// SPDX-License-Identifier: MIT
#include "platform/display/Stage.h"
#include "platform/store/Store.h"
#include "room/JVorel2.h"
#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolProcess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorel::JVorel2;
using vorel::test::ToolRun;
using vorel::test::waitUntil;

// The reference service in-process on free loopback ports, with an open room "7" and a keyword
// room "8"; the bot runs as the built tool, a process of its own, while this one serves.
class BotTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stores.isValid());
        vorel::platform::Store::setStoreDirectory(stores.path());
        // Soon enough that the bot, the first member, is asked for a thumbnail while it draws.
        options.limits.thumbnailIntervalMs = 300;
        // On a file, so that a restarted service still knows its rooms.
        options.databasePath = stores.filePath("service.db");
        service = std::make_unique<vorel::service::DrawingService>(options);
        openRoomKey = service->database().createRoom({"7", "Open", {}, {}, 1, 1}).roomKey;
        service->database().createRoom({"8", "Closed", "ume", {}, 1, 1});
        service->start();
        options.httpPort = service->httpPort();
        options.roomPort = service->roomPort();
    }
    // The service goes away under its members, as a killed one does, and comes back on its ports.
    void stopService() { service.reset(); }
    void restartService() {
        service = std::make_unique<vorel::service::DrawingService>(options);
        service->start();
    }
    void TearDown() override {
        if (observer) {
            observer->close();
            observer->dispose();
        }
        if (bot.state() != QProcess::NotRunning) {
            bot.kill();
            bot.waitForFinished(5000);
        }
    }

    QStringList hostArguments(const QString& room) const {
        return {"bot",
                "--host",
                QStringLiteral("127.0.0.1:%1").arg(service->httpPort()),
                "--room-port",
                QString::number(service->roomPort()),
                "--room",
                room};
    }
    void startBot(const QStringList& arguments) {
        QObject::connect(&bot, &QProcess::readyReadStandardOutput,
                         [this] { out += bot.readAllStandardOutput(); });
        bot.start(QStringLiteral(VOREL_TOOL_PATH), arguments);
        ASSERT_TRUE(bot.waitForStarted(10000));
    }
    // Serves while the bot runs; the wait is bounded.
    ToolRun finishBot(int timeoutMs = 20000) {
        EXPECT_TRUE(waitUntil([&] { return bot.state() == QProcess::NotRunning; }, timeoutMs));
        out += bot.readAllStandardOutput();
        return {bot.exitStatus() == QProcess::NormalExit ? bot.exitCode() : -1, out,
                bot.readAllStandardError()};
    }

    // A person in room 7 on a client of this process.
    void joinObserver() {
        stage =
            std::make_shared<vorel::platform::Stage>(JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        observer =
            std::make_shared<JVorel2>(QStringLiteral("7"), openRoomKey, 1, QStringLiteral("127.0.0.1"));
        observer->roomPort = service->roomPort();
        observer->userScreenName = QStringLiteral("Ben");
        stage->addChild(observer);
        observer->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        observer->update();
        observer->onLoginSuccess = [this] { observerJoined = true; };
        observer->open();
    }
    qsizetype strokesSeenByObserver(const QString& sender) const {
        return std::count_if(
            observer->fullLog.begin(), observer->fullLog.end(), [&](const vorel::VorelData& m) {
                return m.code == JVorel2::CODE_ROOM_DRAW_DATA && m.request->value("userScreenName") == sender;
            });
    }
    bool observerKnows(const QString& name) const {
        const auto& users = observer->userListManager.users();
        return std::any_of(users.begin(), users.end(),
                           [&](const auto& entry) { return entry.userData.name == name; });
    }

    QTemporaryDir stores;
    vorel::service::ServiceOptions options;
    QString openRoomKey;
    std::unique_ptr<vorel::service::DrawingService> service;
    QProcess bot;
    QByteArray out;
    std::shared_ptr<vorel::platform::Stage> stage;
    std::shared_ptr<JVorel2> observer;
    bool observerJoined = false;
};

TEST_F(BotTool, JoinsDrawsChatsAnswersAndLeavesAfterItsTime) {
    startBot(hostArguments("7") +
             QStringList{"--strokes-per-second", "20", "--seconds", "3", "--chat", "hello room"});
    ASSERT_TRUE(waitUntil([&] { return out.contains("joined room 7 as bot-"); }, 10000)) << out.toStdString();
    const QString name =
        QRegularExpression("joined room 7 as (bot-\\S+)").match(QString::fromUtf8(out)).captured(1);

    joinObserver();
    ASSERT_TRUE(waitUntil([&] { return observerJoined; }));
    // The room learnt the bot's name from its answer to the user-info request.
    EXPECT_TRUE(waitUntil([&] { return observerKnows(name); }));
    // Text from the room cannot break the bot's one line per event, nor reach the terminal as escapes.
    observer->sendChat(QStringLiteral("hi\nbot\x1b[2J"));
    const ToolRun run = finishBot();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QString printed = QString::fromUtf8(run.out);
    EXPECT_TRUE(printed.contains("\nusers 2\n")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("\nmember Ben\n"));
    EXPECT_TRUE(printed.contains("\nchat " + name + ": hello room\n"))
        << "its own chat, relayed once the room knew its name";
    EXPECT_TRUE(printed.contains("\nchat Ben: hi bot [2J\n")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("\nlog post thumbnail:")) << "the answer to the thumbnail it was asked for";
    const auto done = QRegularExpression("\ndone, (\\d+) strokes drawn\n$").match(printed);
    ASSERT_TRUE(done.hasMatch()) << printed.toStdString();
    const qsizetype strokes = done.captured(1).toLongLong();
    EXPECT_GE(strokes, 20) << "about 20 a second for 3 seconds, on a busy machine fewer";

    // Every stroke reached the room as one pencil record under the bot's name.
    EXPECT_TRUE(waitUntil([&] { return strokesSeenByObserver(name) == strokes; }))
        << strokesSeenByObserver(name) << " of " << strokes;
    const QString record = observer->fullLog.back().data.value_or(QString());
    EXPECT_TRUE(record.startsWith("000")) << "a pencil record: " << record.toStdString();
}

TEST_F(BotTool, ARoomItCannotJoinOrBadOptionsExitWithStatusTwo) {
    const std::pair<QStringList, const char*> cases[] = {
        {hostArguments("8"), "needs a keyword (--keyword)"},
        {hostArguments("8") + QStringList{"--keyword", "wrong"}, "refused the keyword"},
        {hostArguments("99"), "no room key for room 99"},
        // The later --room-port wins: nothing listens there, so the bot never joins.
        {hostArguments("7") + QStringList{"--room-port", "1", "--seconds", "1"},
         "did not join room 7 within 1 s"},
        {{"bot", "--room", "7"}, "needs --host"},
        {{"bot", "--host", "127.0.0.1"}, "needs --room"},
        {hostArguments("7") + QStringList{"--strokes-per-second", "0"}, "--strokes-per-second must be"},
        {hostArguments("7") + QStringList{"--seconds", "soon"}, "--seconds must be"},
        {hostArguments("7") + QStringList{"--room-port", "70000"}, "--room-port must be"},
    };
    for (const auto& [arguments, messagePart] : cases) {
        out.clear();
        bot.disconnect();
        startBot(arguments);
        const ToolRun run = finishBot();
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(messagePart)) << messagePart << " in " << run.err.toStdString();
    }
}

TEST_F(BotTool, ALostRoomIsTakenUpAgainAndARoomNeverRegainedFailsTheRun) {
    // Long enough that the bot is still drawing after a down time of two pauses and a rejoin on a
    // loaded machine.
    startBot(hostArguments("7") + QStringList{"--strokes-per-second", "10", "--seconds", "12"});
    ASSERT_TRUE(waitUntil([&] { return out.contains("joined room 7 as bot-"); }, 10000)) << out.toStdString();
    stopService();
    ASSERT_TRUE(waitUntil([&] { return out.contains("\nreconnecting in 1 s\n"); })) << out.toStdString();
    // Down for a while: the first attempt finds nothing listening and the pause doubles.
    ASSERT_TRUE(waitUntil([&] { return out.contains("\nreconnecting in 2 s\n"); })) << out.toStdString();
    restartService();
    ASSERT_TRUE(waitUntil([&] { return out.contains("\nreconnected\n"); }, 8000)) << out.toStdString();
    joinObserver();
    ASSERT_TRUE(waitUntil([&] { return observerJoined; }));
    const QString name =
        QRegularExpression("joined room 7 as (bot-\\S+)").match(QString::fromUtf8(out)).captured(1);
    EXPECT_TRUE(waitUntil([&] { return strokesSeenByObserver(name) > 0; }))
        << "it draws on after the restart";
    const ToolRun back = finishBot();
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_TRUE(
        QRegularExpression("\ndone, \\d+ strokes drawn\n$").match(QString::fromUtf8(back.out)).hasMatch())
        << back.out.toStdString();

    // Gone for good: the run ends without the room, and says so.
    observer->close();
    out.clear();
    bot.disconnect();
    startBot(hostArguments("7") + QStringList{"--seconds", "2"});
    ASSERT_TRUE(waitUntil([&] { return out.contains("joined room 7 as bot-"); }, 10000)) << out.toStdString();
    stopService();
    const ToolRun lost = finishBot();
    EXPECT_EQ(lost.exitCode, 1) << lost.out.toStdString();
    EXPECT_TRUE(lost.err.contains("lost room 7 and did not get back within 2 s")) << lost.err.toStdString();
    EXPECT_FALSE(lost.out.contains("done,")) << lost.out.toStdString();
}

TEST_F(BotTool, AKeywordRoomOpensWithItsKeyword) {
    startBot(hostArguments("8") + QStringList{"--keyword", "ume", "--seconds", "1"});
    const ToolRun run = finishBot();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("joined room 8 as bot-")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\nusers 1\n"));
}

} // namespace
