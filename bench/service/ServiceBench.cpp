// SPDX-License-Identifier: MIT
// The service under load: writing and reading a long drawing log, and a room of 50 members who
// each draw 10 strokes a second, every stroke relayed to all of them. The relay run lasts
// --relay_seconds (5 by default; 30 for the figure in bench/README.md). --pack_lines=FILE adds
// writeKm2PackLines: the library's write of the very messages `vorel-tool km2 pack` packs from
// FILE (bench/service/pack_versus_write.py runs both side by side).
//
// Latencies are taken from the wall clock: the application's scheduler counts whole milliseconds,
// too coarse for a 5 ms goal, and a benchmark is about wall time.
#include "platform/codec/ParallelDeflater.h"
#include "platform/codec/Zlib.h"
#include "platform/time/QtScheduler.h"
#include "room/Km2File.h"
#include "room/RoomLineReader.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using vorel::Km2Log;
using vorel::VorelData;
using vorel::service::DemoSeed;
// Times in milliseconds on the scheduler's precise clock.
double clockNow() {
    return vorel::platform::Scheduler::current().preciseNow();
}

int relaySeconds = 5;

// A pencil stroke of 8 to 40 points, as people draw them.
QString randomStroke(QRandomGenerator& random) {
    std::vector<QPointF> points;
    QPointF at(random.bounded(1920), random.bounded(1080));
    const int count = 8 + random.bounded(33);
    for (int i = 0; i < count; ++i) {
        at += QPointF(random.bounded(20) - 10, random.bounded(20) - 10);
        points.push_back(at);
    }
    return DemoSeed::pencilRecord(0xFF000000 | random.bounded(0xFFFFFF), 1 + random.bounded(80) / 10.0,
                                  points);
}

Km2Log longLog(int messages) {
    QRandomGenerator random(42);
    Km2Log log;
    log.drawLog.reserve(messages);
    for (int i = 0; i < messages; ++i) {
        VorelData message = VorelData::create(QStringLiteral("roomDrawData"),
                                              QJsonObject{{"index", i + 1},
                                                          {"sid", "3f2a9c0d5e6b7a8f9e0d1c2b3a4f5e6d"},
                                                          {"userScreenName", "ゆき"},
                                                          {"uid", "7f3a2b1c"}},
                                              randomStroke(random));
        message.updateSign();
        log.drawLog.push_back(std::move(message));
    }
    return log;
}

constexpr int LOG_MESSAGES = 100'000;

void writeKm2(benchmark::State& state) {
    const Km2Log log = longLog(LOG_MESSAGES);
    qsizetype size = 0;
    for (auto _ : state)
        size = vorel::encodeKm2(log).size();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * LOG_MESSAGES);
    state.counters["file_MB"] = double(size) / 1e6;
}
BENCHMARK(writeKm2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The messages of a JSON lines file, read as the tool reads them: blank lines skipped.
Km2Log logOfLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray lines = file.readAll();
    Km2Log log;
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = lines.indexOf('\n', start);
        if (end < 0)
            end = lines.size();
        const QByteArrayView line = QByteArrayView(lines).sliced(start, end - start).trimmed();
        if (!line.isEmpty())
            log.drawLog.push_back(VorelData::fromJsonText(line));
        start = end + 1;
    }
    return log;
}

// The lines are parsed before the timing starts: what is timed is what writeKm2 times, on the
// records the tool is timed on. file_bytes is the size of the file the tool must write too.
void writeKm2PackLines(benchmark::State& state, const QString& path) {
    const Km2Log log = logOfLines(path);
    qsizetype size = 0;
    for (auto _ : state)
        size = vorel::encodeKm2(log).size();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.drawLog.size()));
    state.counters["file_bytes"] = double(size);
}

