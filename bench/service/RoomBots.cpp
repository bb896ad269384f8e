// SPDX-License-Identifier: MIT
// Latencies are taken from the wall clock: the application's scheduler counts whole milliseconds,
// too coarse for goals of a few, and a benchmark is about wall time. Each thread of members has a
// scheduler of its own, whose timers fire on that thread.
#include "bench/service/RoomBots.h"

#include "platform/time/QtScheduler.h"
#include "room/RoomLineReader.h"
#include "room/VorelData.h"
#include "service/DemoSeed.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vorel::bench {

namespace {
// Plays room members against a running service and measures how long a stroke takes to reach
// everyone in its room. Run drives one group on one thread: its members join, wait until each has
// seen its room full, then draw at a fixed pace while sent records how many have received each
// stroke. It ends when every stroke is complete or a deadline passes. RelayThreads runs several
// such groups at once and merges their outcomes; runBenchmarks() sets up the application and
// scheduler around the benchmarks.
constexpr double JOIN_TIMEOUT_MS = 20'000;
constexpr double LAST_ECHOES_TIMEOUT_MS = 5'000;
} // namespace

// Both latency lists must already be sorted, as go() leaves them: the second is appended and the
// two runs are merged in place, which keeps percentileMs() valid. [1, 4] and [2, 3] become [1, 2,
// 3, 4]. The first failure is kept.
void RelayOutcome::add(RelayOutcome&& other) {
    const auto middle =
        latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
    std::inplace_merge(latenciesMs.begin(), middle, latenciesMs.end());
    strokes += other.strokes;
    lost += other.lost;
    reordered += other.reordered;
    clears += other.clears;
    if (!failure)
        failure = other.failure;
}

// Reads the sorted list at a position rounded down, without interpolating: with 200 latencies a
// share of 0.99 gives 0.99 * 199 = 197.01, so element 197. An empty list gives 0.
double RelayOutcome::percentileMs(double share) const {
    return latenciesMs.empty() ? 0.0 : latenciesMs[size_t(share * double(latenciesMs.size() - 1))];
}

// One run of the members: their sockets, what they sent and the event loop that drives them.
struct RoomBots::Run {
    struct Sent {
        double at = 0;
        int sender = 0;
        int sequence = 0;
        int receivers = 0;
        int roomSize = 0;
    };

