// SPDX-License-Identifier: MIT
// A room client receiving other members' strokes: the lines arrive as the server writes them and go
// through the client's own path (line reader, sign check, dispatcher, muted and withdrawn checks,
// the canvas painting the record into its layer, the drawing log). The client never connects; the
// lines are handed to a reader wired to the client's dispatcher exactly as its connection's is.
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/display/Stage.h"
#include "platform/store/Store.h"
#include "platform/time/VirtualScheduler.h"
#include "room/JVorel2.h"
#include "room/RoomLineReader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vorel;

constexpr int STROKES_PER_SECOND = 1000;
constexpr int FRAMES_PER_SECOND = 60;
// Ten seconds of strokes, measured frame by frame.
constexpr int MEASURED_FRAMES = 10 * FRAMES_PER_SECOND;
// Lines prepared in advance; the per-line benchmark clears the room (a new round) when it has
// sent them all and starts over.
constexpr int PREPARED_LINES = 20'000;

// A piece of a pencil stroke as members relay them: 8 to 40 points of a wandering line (opaque
// strokes go out in pieces while they are drawn), width 1 to 8, three in four opaque.
QString pencilRecord(QRandomGenerator& random) {
    double x = random.bounded(1800.0) + 60, y = random.bounded(960.0) + 60;
    double heading = random.bounded(6.283);
    QString points;
    const int count = 8 + random.bounded(33);
    for (int i = 0; i < count; ++i) {
        heading += random.bounded(0.6) - 0.3;
        x = std::clamp(x + 5 * std::cos(heading), 0.0, 1919.0);
        y = std::clamp(y + 5 * std::sin(heading), 0.0, 1079.0);
        points += XBase::encode(x * 1000, 4) + XBase::encode(y * 1000, 4);
    }
    const quint32 alpha = random.bounded(4) == 0 ? 0x60 : 0xFF;
    const quint32 colour = (alpha << 24) | (random.generate() & 0xFFFFFF);
    return QStringLiteral("000") +
           DataPackage::encode({XBase::encode(colour), XBase::encode((1 + random.bounded(8)) * 10)}, points);
}

// The line the server writes: the signed message's JSON text and CR LF.
QByteArray line(VorelData message) {
    message.updateSign();
    return message.toJsonText() + "\r\n";
}

// The client on a 1920 x 1080 stage at 100 %, on virtual time, with the lines of the strokes
// five other members draw.
struct ReceivingClient {
    QTemporaryDir stores;
    platform::VirtualScheduler scheduler;
    platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
    std::shared_ptr<platform::Stage> stage =
        std::make_shared<platform::Stage>(JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
    std::shared_ptr<JVorel2> client;
    RoomLineReader reader;
    std::vector<QByteArray> lines;
    QByteArray clearLine = line(VorelData::create(JVorel2::CODE_ROOM_DRAW_CLEAR));
    std::size_t next = 0;
    qint64 handled = 0;

    explicit ReceivingClient(bool showCursor) {
        platform::Store::setStoreDirectory(stores.path());
        client = std::make_shared<JVorel2>(QStringLiteral("7"), QStringLiteral("k"), 30, std::nullopt);
        client->showCursor = showCursor;
        stage->addChild(client);
        client->setGrid(0, 0, JVorel2::ROOM_CANVAS_WIDTH, JVorel2::ROOM_CANVAS_HEIGHT);
        client->update();
        reader.onMessage = [this](const VorelData& message) {
            client->incomingVorelData(message);
            ++handled;
        };
        QRandomGenerator random(42);
        lines.reserve(PREPARED_LINES);
        for (int index = 1; index <= PREPARED_LINES; ++index) {
            const int member = index % 5;
            lines.push_back(line(VorelData::create(
                JVorel2::CODE_ROOM_DRAW_DATA,
                QJsonObject{{"index", index},
                            {"sid", QStringLiteral("3f2a9c0d5e6b7a8f9e0d1c2b3a4f5e6%1").arg(member)},
                            {"userScreenName", QStringLiteral("ゆき%1").arg(member)},
                            {"uid", QStringLiteral("u%1").arg(member)},
                            {"roundId", "r42"}},
                pencilRecord(random))));
        }
    }
    ~ReceivingClient() {
        client->dispose();
        stage->removeChildren();
        platform::Scheduler::setCurrent(previous);
    }

    // False when every prepared line has been sent.
    bool receiveNext() {
        if (next == lines.size())
            return false;
        reader.append(lines[next++]);
        return true;
    }
    void startOver() {
        reader.append(clearLine);
        scheduler.advance(200);
        next = 0;
    }
};

// The cost of one line in a room that keeps filling up (a new round every 20,000 strokes).
void ReceiveOneStrokeLine(benchmark::State& state) {
    ReceivingClient receiving(state.range(0) != 0);
    for (auto _ : state) {
        if (!receiving.receiveNext()) {
            state.PauseTiming();
            receiving.startOver();
            state.ResumeTiming();
            receiving.receiveNext();
        }
    }
    if (receiving.handled < state.iterations())
        state.SkipWithError("a line was not handled");
    state.SetItemsProcessed(state.iterations());
    qsizetype bytes = 0;
    for (const QByteArray& line : receiving.lines)
        bytes += line.size();
    state.counters["line_bytes"] = double(bytes) / double(receiving.lines.size());
}
BENCHMARK(ReceiveOneStrokeLine)
    ->ArgName("name_labels")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One frame of a client receiving 1,000 strokes a second: the 16 or 17 lines that arrive in the
// frame, then the frame tick (the deferred work of the canvas). Each repetition is one frame of
// ten seconds of strokes on one client, so mean and max are over 600 consecutive frames.
void ThousandStrokesPerSecondFrame(benchmark::State& state) {
    static std::unique_ptr<ReceivingClient> receiving;
    static int frame = 0;
    if (!receiving || frame == MEASURED_FRAMES) {
        receiving = std::make_unique<ReceivingClient>(false);
        frame = 0;
    }
    const int lines =
        (frame + 1) * STROKES_PER_SECOND / FRAMES_PER_SECOND - frame * STROKES_PER_SECOND / FRAMES_PER_SECOND;
    const qint64 before = receiving->handled;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            receiving->receiveNext();
        receiving->scheduler.advanceFrame();
    }
    ++frame;
    if (receiving->handled - before != lines * state.iterations())
        state.SkipWithError("a line was not handled");
    state.counters["lines"] = lines;
    if (frame == MEASURED_FRAMES)
        receiving.reset();
}
BENCHMARK(ThousandStrokesPerSecondFrame)
    ->Iterations(1)
    ->Repetitions(MEASURED_FRAMES)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max",
                        [](const std::vector<double>& times) {
                            return *std::max_element(times.begin(), times.end());
                        })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
