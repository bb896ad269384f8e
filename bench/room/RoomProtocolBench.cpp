// SPDX-License-Identifier: MIT
// Receiving strokes: cutting the server's stream into lines, parsing each line's JSON and checking
// its sign, for lines of the size a relayed pencil stroke has.
#include "room/RoomLineReader.h"

#include <benchmark/benchmark.h>

namespace {

// Times both directions of the room protocol for drawing messages: RoomLineReader taking in a
// prepared stream of signed lines, and VorelData signing and framing one message. The stream is
// built before the timed loop; each line gets its own index and data, then its sign, then CR LF.
// The data grows with the digits of i, so line_bytes is an average.
QByteArray strokeLines(int count) {
    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        vorel::VorelData message = vorel::VorelData::create(
            "roomDrawData",
            QJsonObject{{"index", 1000 + i},
                        {"sid", "3f2a9c0d5e6b7a8f9e0d1c2b3a4f5e6d"},
                        {"userScreenName", "ゆき"},
                        {"roundId", "r42"}},
            QStringLiteral("010205S#&mE01k0bze0m,u0bzf0m,v0bzg0m,w0bzh0m,x%1").arg(i));
        message.updateSign();
        stream += message.toJsonText() + "\r\n";
    }
    return stream;
}

void receiveStrokeLines(benchmark::State& state) {
    constexpr int LINES = 1000;
    const QByteArray stream = strokeLines(LINES);
    const qsizetype readSize = state.range(0);
    vorel::RoomLineReader reader;
    std::int64_t accepted = 0;
    reader.onMessage = [&](const vorel::VorelData&) { ++accepted; };
    for (auto _ : state) {
        // Reads are cut by size without regard to line ends, so the reader has to keep an
        // unfinished line until the next append(). The last read may be shorter, and as the stream
        // ends with CR LF, no part of a line is left for the next iteration.
        for (qsizetype at = 0; at < stream.size(); at += readSize)
            reader.append(QByteArrayView(stream).sliced(at, std::min(readSize, stream.size() - at)));
    }
    if (accepted != LINES * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a line was not accepted");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * LINES);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * stream.size());
    state.counters["line_bytes"] = static_cast<double>(stream.size()) / LINES;
}
BENCHMARK(receiveStrokeLines)->Arg(1460)->Arg(64 * 1024);

void signAndFrameStroke(benchmark::State& state) {
    vorel::VorelData message =
        vorel::VorelData::create("roomDrawData", QJsonObject{{"roundId", "r42"}},
                                 QStringLiteral("010205S#&mE01k0bze0m,u0bzf0m,v0bzg0m,w"));
    for (auto _ : state) {
        // Signing is inside the loop so that its cost counts along with frame()'s.
        message.updateSign();
        benchmark::DoNotOptimize(message.frame());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(signAndFrameStroke);

} // namespace

BENCHMARK_MAIN();