    struct Member {
        // lastFrom has a slot for every member of the run, so memberCount must be final before the
        // first Member is made. The -1 makes 0 the sequence expected first from each sender.
        Member(Run& run, int id, int room, const MemberPlace& place)
            : run(run), id(id), room(room), lastFrom(run.memberCount, -1) {
            reader.onMessage = [this](const VorelData& message) { handle(message); };
            QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                             [this] { reader.append(socket.readAll()); });
            QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] {
                send(VorelData::create(
                    QStringLiteral("join"),
                    QJsonObject{{"roomName", this->run.rooms[this->room].name}, {"maxTime", 30}}));
            });
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (!place.source.isNull())
                socket.bind(place.source);
            socket.connectToHost(QStringLiteral("127.0.0.1"), place.port);
        }

        int roomSize() const { return int(run.rooms[room].members.size()); }

        void send(VorelData message) {
            message.updateSign();
            socket.write(message.frame());
            socket.flush();
        }

        void draw() {
            // Distinct for every sender and sequence, so a receiver knows which stroke it got.
            const QString record =
                service::DemoSeed::pencilRecord(0xFF000000, 2,
                                                {{double(id), double(sequence)}, {double(id) + 5, 40}}) +
                QString(run.pace.padding, QLatin1Char('0'));
            // Recorded before it is sent, so that the time includes signing and writing and the
            // echo finds its entry.
            run.sent.insert(record, Sent{run.scheduler.preciseNow(), id, sequence, 0, roomSize()});
            send(VorelData::create(QStringLiteral("roomDrawData"), QJsonObject{{"roundId", QJsonValue()}},
                                   record));
            if (++sequence == run.pace.strokesPerSecond * run.pace.seconds) {
                run.scheduler.cancel(drawing);
                run.memberDone();
            }
        }

        void handle(const VorelData& message) {
            const QString& code = *message.code;
            if (code == QLatin1String("roomUserInfo")) {
                QJsonObject reply = *message.request;
                reply.insert("userScreenName", QStringLiteral("bot%1").arg(id));
                reply.insert("sid", QStringLiteral("sid%1").arg(id));
                send(VorelData::create(code, reply));
            } else if (code == QLatin1String("roomDrawClear")) {
                if (firstOfRoom)
                    ++run.outcome.clears;
            } else if (code == QLatin1String("roomInfoUsers")) {
                // Only the step to a full room is reported; a repeated count would otherwise make
                // one member pass for two in memberSeesFullRoom().
                const bool wasFull = usersSeen == roomSize();
                usersSeen = message.request->value("users").toInt();
                if (!wasFull && usersSeen == roomSize())
                    run.memberSeesFullRoom();
            } else if (code == QLatin1String("roomDrawData")) {
                received(message);
            }
        }

        void received(const VorelData& message) {
            const double now = run.scheduler.preciseNow();
            const qint64 index = message.request->value("index").toInteger();
            // The first index expected is 1. A jump from 5 to 7 counts once, since 7 becomes the
            // new base and 8 then fits.
            if (index != lastIndex + 1)
                ++run.outcome.reordered;
            lastIndex = index;
            const auto found = run.sent.find(*message.data);
            if (found == run.sent.end())
                return;
            if (found->sequence != lastFrom[found->sender] + 1)
                ++run.outcome.reordered;
            lastFrom[found->sender] = found->sequence;
            // The sender's own copy counts too, so in a room of ten the tenth receipt completes
            // the stroke, and its latency is that of the slowest member.
            if (++found->receivers == found->roomSize) {
                run.outcome.latenciesMs.push_back(now - found->at);
                run.strokeComplete();
            }
        }

        Run& run;
        const int id;
        const int room;
        bool firstOfRoom = false;
        QTcpSocket socket;
        RoomLineReader reader;
        int usersSeen = 0;
        qint64 lastIndex = 0;
        int sequence = 0;
        platform::TimerId drawing = 0;
        std::vector<int> lastFrom;
    };

    Run(const std::vector<BotRoom>& rooms, RelayPace pace) : rooms(rooms), pace(pace) {
        for (const BotRoom& room : rooms)
            memberCount += int(room.members.size());
    }

    RelayOutcome go() {
        for (int room = 0; room < int(rooms.size()); ++room) {
            bool first = true;
            for (const MemberPlace& place : rooms[room].members) {
                members.push_back(std::make_unique<Member>(*this, int(members.size()), room, place));
                members.back()->firstOfRoom = std::exchange(first, false);
            }
        }
        deadline = scheduler.setTimeout(JOIN_TIMEOUT_MS, [this] {
            outcome.failure = "the members did not all join";
            stop();
        });
        // Spinning polls for events without sleeping, which saves the wake-up delay at the cost of
        // a busy core. The event loop is not entered then, so the running flag is what ends the
        // wait.
        if (pace.spin)
            while (running)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            loop.exec();
        scheduler.cancel(deadline);
        // The timers hold references to the members, which are destroyed below.
        for (const auto& member : members)
            scheduler.cancel(member->drawing);
        outcome.strokes = sent.size();
        // A stroke that missed one member or all of them counts as one lost stroke.
        for (const Sent& stroke : std::as_const(sent))
            if (stroke.receivers < stroke.roomSize)
                ++outcome.lost;
        std::sort(outcome.latenciesMs.begin(), outcome.latenciesMs.end());
        members.clear();
        return std::move(outcome);
    }

    // Acts as the starting gate: nobody draws until the last member has seen its room full. Starts
    // are spread over one period so that strokes do not come in bursts: with 50 members at 10
    // strokes a second, member 1 starts 2 ms after member 0, and member 49 after 98 ms.
    void memberSeesFullRoom() {
        if (++membersInFullRooms < memberCount)
            return;
        scheduler.cancel(deadline);
        const double period = 1000.0 / pace.strokesPerSecond;
        for (const auto& member : members) {
            Member& m = *member;
            scheduler.setTimeout(m.id * period / memberCount, [this, &m, period] {
                // The timer id is stored before the first draw(), which may already be the last
                // and cancel it.
                m.drawing = scheduler.setInterval(period, [&m] { m.draw(); });
                m.draw();
            });
        }
    }

    void memberDone() {
        if (++membersDone < memberCount)
            return;
        drawingOver = true;
        deadline = scheduler.setTimeout(LAST_ECHOES_TIMEOUT_MS, [this] { stop(); });
        // The last echoes may already be in, and then no strokeComplete() would come to end the
        // run.
        quitWhenComplete();
    }

    void strokeComplete() {
        ++complete;
        quitWhenComplete();
    }

    void quitWhenComplete() {
        // While members still draw, the two counts can match between strokes, so drawingOver has
        // to hold as well.
        if (drawingOver && complete == sent.size())
            stop();
    }

    void stop() {
        running = false;
        loop.quit();
    }

    const std::vector<BotRoom>& rooms;
    const RelayPace pace;
    int memberCount = 0;
    platform::QtScheduler scheduler;
    QEventLoop loop;
    bool running = true;
    platform::TimerId deadline = 0;
    std::vector<std::unique_ptr<Member>> members;
    QHash<QString, Sent> sent;
    qsizetype complete = 0;
    int membersInFullRooms = 0;
    int membersDone = 0;
    bool drawingOver = false;
    RelayOutcome outcome;
};

