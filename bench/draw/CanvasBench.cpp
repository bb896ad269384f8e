// SPDX-License-Identifier: MIT
// The canvas under a busy room's load: 10,000 pencil strokes of 50 points (width 1 to 8, opaque
// and translucent colours), 500 lasso fills and 500 brush strokes on a 1920 x 1080 view that shows
// the whole paper.
#include "bench/support/BenchStrokes.h"
#include "draw/Canvas.h"
#include "draw/tools/Brush.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Pencil.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "platform/time/VirtualScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineF>
#include <QRandomGenerator>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

using namespace vorel;

constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;

struct Scene {
    platform::VirtualScheduler scheduler;
    platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
    std::shared_ptr<platform::Stage> stage = std::make_shared<platform::Stage>(VIEW_WIDTH, VIEW_HEIGHT);
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();
    std::vector<std::shared_ptr<platform::Shape>> objects;

    explicit Scene(bool filled = true) {
        stage->addChild(canvas);
        canvas->canvasWidth = 1920;
        canvas->canvasHeight = 1080;
        canvas->setGrid(0, 0, VIEW_WIDTH, VIEW_HEIGHT);
        canvas->update();
        if (filled)
            for (const QString& record : bench::busyRoomRecords())
                objects.push_back(canvas->input(record));
    }
    ~Scene() { platform::Scheduler::setCurrent(previous); }
};

