// SPDX-License-Identifier: MIT
// The service as scripts/cluster runs it (PostgreSQL, three nodes on this build's service, HAProxy
// in front), under rooms of 10 members who each draw 10 strokes a second, a fast pencil's pace:
// - relayTwentyRooms: 200 members in 20 rooms for --relay_seconds (5 by default), all on one node,
//   each room on one of the three nodes, or each room's members over the three nodes;
// - membersOnOneNode/members:N: the load stepped up on one node, 50 members at a time, until the
//   relay's p99 passes 16 ms (the steps after it are skipped);
// - roomBackAfterKill: one room of 10 `vorel-tool bot` processes through HAProxy while 190 members
//   draw on nodes 2 and 3; node 1 is killed with SIGKILL and the bots' own reconnect takes those
//   it had back; the time from the kill until the last of them prints "reconnected".
// Every member connects from loopback. The relay counters are those of bench_service's relay.
#include "bench/service/RoomBots.h"
#include "platform/time/Scheduler.h"
#include "service/ServiceDatabase.h"
#include "tests/service/ClusterScript.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using vorel::bench::BotRoom;
using vorel::bench::MemberPlace;
using vorel::bench::RelayOutcome;
using vorel::bench::RelayThreads;

constexpr int MEMBERS_PER_ROOM = 10;
constexpr int STROKES_PER_SECOND = 10;

int relaySeconds = 5;

double clockNow() {
    return vorel::platform::Scheduler::current().preciseNow();
}

// Runs this thread's events until done() holds or timeoutMs has passed; gives done().
bool runEventsUntil(const std::function<bool()>& done, double timeoutMs) {
    vorel::platform::Scheduler& scheduler = vorel::platform::Scheduler::current();
    QEventLoop loop;
    const vorel::platform::TimerId check = scheduler.setInterval(5, [&] {
        if (done())
            loop.quit();
    });
    const vorel::platform::TimerId timeout = scheduler.setTimeout(timeoutMs, [&] { loop.quit(); });
    if (!done())
        loop.exec();
    scheduler.cancel(check);
    scheduler.cancel(timeout);
    return done();
}

// The cluster with rooms made for the benchmarks in the database its nodes share.
class BenchCluster : public vorel::test::ClusterScript {
public:
    BenchCluster()
        : ClusterScript(QStringLiteral(VOREL_SOURCE_DIR "/scripts/cluster"),
                        QStringLiteral(VOREL_SERVICE_BINARY)) {
        if (ready())
            _database = std::make_unique<vorel::service::ServiceDatabase>(databaseAddress);
    }

    // An open room of a new id, rounds of 30 minutes; gives the name its members join.
    QString createRoom() {
        const auto room =
            _database->createRoom({QString::number(_nextRoomId++), QStringLiteral("Bench"), {}, {}, 30, 1});
        return room.id + QLatin1Char('_') + room.roomKey;
    }

private:
    std::unique_ptr<vorel::service::ServiceDatabase> _database;
    // Above the demo rooms'.
    int _nextRoomId = 1000;
};

// Google Benchmark keeps a copy of the message.
void skipWithoutCluster(benchmark::State& state, const BenchCluster& cluster) {
    state.SkipWithError(("scripts/cluster did not start: " + cluster.failure.toStdString()).c_str());
}

// The cluster the relay benchmarks share: made by the first, stopped before the program ends.
std::unique_ptr<BenchCluster> sharedCluster;

BenchCluster* startedSharedCluster(benchmark::State& state) {
    if (!sharedCluster)
        sharedCluster = std::make_unique<BenchCluster>();
    if (sharedCluster->ready())
        return sharedCluster.get();
    skipWithoutCluster(state, *sharedCluster);
    return nullptr;
}

// Which node's room port the member number member of room number room connects to.
using Placement = std::function<quint16(int room, int member)>;

// Rooms of 10 members. The members take source addresses from 127.0.0.2 on, 30 to an address:
// a node lets 32 room connections in from one (127.0.0.1 is left to HAProxy's).
std::vector<BotRoom> createRooms(BenchCluster& cluster, int count, const Placement& placement) {
    constexpr int MEMBERS_PER_ADDRESS = 30;
    std::vector<BotRoom> rooms;
    int member = 0;
    for (int room = 0; room < count; ++room) {
        BotRoom& made = rooms.emplace_back(BotRoom{cluster.createRoom(), {}});
        for (int i = 0; i < MEMBERS_PER_ROOM; ++i, ++member)
            made.members.push_back(
                {placement(room, i), QHostAddress(quint32(0x7F000002 + member / MEMBERS_PER_ADDRESS))});
    }
    return rooms;
}

