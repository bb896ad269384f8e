// SPDX-License-Identifier: MIT
// What is drawn survives the service: a kill in the middle of a round, a full disk, a restart.
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"
#include "tests/service/StorageBackends.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vorel::test {
namespace {

using service::DemoSeed;

// Checks that strokes a room has seen come back after the service is killed, restarted or starved
// of disk space, and that finished rounds become logs within their bounds. The kill and full-disk
// tests run the real binary as a child process and count what its database file holds, while the
// restart and retention tests work inside the test process, once per storage. Service tests draw
// first, wait until the strokes are relayed, and only then stop the service or count what was
// stored. A stroke's number shifts its points so that strokes differ, and padding makes a record
// as large as a test needs.
QString stroke(int n, int padding = 0) {
    return DemoSeed::pencilRecord(0xFF000000, 2, {{double(n), 10}, {double(n) + 5, 20}}) +
           QString(padding, QLatin1Char('0'));
}

// vorel-service as its own process, started the way the demo starts it; `wrapper` runs it inside
// another program (a mount namespace).
class ServiceProcess {
public:
    // Blocks until the service has printed its two port lines or has ended. A service that did not
    // come up leaves roomPort() at 0, so tests check for that before they connect.
    explicit ServiceProcess(const QString& database, const QStringList& wrapper = {},
                            const QStringList& options = {}) {
        const QStringList demo{
            VOREL_SERVICE_BINARY, "--seed", "demo", "--demo-keyword", "kw", "--db", database};
        QStringList arguments = wrapper + demo + options;
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start() takes the list by reference, so by the time it runs takeFirst() has removed the
        // program from it. With a wrapper, that program is the wrapper's and the service binary is
        // one of its arguments.
        _process.start(arguments.takeFirst(), arguments);
        waitUntil(
            [&] { return _process.peek(200).count('\n') >= 2 || _process.state() == QProcess::NotRunning; });
        // peek() leaves the lines in the buffer, so the readLine() calls below still find both of
        // them whole.
        if (_process.peek(200).count('\n') < 2)
            return;
        _roomPort = QString::fromUtf8(_process.readLine()).trimmed().mid(5).toUShort();
        // The second line overwrites the first, because the room port is the one printed last.
        // mid(5) drops a five-character prefix, and text that is not a number would give 0.
        _roomPort = QString::fromUtf8(_process.readLine()).trimmed().mid(5).toUShort();
    }
    ~ServiceProcess() { killHard(); }

    quint16 roomPort() const { return _roomPort; }
    qint64 pid() const { return _process.processId(); }
    // SIGKILL: nothing of the service's own shutdown runs.
    void killHard() {
        // Lets the destructor run after a test has already killed the service itself.
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        // Waits for the process to be gone, so that a second service can open the same database
        // without meeting the first.
        _process.waitForFinished();
    }

private:
    QProcess _process;
    quint16 _roomPort = 0;
};

// The room is dereferenced unchecked, so it must exist already: callers ask only after the service
// has reported its port.
QString openRoomKey(const QString& database) {
    return service::ServiceDatabase(database).room(DemoSeed::OPEN_ROOM)->roomKey;
}

// Counts every stored line of every open round, not strokes alone: 60 strokes and one remove list
// make 61.
qsizetype storedLines(const QString& database) {
    qsizetype lines = 0;
    for (const service::StoredRound& round : service::ServiceDatabase(database).storedRounds())
        lines += qsizetype(round.lines.size());
    return lines;
}

// Compares what one member got back before the kill with what a newcomer gets from a second
// process on the same file.
TEST(Durability, AKilledServiceResumesTheRoundWithEveryAcknowledgedStroke) {
    QTemporaryDir folder;
    const QString database = folder.filePath("service.db");
    constexpr int STROKES = 60;
    double remainingBefore = 0;
    QString roundId;
    std::vector<VorelData> acknowledged;
    {
        ServiceProcess first(database);
        ASSERT_NE(first.roomPort(), 0);
        RawRoomClient member(first.roomPort());
        ASSERT_TRUE(member.joinAs(DemoSeed::OPEN_ROOM, openRoomKey(database), "Aki", "sid-a"));
        remainingBefore = member.received("roomInfoTime").front().request->value("time").toDouble();
        roundId = member.received("roomRoundInfo").front().request->value("roundId").toString();
        for (int i = 0; i < STROKES; ++i)
            member.send("roomDrawData", QJsonObject{{"roundId", QJsonValue()}}, stroke(i));
        // Sent after the strokes on the same connection, so its return also shows that the strokes
        // before it have been handled, as the count below confirms.
        member.send("roomRemoveList", QJsonObject{{"list", "3,4"}});
        ASSERT_TRUE(member.waitFor("roomRemoveList"));
        acknowledged = member.received("roomDrawData");
        ASSERT_EQ(acknowledged.size(), size_t(STROKES));
        // Written in batches: every relayed line reaches the disk without the service stopping.
        EXPECT_TRUE(waitUntil([&] { return storedLines(database) == STROKES + 1; }, 2000));
        // A hard kill also leaves the write-ahead files in place for the permission check below,
        // whereas SQLite normally removes them when the last connection closes.
        first.killHard();
    }
    // The database is its owner's alone, its write-ahead files too.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(database + suffix).constData(), &status), 0) << suffix;
        // The mask drops the file type from st_mode and keeps the nine permission bits.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << suffix;
    }