void readKm2(benchmark::State& state) {
    const QByteArray file = vorel::encodeKm2(longLog(LOG_MESSAGES));
    for (auto _ : state) {
        const Km2Log log = vorel::decodeKm2(file);
        if (log.drawLog.size() != LOG_MESSAGES)
            state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * LOG_MESSAGES);
}
BENCHMARK(readKm2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log's 26 MB of AMF3 through zlib's fastest level: in one stream on this thread, and in
// blocks on the pool as the writer does.
void deflateLogBody(benchmark::State& state) {
    const QByteArray file = vorel::encodeKm2(longLog(LOG_MESSAGES));
    const QByteArray amf = vorel::platform::inflate(QByteArrayView(file).sliced(4), qsizetype(1) << 30);
    const bool parallel = state.range(0) != 0;
    qsizetype size = 0;
    for (auto _ : state) {
        if (parallel) {
            vorel::platform::ParallelDeflater deflater(1);
            deflater.write(amf);
            size = deflater.finish().size();
        } else {
            size = vorel::platform::deflate(amf, 1).size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * amf.size());
    state.counters["compressed_MB"] = double(size) / 1e6;
}
BENCHMARK(deflateLogBody)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The members, on a thread of their own so that their reading and sign checks do not queue in
// front of the service.
class Bots {
public:
    static constexpr int COUNT = 50;
    static constexpr int STROKES_PER_SECOND = 10;

    // padding: characters added to every stroke record, to make the rounds big.
    Bots(quint16 port, QString roomName, int padding = 0)
        : _port(port), _roomName(std::move(roomName)), _padding(padding) {}

    // On the members' thread, which owns their sockets from first to last.
    void run() {
        drawTogether();
        _members.clear();
    }

    std::vector<double> latenciesMs;
    std::int64_t lost = 0;
    std::int64_t reordered = 0;
    // Round ends the first member saw.
    int clears = 0;
    const char* failure = nullptr;

    void finish() {
        for (const auto& [record, sent] : _sent.asKeyValueRange())
            if (sent.receivers < COUNT)
                ++lost;
    }

private:
    void drawTogether() {
        for (int i = 0; i < COUNT; ++i)
            _members.push_back(std::make_unique<Member>(*this, i));
        pumpUntil(
            [&] {
                return std::all_of(_members.begin(), _members.end(),
                                   [](auto& m) { return m->usersSeen == COUNT; });
            },
            clockNow() + 20'000);
        if (!std::all_of(_members.begin(), _members.end(), [](auto& m) { return m->usersSeen == COUNT; })) {
            failure = "the members did not all join";
            return;
        }
        const double start = clockNow();
        const double period = 1000.0 / STROKES_PER_SECOND;
        const int rounds = relaySeconds * STROKES_PER_SECOND;
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < COUNT; ++i) {
                const double due = start + round * period + i * period / COUNT;
                pumpUntil([] { return false; }, due);
                _members[i]->draw(round);
            }
        pumpUntil([&] { return _complete == _sent.size(); }, clockNow() + 5'000);
    }

    struct Sent {
        double at = 0;
        int sender = 0;
        int sequence = 0;
        int receivers = 0;
    };

    struct Member {
        Member(Bots& bots, int id) : bots(bots), id(id), lastFrom(COUNT, -1) {
            reader.onMessage = [this](const VorelData& message) { handle(message); };
            QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                             [this] { reader.append(socket.readAll()); });
            QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] {
                send(VorelData::create(QStringLiteral("join"),
                                       QJsonObject{{"roomName", this->bots._roomName}, {"maxTime", 30}}));
            });
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket.connectToHost(QStringLiteral("127.0.0.1"), bots._port);
        }

        void send(VorelData message) {
            message.updateSign();
            socket.write(message.frame());
            socket.flush();
        }

        void draw(int sequence) {
            // Distinct for every sender and sequence, so a receiver knows which stroke it got.
            const QString record =
                DemoSeed::pencilRecord(0xFF000000, 2,
                                       {{double(id), double(sequence)}, {double(id) + 5, 40}}) +
                QString(bots._padding, QLatin1Char('0'));
            bots._sent.insert(record, Sent{clockNow(), id, sequence, 0});
            send(VorelData::create(QStringLiteral("roomDrawData"), QJsonObject{{"roundId", QJsonValue()}},
                                   record));
        }

        void handle(const VorelData& message) {
            const QString& code = *message.code;
            if (code == QLatin1String("roomUserInfo")) {
                QJsonObject reply = *message.request;
                reply.insert("userScreenName", QStringLiteral("bot%1").arg(id));
                reply.insert("sid", QStringLiteral("sid%1").arg(id));
                send(VorelData::create(code, reply));
            } else if (code == QLatin1String("roomDrawClear")) {
                if (id == 0)
                    ++bots.clears;
            } else if (code == QLatin1String("roomInfoUsers")) {
                usersSeen = message.request->value("users").toInt();
            } else if (code == QLatin1String("roomDrawData")) {
                const double now = clockNow();
                const qint64 index = message.request->value("index").toInteger();
                if (index != lastIndex + 1)
                    ++bots.reordered;
                lastIndex = index;
                const auto found = bots._sent.find(*message.data);
                if (found == bots._sent.end())
                    return;
                if (found->sequence != lastFrom[found->sender] + 1)
                    ++bots.reordered;
                lastFrom[found->sender] = found->sequence;
                if (++found->receivers == COUNT) {
                    ++bots._complete;
                    bots.latenciesMs.push_back(now - found->at);
                }
            }
        }

        Bots& bots;
        const int id;
        QTcpSocket socket;
        vorel::RoomLineReader reader;
        int usersSeen = 0;
        qint64 lastIndex = 0;
        std::vector<int> lastFrom;
    };

    template <class Condition> void pumpUntil(Condition done, double deadline) {
        while (!done() && clockNow() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    quint16 _port;
    QString _roomName;
    int _padding = 0;
    std::vector<std::unique_ptr<Member>> _members;
    QHash<QString, Sent> _sent;
    qsizetype _complete = 0;
};

// round_ends:1 writes to a database file and pads every stroke to about 4 kB, so that the round
// reaches its 8 MiB bound and is recorded every 2 s or so while the members draw on.
void relayFiftyMembers(benchmark::State& state) {
    const bool roundEnds = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        vorel::service::ServiceOptions options;
        // Every member comes from loopback.
        options.limits.maxConnectionsPerAddress = Bots::COUNT;
        if (roundEnds) {
            options.databasePath = folder.filePath(QStringLiteral("bench.db"));
            options.limits.maxRoundLogBytes = qint64(8) << 20;
        }
        vorel::service::DrawingService service(options);
        const auto room = service.database().createRoom({"1", "Bench", {}, {}, 190, 1});
        service.start();

        Bots bots(service.roomPort(), room.id + "_" + room.roomKey, roundEnds ? 4000 : 0);
        QEventLoop serving;
        QThread* members = QThread::create([&] { bots.run(); });
        QObject::connect(members, &QThread::finished, &serving, &QEventLoop::quit, Qt::QueuedConnection);
        members->start();
        serving.exec();
        members->wait();
        delete members;

        bots.finish();
        if (bots.failure) {
            state.SkipWithError(bots.failure);
            return;
        }
        std::sort(bots.latenciesMs.begin(), bots.latenciesMs.end());
        const auto percentile = [&](double p) {
            return bots.latenciesMs.empty()
                       ? 0.0
                       : bots.latenciesMs[size_t(p * double(bots.latenciesMs.size() - 1))];
        };
        state.counters["strokes"] = double(Bots::COUNT * Bots::STROKES_PER_SECOND * relaySeconds);
        state.counters["p50_ms"] = percentile(0.5);
        state.counters["p99_ms"] = percentile(0.99);
        state.counters["max_ms"] = bots.latenciesMs.empty() ? 0.0 : bots.latenciesMs.back();
        state.counters["lost"] = double(bots.lost);
        state.counters["reordered"] = double(bots.reordered);
        state.counters["round_ends"] = double(bots.clears);
        if (bots.lost || bots.reordered)
            state.SkipWithError("strokes were lost or reordered");
    }
}
BENCHMARK(relayFiftyMembers)
    ->ArgName("round_ends")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Our own flag first; Google Benchmark refuses flags it does not know.
    std::vector<char*> rest;
    const char* packLines = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--relay_seconds=", 16) == 0)
            relaySeconds = std::max(1, std::atoi(argv[i] + 16));
        else if (std::strncmp(argv[i], "--pack_lines=", 13) == 0)
            packLines = argv[i] + 13;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    QCoreApplication app(restCount, rest.data());
    vorel::platform::QtScheduler scheduler;
    vorel::platform::Scheduler::setCurrent(&scheduler);
    benchmark::Initialize(&restCount, rest.data());
    if (packLines)
        benchmark::RegisterBenchmark("writeKm2PackLines", writeKm2PackLines,
                                     QString::fromLocal8Bit(packLines))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vorel::platform::Scheduler::setCurrent(nullptr);
    return 0;
}
