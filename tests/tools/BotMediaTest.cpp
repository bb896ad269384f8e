// SPDX-License-Identifier: MIT
#include "platform/store/Store.h"
#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolProcess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using vorel::test::waitUntil;

// Checks that a bot's media stream is seen by another bot, from its announcement to its end, and
// that a wrong media kind is refused. The bots are separate processes, while the service runs in
// this one and the tests follow them through their printed lines. Those lines are gathered by a
// signal handler, so both the service and the output depend on waitUntil() pumping events.
constexpr int WAIT_MS = 20000;

// Two bots in room 7 of an in-process service, meeting through its rendezvous: one sends a tone
// and a test pattern, the other only listens and reports.
class BotMedia : public ::testing::Test {
protected:
    struct Bot {
        QProcess process;
        // Everything printed so far; it grows only while events are handled.
        QByteArray out;
    };

    void SetUp() override {
        ASSERT_TRUE(stores.isValid());
        vorel::platform::Store::setStoreDirectory(stores.path());
        service = std::make_unique<vorel::service::DrawingService>(vorel::service::ServiceOptions{});
        service->database().createRoom({"7", "Open", {}, {}, 1, 1});
        service->start();
    }
    void TearDown() override {
        // The listener is still within its 60 seconds when the test ends, so it has to be killed
        // here.
        for (Bot* bot : {&sender, &listener})
            if (bot->process.state() != QProcess::NotRunning) {
                bot->process.kill();
                bot->process.waitForFinished(5000);
            }
    }

    // Needs the service running, since the ports are read from it. The options in extra come last
    // on the command line.
    void start(Bot& bot, const QStringList& extra) {
        QObject::connect(&bot.process, &QProcess::readyReadStandardOutput,
                         [&bot] { bot.out += bot.process.readAllStandardOutput(); });
        bot.process.start(QStringLiteral(VOREL_TOOL_PATH),
                          QStringList{"bot", "--host",
                                      QStringLiteral("127.0.0.1:%1").arg(service->httpPort()), "--room-port",
                                      QString::number(service->roomPort()), "--room", "7", "--rendezvous",
                                      QStringLiteral("127.0.0.1:%1").arg(service->rendezvousPort()),
                                      "--strokes-per-second", "0.5"} +
                              extra);
        ASSERT_TRUE(bot.process.waitForStarted(10000));
    }

    // Compares whole lines, so an id ending in _1 is not taken for one ending in _12.
    static bool printed(const Bot& bot, const QString& line) {
        return QString::fromUtf8(bot.out).split(QLatin1Char('\n')).contains(line);
    }

    QTemporaryDir stores;
    std::unique_ptr<vorel::service::DrawingService> service;
    Bot sender;
    Bot listener;
};

TEST_F(BotMedia, ReportsWhatAnotherBotSendsUntilItLeaves) {
    // The listener starts first and runs for 60 seconds against the sender's 8, so that it is
    // still there to report the loss.
    start(listener, {"--seconds", "60"});
    start(sender, {"--media", "both", "--seconds", "8"});
    ASSERT_TRUE(waitUntil([&] { return sender.out.contains("media publishing "); }, WAIT_MS))
        << sender.out.toStdString();
    // The id is made by the sender at run time, so it is taken from its output and then looked for
    // in the listener's.
    const QString id = QRegularExpression("media publishing (mv2_[0-9a-z]+_[0-9]+)")
                           .match(QString::fromUtf8(sender.out))
                           .captured(1);
    ASSERT_FALSE(id.isEmpty());

    EXPECT_TRUE(waitUntil([&] { return printed(listener, "media found " + id); }, WAIT_MS))
        << listener.out.toStdString();
    EXPECT_TRUE(waitUntil([&] { return printed(listener, "media info " + id + " both"); }, WAIT_MS))
        << listener.out.toStdString();
    // The line breaks on both sides make sure that only complete lines count, not a number cut off
    // halfway through a read.
    const QRegularExpression frames("\nmedia frames " + QRegularExpression::escape(id) + " (\\d+)\n");
    ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(listener.out).count(frames) >= 2; }, WAIT_MS))
        << listener.out.toStdString();
    // Counts so far, growing, at most one line a second.
    qint64 last = 0;
    for (const QRegularExpressionMatch& match : frames.globalMatch(QString::fromUtf8(listener.out))) {
        // Starting from 0, the first count must be at least 1 and each later one larger: 12 then
        // 30 passes, 12 then 12 fails.
        EXPECT_GT(match.captured(1).toLongLong(), last);
        last = match.captured(1).toLongLong();
    }

    // The sender's time runs out; it leaves and the listener sees its stream go.
    EXPECT_TRUE(waitUntil([&] { return printed(listener, "media lost " + id); }, WAIT_MS))
        << listener.out.toStdString();
    EXPECT_TRUE(waitUntil([&] { return sender.process.state() == QProcess::NotRunning; }, WAIT_MS));
    // Running out of time is a normal end for a bot, so the exit code is 0.
    EXPECT_EQ(sender.process.exitCode(), 0);
}

TEST_F(BotMedia, RefusesAnUnknownKindOfMedia) {
    // Does not use the fixture's service: the refusal must come from the option itself, and the
    // message is checked to tell it from a failed connection.
    const vorel::test::ToolRun run =
        vorel::test::runTool({"bot", "--host", "127.0.0.1:1", "--room", "7", "--media", "radio"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("--media must be tone, pattern or both")) << run.err.toStdString();
}

} // namespace