    ServiceProcess second(database);
    ASSERT_NE(second.roomPort(), 0);
    RawRoomClient late(second.roomPort());
    ASSERT_TRUE(late.joinAs(DemoSeed::OPEN_ROOM, openRoomKey(database), "Ben", "sid-b"));
    const auto strokes = late.received("roomDrawData");
    ASSERT_EQ(strokes.size(), acknowledged.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        // Both halves are compared, the drawing and the request object that carries its index, and
        // in the order they were first relayed.
        EXPECT_EQ(strokes[i].data, acknowledged[i].data);
        EXPECT_EQ(strokes[i].request, acknowledged[i].request);
    }
    ASSERT_EQ(late.received("roomRemoveList").size(), 1u);
    // The round's clock went on from its stored start; new strokes get indices not used before.
    const double remainingAfter = late.received("roomInfoTime").front().request->value("time").toDouble();
    EXPECT_LE(remainingAfter, remainingBefore);
    // The real clock runs here, so the check is a range: the time left may not grow, and may
    // shrink by less than 60'000 ms.
    EXPECT_GT(remainingAfter, remainingBefore - 60'000);
    EXPECT_EQ(late.received("roomRoundInfo").front().request->value("roundId"), roundId);
    late.send("roomDrawData", QJsonObject{}, stroke(STROKES));
    ASSERT_TRUE(late.waitFor("roomDrawData", STROKES + 1));
    EXPECT_EQ(late.received("roomDrawData").back().request->value("index").toDouble(), STROKES + 1);
}

using RestartTest = OnEachStorage<ServiceFixture>;
VOREL_ON_EACH_STORAGE(RestartTest);

// Rounds here last 60'000 ms of virtual time. The first log comes from a round that ends while the
// service runs, the second from one that ends while it is down, and the third pushes out the
// first.
TEST_P(RestartTest, ARoundKeepsItsClockAcrossARestartAndIsRecordedAtItsEnd) {
    virtualTime.emplace();
    service::ServiceOptions options;
    options.databasePath = location;
    options.recording.retention.maxLogsPerRoom = 2;
    const auto restart = [&](double downMs) {
        // The service goes before the clock moves, so the whole of downMs passes with nothing
        // running to notice it.
        service.reset();
        (*virtualTime)->advance(downMs);
        startService(options);
    };
    // The recorder's thread writes in batches; a log is there once a batch has gone through.
    const auto logCount = [&](size_t expected) {
        // Each poll moves the virtual clock on by one flush interval, so waiting here also uses up
        // time of a running round.
        return waitUntil([&] {
            (*virtualTime)->advance(options.recording.flushIntervalMs);
            return service->database().logs(openRoom.id).size() == expected;
        });
    };
    startService(options);
    {
        RawRoomClient a(roomPort());
        ASSERT_TRUE(a.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
        a.send("roomDrawData", QJsonObject{}, stroke(1));
        a.send("roomDrawData", QJsonObject{}, stroke(2));
        ASSERT_TRUE(a.waitFor("roomDrawData", 2));
        (*virtualTime)->advance(20'000);
    }
    restart(10'000);
    RawRoomClient b(roomPort());
    ASSERT_TRUE(b.joinAs(openRoom.id, openRoom.roomKey, "Bo", "sid-b"));
    // 60'000 less the 20'000 played and the 10'000 spent down leaves 30'000.
    EXPECT_EQ(b.received("roomInfoTime").front().request->value("time").toDouble(), 30'000);
    ASSERT_EQ(b.received("roomDrawData").size(), 2u);
    ASSERT_TRUE(b.waitFor("roomUserNew"));
    (*virtualTime)->advance(30'000);
    ASSERT_TRUE(b.waitFor("roomUploadInfo"));
    ASSERT_TRUE(logCount(1));
    EXPECT_EQ(service->database().logs(openRoom.id)[0].messages, 2);

    // A round whose time ran out while the service was down is recorded when it starts again.
    b.send("roomDrawData", QJsonObject{}, stroke(3));
    // The count runs from when b joined: two replayed strokes and this one make three.
    ASSERT_TRUE(b.waitFor("roomDrawData", 3));
    // Longer than a whole round, so the round is over however much of it logCount() had already
    // used.
    restart(61'000);
    ASSERT_TRUE(logCount(2));
    RawRoomClient c(roomPort());
    ASSERT_TRUE(c.joinAs(openRoom.id, openRoom.roomKey, "Cy", "sid-c"));
    EXPECT_TRUE(c.received("roomDrawData").empty());
    // A full round is expected although logCount() has just moved the clock, so that time must not
    // count against the new round.
    EXPECT_EQ(c.received("roomInfoTime").front().request->value("time").toDouble(), 60'000);

    // The oldest logs go once the room keeps more than its retention allows.
    c.send("roomDrawData", QJsonObject{}, stroke(4));
    ASSERT_TRUE(c.waitFor("roomDrawData"));
    (*virtualTime)->advance(60'000);
    ASSERT_TRUE(waitUntil([&] {
        (*virtualTime)->advance(options.recording.flushIntervalMs);
        const auto logs = service->database().logs(openRoom.id);
        // The size alone proves nothing, since two logs were there before. Logs come newest first,
        // so number 3 in front shows that the new one has arrived.
        return logs.size() == 2 && logs.front().number == 3;
    }));
    EXPECT_EQ(service->database().logs(openRoom.id).back().number, 2);
}

using RetentionTest = OnEachStorage<::testing::Test>;
VOREL_ON_EACH_STORAGE(RetentionTest);

// Three logs of 10'000 bytes are stored in the order a, b, a, then a round of room b ends and adds
// a small fourth. Over 30'000 bytes must shrink to 25'000, which costs only the first log of a.
TEST_P(RetentionTest, TheOldestLogsGoFirstWhenTheTotalIsOverItsBound) {
    service::ServiceDatabase database(location);
    for (const char* room : {"a", "b"})
        database.createRoom({room, room, {}, {}, 30, 1});
    const QByteArray big(10'000, 'x');
    database.addLog("a", big, 1);
    database.addLog("b", big, 1);
    database.addLog("a", big, 1);
    service::RoundChange begin;
    begin.kind = service::RoundChange::Kind::Begin;
    begin.roomId = "b";
    begin.roundId = "r";
    service::RoundChange line = begin;
    line.kind = service::RoundChange::Kind::Append;
    line.bytes = VorelData::create("roomDrawData", QJsonObject{}, stroke(1)).toJsonText() + "\r\n";
    service::RoundChange end = begin;
    end.kind = service::RoundChange::Kind::End;
    // One call carries the round from beginning to end: End turns its lines into a log, and
    // nothing stays behind among the stored rounds.
    database.applyRoundChanges({begin, line, end}, {100, 25'000});
    // Two of the 10 kB logs and the new one fit; the oldest of all went.
    EXPECT_EQ(database.logs("a").size(), 1u);
    // The survivor keeps its number 2, so numbers are not handed out afresh when an older log
    // goes.
    EXPECT_EQ(database.logs("a").front().number, 2);
    EXPECT_EQ(database.logs("b").size(), 2u);
    EXPECT_TRUE(database.storedRounds().empty());
}

// Searches everything received so far, so a text once seen keeps matching. Each stage of a test
// therefore has to wait for a different text.
bool hasServerMessage(const RawRoomClient& client, const QString& part) {
    const auto messages = client.received("roomServerMessage");
    return std::any_of(messages.begin(), messages.end(), [&](const VorelData& message) {
        return message.request->value("body").toString().contains(part);
    });
}

TEST(Durability, AFullDiskIsReportedAndWhatWasDrawnIsWrittenOnceThereIsRoom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    QTemporaryDir folder;
    const QString disk = folder.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    // A 640 KiB disk of its own, in a mount namespace only the service sees.
    ServiceProcess full(disk + "/service.db",
                        {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs -o size=640k tmpfs \"$1\" && shift && exec \"$@\"", "sh", disk},
                        {"--max-unsaved-mib", "1"});
    // The shell's steps are joined by &&, so a failed mount ends the process before the service
    // starts and the port stays 0.
    if (full.roomPort() == 0)
        GTEST_SKIP() << "no mount namespace here";
    // A copy of the service's files, taken from inside its namespace while nothing is written.
    int copies = 0;
    const auto snapshot = [&] {
        // Each copy gets a folder of its own, so a write-ahead file from an earlier copy is never
        // paired with a newer database.
        const QString copy = folder.filePath(QStringLiteral("copy%1").arg(++copies));
        QDir().mkpath(copy);
        // unshare and the shell each replace themselves by the next program, so pid() is the
        // service's own and leads to its mounts. The write-ahead file is copied too, as committed
        // lines may be in it alone.
        QProcess::execute("nsenter", {"--mount", "--target", QString::number(full.pid()), "cp",
                                      disk + "/service.db", disk + "/service.db-wal", copy});
        return copy + "/service.db";
    };

    RawRoomClient member(full.roomPort());
    ASSERT_TRUE(member.joinAs(DemoSeed::OPEN_ROOM, openRoomKey(snapshot()), "Aki", "sid-a"));
    // The disk fills; the room goes on, and its members are told that the drawing waits.
    for (int i = 0; i < 40; ++i)
        member.send("roomDrawData", QJsonObject{}, stroke(i, 20'000));
    // 40 strokes of over 20'000 characters exceed 800'000, more than the disk's 655'360 bytes but
    // still below the 1'048'576 that may wait unsaved, so all 40 are relayed.
    ASSERT_TRUE(member.waitFor("roomDrawData", 40));
    ASSERT_TRUE(waitUntil([&] { return hasServerMessage(member, "cannot be saved"); }));
    // Past 1 MiB held unsaved, no more strokes are taken.
    constexpr int STROKES = 80;
    for (int i = 40; i < STROKES; ++i)
        member.send("roomDrawData", QJsonObject{}, stroke(i, 20'000));
    ASSERT_TRUE(waitUntil([&] { return hasServerMessage(member, "Nothing more can be drawn"); }));
    member.send("roomChat", QJsonObject{{"color", "0"}}, "marker");
    // The chat line follows the strokes on the same connection, so once it is back the number of
    // relayed strokes is final.
    ASSERT_TRUE(member.waitFor("roomChat"));
    const size_t relayed = member.received("roomDrawData").size();
    EXPECT_LT(relayed, size_t(STROKES));
    // Some relayed strokes exist only in the service's memory at this point.
    EXPECT_LT(storedLines(snapshot()), qsizetype(relayed));

    // The disk grows under the running service. A restart would lose the very strokes that are
    // waiting to be written.
    ASSERT_EQ(QProcess::execute("nsenter", {"--mount", "--target", QString::number(full.pid()), "mount", "-o",
                                            "remount,size=16m", disk}),
              0);
    ASSERT_TRUE(waitUntil([&] { return hasServerMessage(member, "saved again"); }));
    // Equal counts mean that each stroke shown to the members was stored and that the refused ones
    // were not.
    EXPECT_EQ(storedLines(snapshot()), qsizetype(relayed));
    // Strokes are taken again.
    member.send("roomDrawData", QJsonObject{}, stroke(STROKES));
    ASSERT_TRUE(member.waitFor("roomDrawData", int(relayed) + 1));
}

} // namespace
} // namespace vorel::test