RoomBots::RoomBots(std::vector<BotRoom> rooms, RelayPace pace) : _rooms(std::move(rooms)), _pace(pace) {}

RoomBots::~RoomBots() = default;

RelayOutcome RoomBots::run() {
    // Run is made on the calling thread, since its sockets, timers and event loop belong to the
    // thread that creates them.
    return Run(_rooms, _pace).go();
}

RelayThreads::RelayThreads(std::vector<std::vector<BotRoom>> groups, RelayPace pace) {
    _outcomes.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        _bots.push_back(std::make_unique<RoomBots>(std::move(groups[i]), pace));
        _threads.emplace_back(QThread::create([this, i] { _outcomes[i] = _bots[i]->run(); }));
        _threads.back()->start();
    }
}

// The threads write into _outcomes and use _bots, so neither may go away before they end.
RelayThreads::~RelayThreads() {
    for (const auto& thread : _threads)
        thread->wait();
}

bool RelayThreads::finished() const {
    return std::all_of(_threads.begin(), _threads.end(),
                       [](const auto& thread) { return thread->isFinished(); });
}

// Waits in an event loop rather than blocking on the threads, so the caller's own timers and
// processes go on being served. Connecting comes before the finished() check: if the last thread
// ended in between, its signal would otherwise be missed.
RelayOutcome RelayThreads::wait() {
    QEventLoop waiting;
    for (const auto& thread : _threads)
        QObject::connect(thread.get(), &QThread::finished, &waiting, [&] {
            if (finished())
                waiting.quit();
        });
    if (!finished())
        waiting.exec();
    RelayOutcome all;
    for (RelayOutcome& outcome : _outcomes)
        all.add(std::move(outcome));
    return all;
}

void reportRelay(benchmark::State& state, const RelayOutcome& outcome) {
    if (outcome.failure) {
        state.SkipWithError(outcome.failure);
        return;
    }
    state.counters["strokes"] = double(outcome.strokes);
    state.counters["p50_ms"] = outcome.percentileMs(0.5);
    state.counters["p99_ms"] = outcome.percentileMs(0.99);
    state.counters["max_ms"] = outcome.latenciesMs.empty() ? 0.0 : outcome.latenciesMs.back();
    state.counters["lost"] = double(outcome.lost);
    state.counters["reordered"] = double(outcome.reordered);
    state.counters["round_ends"] = double(outcome.clears);
    if (outcome.lost || outcome.reordered)
        state.SkipWithError("strokes were lost or reordered");
}

const char* takeFlag(int& argc, char** argv, std::string_view name) {
    const char* value = nullptr;
    const auto end = std::remove_if(argv + 1, argv + argc, [&](const char* argument) {
        const std::string_view text(argument);
        // For relay_seconds, "--relay_seconds=8" matches and value points at the 8, inside argv's
        // own string. Without the "=" the argument does not match and stays in argv.
        if (!text.starts_with("--") || !text.substr(2).starts_with(name) ||
            text.substr(2 + name.size(), 1) != "=")
            return false;
        value = argument + 3 + name.size();
        return true;
    });
    argc = int(end - argv);
    return value;
}

int runBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit) {
    QCoreApplication app(argc, argv);
    platform::QtScheduler scheduler;
    platform::Scheduler::setCurrent(&scheduler);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs while the application and scheduler still exist, for cleanup that needs them.
    if (beforeExit)
        beforeExit();
    platform::Scheduler::setCurrent(nullptr);
    return 0;
}

} // namespace vorel::bench