void IncrementalPencilInput(benchmark::State& state) {
    QRandomGenerator random(1);
    std::vector<QString> records;
    for (int i = 0; i < 2000; ++i)
        records.push_back(bench::wanderingPencilRecord(random));
    auto scene = std::make_unique<Scene>(false);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene->canvas->input(records[next]));
        if (++next == records.size()) {
            next = 0;
            state.PauseTiming();
            scene->canvas->clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Decoding, building the object and painting it into the layer image, on the calling thread.
BENCHMARK(IncrementalPencilInput)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Hiding one of the newest strokes and bringing the layer image up to date.
void UndoNewestStroke(benchmark::State& state) {
    Scene scene;
    std::size_t back = 1;
    for (auto _ : state) {
        const auto& object = scene.objects[scene.objects.size() - back];
        object->setVisible(false);
        scene.canvas->rendering();
        state.PauseTiming();
        object->setVisible(true);
        scene.canvas->rendering();
        back = back % 20 + 1;
        state.ResumeTiming();
    }
}
BENCHMARK(UndoNewestStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both layers after a finished zoom, on every core.
void FullRerender(benchmark::State& state) {
    Scene scene;
    double zoom = 1;
    for (auto _ : state) {
        zoom = zoom == 1 ? 0.999 : 1;
        scene.canvas->renderMatrix = QTransform::fromScale(zoom, zoom);
        scene.canvas->renderingBitmap();
    }
}
BENCHMARK(FullRerender)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture painted on one core.
void FullRerenderOneCore(benchmark::State& state) {
    Scene scene;
    QImage image(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    platform::RenderOptions options;
    options.smoothing = false;
    for (auto _ : state)
        for (const auto& layer : scene.canvas->vectorLayers()) {
            image.fill(Qt::transparent);
            platform::Renderer::renderBanded(*layer, image, options, 1);
        }
}
BENCHMARK(FullRerenderOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

// Entering vector mode on a mobile device: the snapshot of the whole picture.
void VectorPreviewEnter(benchmark::State& state) {
    Canvas::mobileRendering = true;
    Scene scene;
    for (auto _ : state) {
        scene.canvas->renderMatrix *= QTransform::fromTranslate(3, 0);
        scene.canvas->setIsVector(true);
        state.PauseTiming();
        scene.canvas->setIsVector(false);
        scene.scheduler.advanceFrames(6);
        state.ResumeTiming();
    }
    Canvas::mobileRendering = false;
}
BENCHMARK(VectorPreviewEnter)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the moving snapshot: the whole canvas element painted at a new view.
void VectorPreviewFrame(benchmark::State& state) {
    Canvas::mobileRendering = true;
    Scene scene;
    scene.canvas->setIsVector(true);
    QImage frame(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    double step = 0;
    for (auto _ : state) {
        step += 1;
        scene.canvas->renderMatrix = QTransform::fromTranslate(step, step / 2);
        scene.canvas->rendering();
        frame.fill(Qt::black);
        platform::Renderer::render(*scene.stage, frame);
    }
    Canvas::mobileRendering = false;
}
BENCHMARK(VectorPreviewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Single records no person draws, as a hostile client might send them: scattered points all over
// the paper, each record painted onto an empty canvas.
QString hostileRecord(int tool) {
    QRandomGenerator random(7);
    const auto anywhere = [&] { return QPointF(random.bounded(1920.0), random.bounded(1080.0)); };
    QString points;
    switch (tool) {
    case 0:
        for (int i = 0; i < 131'000; ++i)
            points += Pencil::encodePoint(anywhere());
        return QStringLiteral("000") + Pencil::encodeBody(0x80FF4000, 4, points);
    case 1:
        for (int i = 0; i < 100'000; ++i)
            points += Fill::encodePoint(anywhere());
        return QStringLiteral("010") + Fill::encodeBody(0xFF2060C0, points);
    default: {
        double length = 0;
        QPointF previous = anywhere();
        points += Brush::encodePoint(previous, 1);
        for (int i = 1; i < 87'000; ++i) {
            const QPointF next = anywhere();
            length += QLineF(previous, next).length();
            points += Brush::encodePoint(next, 0.3 + random.bounded(0.7));
            previous = next;
        }
        return QStringLiteral("040") + Brush::encodeBody(0xC0208040, length, 8, points);
    }
    }
}

// How long input takes to return: the record is decoded here and painted on a worker.
void HostileRecordInput(benchmark::State& state) {
    const QString record = hostileRecord(static_cast<int>(state.range(0)));
    Scene scene(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.canvas->input(record));
        state.PauseTiming();
        scene.canvas->clear();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(HostileRecordInput)
    ->ArgName("pencil_fill_brush")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// How long until the record's picture shows in its layer.
void HostileRecordPainted(benchmark::State& state) {
    const QString record = hostileRecord(static_cast<int>(state.range(0)));
    Scene scene(false);
    for (auto _ : state) {
        scene.canvas->input(record);
        while (scene.canvas->isPainting(0)) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        scene.canvas->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(HostileRecordPainted)
    ->ArgName("pencil_fill_brush")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0.0;
}

// Resident memory with the whole scene drawn, in MB.
void SceneMemory(benchmark::State& state) {
    for (auto _ : state) {
        Scene scene;
        state.counters["resident_MB"] = residentMegabytes();
    }
}
BENCHMARK(SceneMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bytes the heap has handed out and not taken back.
double heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// What the canvas keeps per record: the busy room's mix fed in pieces (the texts are a room
// client's, not the canvas's, and are let go after input); the heap in use before and after, and
// the resident memory of the whole program at the end. With named, each drawn object is named by
// its stroke index, as the room client names every one it draws.
void RecordMemory(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const bool named = state.range(1) != 0;
    for (auto _ : state) {
        Scene scene(false);
        std::vector<std::shared_ptr<platform::Shape>> objects;
        objects.reserve(static_cast<std::size_t>(count));
        const double before = heapBytesInUse();
        constexpr int PIECE = 1100;
        for (int done = 0; done < count; done += PIECE)
            for (const QString& record : bench::busyRoomRecords(std::min(PIECE, count - done))) {
                auto object = scene.canvas->input(record);
                if (named)
                    object->setName(QString::number(objects.size()));
                objects.push_back(std::move(object));
            }
        state.counters["bytes_per_record"] = (heapBytesInUse() - before) / count;
        state.counters["resident_MB"] = residentMegabytes();
    }
}
BENCHMARK(RecordMemory)
    ->ArgNames({"records", "named"})
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