// Whole rooms dealt to threads of members, five rooms (50 members) a thread, at most eight.
std::vector<std::vector<BotRoom>> dealToThreads(std::vector<BotRoom> rooms) {
    const size_t threads = std::clamp<size_t>(rooms.size() / 5, 1, 8);
    std::vector<std::vector<BotRoom>> groups(threads);
    for (size_t i = 0; i < rooms.size(); ++i)
        groups[i % threads].push_back(std::move(rooms[i]));
    return groups;
}

// CPU time the main thread of a process (a node's event loop) has used so far, in seconds.
double mainThreadCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields 14 and 15 of the line (user and system time in clock ticks); counted from after the
    // command name, which is in brackets and may hold spaces, they are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The rooms' relay for --relay_seconds, reported with busiest_node_loop: the largest share of one
// core that a node's event loop, which relays every stroke, used over the run, the joins included.
RelayOutcome relay(benchmark::State& state, const BenchCluster& cluster, std::vector<BotRoom> rooms) {
    std::vector<double> used;
    for (const auto& node : cluster.nodes)
        used.push_back(mainThreadCpuSeconds(node.pid));
    const double start = clockNow();
    RelayOutcome outcome =
        RelayThreads(dealToThreads(std::move(rooms)), {STROKES_PER_SECOND, relaySeconds}).wait();
    const double seconds = (clockNow() - start) / 1000;
    double busiest = 0;
    for (size_t i = 0; i < cluster.nodes.size(); ++i)
        busiest = std::max(busiest, (mainThreadCpuSeconds(cluster.nodes[i].pid) - used[i]) / seconds);
    vorel::bench::reportRelay(state, outcome);
    state.counters["busiest_node_loop"] = busiest;
    return outcome;
}

// Where the members of the 20 rooms connect.
enum class Spread {
    OneNode,
    // Room k on node k mod 3, all its members with it.
    RoomsOverNodes,
    // Member i of every room on node i mod 3: each room's strokes go between nodes through Redis.
    MembersOverNodes,
};

void relayTwentyRooms(benchmark::State& state, Spread spread) {
    for (auto _ : state) {
        BenchCluster* cluster = startedSharedCluster(state);
        if (!cluster)
            return;
        const auto placement = [&](int room, int member) {
            const size_t nodes = cluster->nodes.size();
            const size_t node = spread == Spread::OneNode          ? 0
                                : spread == Spread::RoomsOverNodes ? size_t(room) % nodes
                                                                   : size_t(member) % nodes;
            return cluster->nodes[node].roomPort;
        };
        relay(state, *cluster, createRooms(*cluster, 20, placement));
    }
}
BENCHMARK_CAPTURE(relayTwentyRooms, one_node, Spread::OneNode)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(relayTwentyRooms, rooms_over_three_nodes, Spread::RoomsOverNodes)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(relayTwentyRooms, members_over_three_nodes, Spread::MembersOverNodes)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr double P99_BOUND_MS = 16;

void membersOnOneNode(benchmark::State& state) {
    // A smaller load already passed the bound: a larger one tells nothing more, only takes time.
    static bool passed = false;
    if (passed) {
        state.SkipWithError("p99 passed 16 ms at a smaller load");
        return;
    }
    const int members = int(state.range(0));
    for (auto _ : state) {
        BenchCluster* cluster = startedSharedCluster(state);
        if (!cluster)
            return;
        const quint16 node = cluster->nodes.front().roomPort;
        const RelayOutcome outcome =
            relay(state, *cluster,
                  createRooms(*cluster, members / MEMBERS_PER_ROOM, [&](int, int) { return node; }));
        passed = outcome.failure || outcome.percentileMs(0.99) > P99_BOUND_MS;
    }
}
// A node takes 1000 room connections at most.
BENCHMARK(membersOnOneNode)
    ->ArgName("members")
    ->DenseRange(50, 900, 50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One `vorel-tool bot` in the room, through HAProxy; what it prints, timed as it comes.
class Bot {
public:
    Bot(const BenchCluster& cluster, const QString& roomId, int seconds) {
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process, [this] { read(); });
        _process.setStandardErrorFile(QProcess::nullDevice());
        _process.start(QStringLiteral(VOREL_TOOL_BINARY),
                       {QStringLiteral("bot"), QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1:%1").arg(cluster.httpPort), QStringLiteral("--room-port"),
                        QString::number(cluster.roomPort), QStringLiteral("--room"), roomId,
                        QStringLiteral("--strokes-per-second"), QString::number(STROKES_PER_SECOND),
                        QStringLiteral("--seconds"), QString::number(seconds)});
    }

    bool joined = false;
    // When it said it lost the room and when it said it was back, on this thread's clock.
    double closedAt = 0;
    double reconnectedAt = 0;
    // One before every attempt to get back.
    int reconnectPauses = 0;

    bool finishedWell() const {
        return _process.state() == QProcess::NotRunning && _process.exitStatus() == QProcess::NormalExit &&
               _process.exitCode() == 0;
    }
    bool running() const { return _process.state() != QProcess::NotRunning; }

private:
    void read() {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            if (line.startsWith("joined room "))
                joined = true;
            else if (line == "closed" && closedAt == 0)
                closedAt = clockNow();
            else if (line == "reconnected" && reconnectedAt == 0)
                reconnectedAt = clockNow();
            else if (line.startsWith("reconnecting in "))
                ++reconnectPauses;
        }
    }

    QProcess _process;
};

