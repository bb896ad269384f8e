// SPDX-License-Identifier: MIT
// Arbitrary stroke records as other clients might send them, drawn by a canvas the way a room
// draws them: never a crash, never unbounded memory, whatever the prefix or the body holds.
#include "draw/Canvas.h"
#include "platform/time/VirtualScheduler.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Harness {
    Harness() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_record";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
        vorel::platform::Scheduler::setCurrent(&scheduler);
        canvas = std::make_shared<vorel::Canvas>();
        canvas->canvasWidth = 480;
        canvas->canvasHeight = 270;
        canvas->setGrid(0, 0, 240, 135);
        canvas->update();
        // Low enough that many records are painted on the worker, and the rest join its queue.
        canvas->heavyPaintPixels = 4000;
    }

    std::unique_ptr<QGuiApplication> application;
    vorel::platform::VirtualScheduler scheduler;
    std::shared_ptr<vorel::Canvas> canvas;
    int drawn = 0;
};

} // namespace

// The font library keeps a process-wide cache that it never frees; the zoom label loads it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    const QString record =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        harness.canvas->input(record);
    } catch (const vorel::RecordError&) {
    }
    // Now and then take the worker's pictures; keep the layers small, and run the full and
    // partial re-renders over what was drawn.
    if (++harness.drawn % 16 == 0)
        QCoreApplication::processEvents();
    if (harness.drawn % 64 == 0) {
        const auto& layer = harness.canvas->vectorLayers()[0];
        if (layer->numChildren() > 0)
            layer->getChildAt(layer->numChildren() - 1)->setVisible(false);
        harness.canvas->rendering();
        harness.canvas->clear();
    }
    return 0;
}
