// SPDX-License-Identifier: MIT
// The service under load: writing and reading a long drawing log, and a room of 50 members who
// each draw 10 strokes a second, every stroke relayed to all of them. The relay run lasts
// --relay_seconds (5 by default; 30 for the figure in bench/README.md). --pack_lines=FILE adds
// writeKm2PackLines: the library's write of the very messages `vorel-tool km2 pack` packs from
// FILE (bench/service/pack_versus_write.py runs both side by side).
#include "bench/service/RoomBots.h"
#include "platform/codec/ParallelDeflater.h"
#include "platform/codec/Zlib.h"
#include "room/Km2File.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

using vorel::Km2Log;
using vorel::VorelData;
using vorel::service::DemoSeed;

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

// round_ends:1 writes to a database file and pads every stroke to about 4 kB, so that the round
// reaches its 8 MiB bound and is recorded every 2 s or so while the members draw on.
void relayFiftyMembers(benchmark::State& state) {
    constexpr int MEMBERS = 50;
    const bool roundEnds = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        vorel::service::ServiceOptions options;
        // Every member comes from loopback.
        options.limits.maxConnectionsPerAddress = MEMBERS;
        if (roundEnds) {
            options.databasePath = folder.filePath(QStringLiteral("bench.db"));
            options.limits.maxRoundLogBytes = qint64(8) << 20;
        }
        vorel::service::DrawingService service(options);
        const auto room = service.database().createRoom({"1", "Bench", {}, {}, 190, 1});
        service.start();

        const QString roomName = room.id + "_" + room.roomKey;
        vorel::bench::BotRoom members{
            roomName, std::vector<vorel::bench::MemberPlace>(MEMBERS, {service.roomPort(), QHostAddress()})};
        std::vector<std::vector<vorel::bench::BotRoom>> groups{{std::move(members)}};
        vorel::bench::RelayThreads relay(std::move(groups), {10, relaySeconds, roundEnds ? 4000 : 0, true});
        vorel::bench::reportRelay(state, relay.wait());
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
    if (const char* seconds = vorel::bench::takeFlag(argc, argv, "relay_seconds"))
        relaySeconds = std::max(1, std::atoi(seconds));
    if (const char* packLines = vorel::bench::takeFlag(argc, argv, "pack_lines"))
        benchmark::RegisterBenchmark("writeKm2PackLines", writeKm2PackLines,
                                     QString::fromLocal8Bit(packLines))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return vorel::bench::runBenchmarks(argc, argv);
}
