// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QThread;

namespace benchmark {
class State;
}

namespace vorel::bench {

// Where one member connects: a room server's port and the loopback address it connects from
// (null: the system's choice). A room server lets only a few dozen connections in from one
// address, so a crowd of members spreads over addresses of 127.0.0.0/8.
struct MemberPlace {
    quint16 port = 0;
    QHostAddress source;
};

struct BotRoom {
    // "id_key", as a join names its room.
    QString name;
    std::vector<MemberPlace> members;
};

struct RelayPace {
    int strokesPerSecond = 10;
    int seconds = 5;
    // Characters added to every stroke record, to make the rounds big.
    int padding = 0;
    // The members' thread goes through its events without ever sleeping, so that waking it up
    // stays out of the latencies (with the rounds recorded, 50 sleeping members saw about twice
    // the p99 in the runs compared); each such thread takes a core.
    bool spin = false;
};

struct RelayOutcome {
    // Per stroke that every member of its room got: from the sender's write until the last of
    // them, the sender's own echo included, had read it. Wall clock, in milliseconds, ascending.
    std::vector<double> latenciesMs;
    std::int64_t strokes = 0;
    std::int64_t lost = 0;
    // Strokes a member read out of the room's index order or out of their sender's order.
    std::int64_t reordered = 0;
    // Round ends the first member of each room saw.
    int clears = 0;
    const char* failure = nullptr;

    // Keeps the latencies ascending.
    void add(RelayOutcome&& other);
    // The latency under which share (0 to 1) of the strokes arrived; 0 without strokes.
    double percentileMs(double share) const;
};

// The members of some rooms, each on its own connection, all on the thread that runs them: they
// join, wait until every room is full, then each draws pace.strokesPerSecond strokes a second
// for pace.seconds, spread evenly over the period, and read and check the sign of every line.
class RoomBots {
public:
    RoomBots(std::vector<BotRoom> rooms, RelayPace pace);
    ~RoomBots();
    RoomBots(const RoomBots&) = delete;
    RoomBots& operator=(const RoomBots&) = delete;

    // On the calling thread, which owns the members' sockets from first to last; returns once
    // the last stroke has reached everyone (or 5 s after the last was drawn).
    RelayOutcome run();

private:
    struct Run;
    std::vector<BotRoom> _rooms;
    RelayPace _pace;
};

// Groups of rooms, each group's members on a thread of their own, so that their reading and sign
// checks do not queue in front of each other or of a service in this process. The threads start
// at once; the caller's thread goes on with its own events.
class RelayThreads {
public:
    RelayThreads(std::vector<std::vector<BotRoom>> groups, RelayPace pace);
    // Waits for the threads.
    ~RelayThreads();
    RelayThreads(const RelayThreads&) = delete;
    RelayThreads& operator=(const RelayThreads&) = delete;

    bool finished() const;
    // Runs the calling thread's events until every group is done; the groups' outcomes together.
    RelayOutcome wait();

private:
    std::vector<std::unique_ptr<RoomBots>> _bots;
    std::vector<RelayOutcome> _outcomes;
    std::vector<std::unique_ptr<QThread>> _threads;
};

// Counters strokes, p50_ms, p99_ms, max_ms, lost, reordered and round_ends; an error when the run
// failed or a stroke was lost or reordered.
void reportRelay(benchmark::State& state, const RelayOutcome& outcome);

// The value of --name=VALUE, taken out of the program's arguments (Google Benchmark refuses
// flags it does not know); null without it.
const char* takeFlag(int& argc, char** argv, std::string_view name);
// The main of a benchmark program of the service: its benchmarks in a QCoreApplication on the Qt
// scheduler; beforeExit is called while both are still there.
int runBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {});

} // namespace vorel::bench