void roomBackAfterKill(benchmark::State& state) {
    // The load draws from before the room's bots join until well after they are back.
    constexpr int LOAD_SECONDS = 14;
    constexpr int BOT_SECONDS = 16;
    constexpr double DRAWING_BEFORE_KILL_MS = 2'000;
    constexpr double BACK_TIMEOUT_MS = 30'000;
    constexpr double NOTICE_MS = 500;
    for (auto _ : state) {
        BenchCluster cluster;
        if (!cluster.ready()) {
            skipWithoutCluster(state, cluster);
            return;
        }
        const QString roomName = cluster.createRoom();
        const QString roomId = roomName.section(QLatin1Char('_'), 0, 0);
        // The load on the nodes that survive, where the room's members land after the kill.
        RelayThreads load(
            dealToThreads(createRooms(
                cluster, 19, [&](int room, int) { return cluster.nodes[1 + size_t(room) % 2].roomPort; })),
            {STROKES_PER_SECOND, LOAD_SECONDS});
        std::vector<std::unique_ptr<Bot>> bots;
        for (int i = 0; i < MEMBERS_PER_ROOM; ++i)
            bots.push_back(std::make_unique<Bot>(cluster, roomId, BOT_SECONDS));
        const auto all = [&](auto condition) { return std::all_of(bots.begin(), bots.end(), condition); };
        if (!runEventsUntil([&] { return all([](const auto& bot) { return bot->joined; }); },
                            BACK_TIMEOUT_MS)) {
            state.SkipWithError("the bots did not all join");
            return;
        }
        runEventsUntil([] { return false; }, DRAWING_BEFORE_KILL_MS);

        // HAProxy spreads the bots over the nodes; node 1 has some of them. They hear of the kill
        // at once (the system closes a dead process's connections), so a bot that has not
        // within a moment is on another node and stays in the room.
        const double killedAt = clockNow();
        ::kill(pid_t(cluster.nodes.front().pid), SIGKILL);
        const auto backOrUntouched = [](const auto& bot) {
            return bot->closedAt == 0 || bot->reconnectedAt > 0;
        };
        const bool back = runEventsUntil(
            [&] {
                return clockNow() - killedAt > NOTICE_MS &&
                       std::any_of(bots.begin(), bots.end(),
                                   [](const auto& bot) { return bot->closedAt > 0; }) &&
                       all(backOrUntouched);
            },
            BACK_TIMEOUT_MS);
        std::vector<double> backMs;
        for (const auto& bot : bots)
            if (bot->reconnectedAt > 0)
                backMs.push_back(bot->reconnectedAt - killedAt);
        std::sort(backMs.begin(), backMs.end());
        runEventsUntil(
            [&] { return load.finished() && all([](const auto& bot) { return !bot->running(); }); },
            BACK_TIMEOUT_MS);
        RelayOutcome loadOutcome = load.wait();
        if (!back || backMs.empty()) {
            state.SkipWithError("the room's members were not all back");
            return;
        }
        if (!all([](const auto& bot) { return bot->finishedWell(); })) {
            state.SkipWithError("a bot ended its run without the room");
            return;
        }
        state.counters["members_moved"] = double(backMs.size());
        state.counters["members_tried_again"] = double(std::count_if(
            bots.begin(), bots.end(), [](const auto& bot) { return bot->reconnectPauses > 1; }));
        state.counters["first_back_ms"] = backMs.front();
        state.counters["last_back_ms"] = backMs.back();
        state.counters["load_p99_ms"] = loadOutcome.percentileMs(0.99);
        state.counters["load_lost"] = double(loadOutcome.lost);
    }
}
BENCHMARK(roomBackAfterKill)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (const char* seconds = vorel::bench::takeFlag(argc, argv, "relay_seconds"))
        relaySeconds = std::max(1, std::atoi(seconds));
    return vorel::bench::runBenchmarks(argc, argv, [] { sharedCluster.reset(); });
}
