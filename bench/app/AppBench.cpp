// SPDX-License-Identifier: MIT
// The whole application on this machine: start to the splash giving way and to a rendered hub
// page, repaints while nothing changes, and one frame of drawing in a room that holds 10,000
// strokes. Everything runs against the demo service started in-process on loopback.
#include "app/MainAndroid.h"
#include "app/PreloaderAndroid.h"
#include "app/SceneBrowser.h"
#include "app/SceneVorel.h"
#include "bench/support/BenchStrokes.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/Stage.h"
#include "platform/host/QtWebView.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/host/StageWidget.h"
#include "platform/render/Renderer.h"
#include "platform/store/Store.h"
#include "platform/time/QtScheduler.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace vorel;

constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 720;

// Runs the event loop until condition() holds or timeoutMs pass on the scheduler's clock.
bool pumpUntil(const std::function<bool()>& condition, std::int64_t timeoutMs) {
    platform::Scheduler& clock = platform::Scheduler::current();
    const std::int64_t end = clock.now() + timeoutMs;
    while (!condition()) {
        if (clock.now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The application's clock: made when the application would start, after the demo service is up,
// so the figures leave the service's own start out.
platform::QtScheduler* appScheduler = nullptr;

// From the scheduler's start, which stands for the process's start, to the splash giving way
// and then to the hub page loaded and painted; then the window's paints per second while the
// page only sits there. One iteration: the first start of the web engine is what a person waits for.
void StartToHubPage(benchmark::State& state) {
    platform::QtScheduler& scheduler = *appScheduler;
    for (auto _ : state) {
        platform::RecordingHostServices host;
        auto stage = std::make_shared<platform::Stage>(WINDOW_WIDTH, WINDOW_HEIGHT);
        auto window = std::make_unique<platform::StageWidget>(stage);
        window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        SceneBrowser::webViewFactory = [&window] {
            return std::make_shared<platform::QtWebView>(window.get());
        };
        bool shown = false;
        std::shared_ptr<MainAndroid> main;
        stage->addChild(std::make_shared<PreloaderAndroid>([&shown] { return shown; },
                                                           [&main] {
                                                               main = std::make_shared<MainAndroid>(
                                                                   MainAndroid::appScreens());
                                                               return main;
                                                           }));
        window->show();
        shown = true;

        if (!pumpUntil([&] { return main && main->stage(); }, 10000))
            state.SkipWithError("the splash never gave way");
        const double splashMs = double(scheduler.now());
        QWebEnginePage* page = nullptr;
        // Loaded, and the window has painted everything that changed with it (the title).
        const bool loaded = pumpUntil(
            [&] {
                if (!page)
                    if (auto* view = window->findChild<QWebEngineView*>())
                        page = view->page();
                return page && page->title() == QLatin1String("Rooms") && !page->isLoading() &&
                       !stage->isDirty();
            },
            20000);
        if (!loaded)
            state.SkipWithError("the hub page never loaded");
        const double hubMs = double(scheduler.now());
        state.SetIterationTime(hubMs / 1000);

        // Quiet for two seconds: nothing on the screen changes, so nothing should be painted.
        pumpUntil([] { return false; }, 500);
        const int before = window->paintCount();
        pumpUntil([] { return false; }, 2000);
        state.counters["splash_ms"] = splashMs;
        state.counters["hub_page_ms"] = hubMs;
        state.counters["idle_paints_per_s"] = (window->paintCount() - before) / 2.0;

        stage->removeChildren();
        main.reset();
        SceneBrowser::releaseWebView();
        window.reset();
    }
}
BENCHMARK(StartToHubPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A room screen joined to the open demo room whose canvas holds 10,000 strokes of other members.
struct BusyRoom {
    platform::RecordingHostServices host;
    std::shared_ptr<platform::Stage> stage = std::make_shared<platform::Stage>(WINDOW_WIDTH, WINDOW_HEIGHT);
    std::shared_ptr<SceneVorel> room = std::make_shared<SceneVorel>();
    QImage frame{WINDOW_WIDTH, WINDOW_HEIGHT, QImage::Format_ARGB32_Premultiplied};

    BusyRoom() {
        stage->addChild(room);
        room->sceneStart({{"id", "1"}, {"domain", MainAndroid::DOMAIN}, {"home", MainAndroid::HOME}});
        room->setGrid(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
        room->update();
        pumpUntil([&] { return room->jVorel2() && room->jVorel2()->connected(); }, 10000);
        QRandomGenerator random(7);
        for (int index = 1; index <= 10000; ++index) {
            VorelData message = VorelData::create(
                JVorel2::CODE_ROOM_DRAW_DATA,
                QJsonObject{
                    {"index", index}, {"sid", "other"}, {"userScreenName", "other"}, {"uid", "other"}},
                bench::wanderingPencilRecord(random));
            room->jVorel2()->incomingVorelData(message);
        }
        // Settles the deferred re-render of the layers before anything is measured.
        pumpUntil([] { return false; }, 500);
        paint();
    }
    ~BusyRoom() {
        room->sceneExit();
        stage->removeChildren();
    }
    void paint() {
        frame.fill(Qt::white);
        platform::Renderer::render(*stage, frame);
    }
};

// One frame while a finger draws: the pointer moves, the pencil follows, the window is painted.
void DrawingFrameInBusyRoom(benchmark::State& state) {
    BusyRoom busy;
    if (!busy.room->jVorel2() || !busy.room->jVorel2()->connected()) {
        state.SkipWithError("the room never joined");
        return;
    }
    double t = 0;
    const auto at = [&t] { return QPointF(640 + 300 * std::cos(t), 360 + 200 * std::sin(2 * t)); };
    busy.stage->pointerDown(at());
    for (auto _ : state) {
        t += 0.02;
        busy.stage->pointerMove(at());
        QCoreApplication::processEvents();
        busy.paint();
    }
    busy.stage->pointerUp(at());
    // The pencil really drew: its strokes went out as undoable steps of this device.
    state.counters["own_strokes"] = double(busy.room->jVorel2()->undoList.size());
    state.SetItemsProcessed(state.iterations());

    // Then the room sits still for two seconds: how often would the window have to paint?
    pumpUntil([] { return false; }, 1000);
    busy.stage->takeDirty();
    int dirtyFrames = 0;
    pumpUntil(
        [&] {
            dirtyFrames += busy.stage->takeDirty() ? 1 : 0;
            return false;
        },
        2000);
    state.counters["idle_paints_per_s"] = dirtyFrames / 2.0;
}
BENCHMARK(DrawingFrameInBusyRoom)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    platform::QtWebView::prepareEngineEnvironment();
    QApplication application(argc, argv);
    QTemporaryDir stores;
    platform::Store::setStoreDirectory(stores.path());

    platform::QtScheduler serviceScheduler;
    platform::Scheduler::setCurrent(&serviceScheduler);
    service::DrawingService demo{service::ServiceOptions{}};
    service::DemoSeed::seed(demo.database(), QStringLiteral("bench"), {});
    demo.start();
    AppConfig config;
    config.host = QStringLiteral("127.0.0.1:%1").arg(demo.httpPort());
    config.roomPort = demo.roomPort();
    MainAndroid::configure(config);

    platform::QtScheduler scheduler;
    appScheduler = &scheduler;
    platform::Scheduler::setCurrent(&scheduler);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The service goes last, on the clock it started with.
    platform::Scheduler::setCurrent(&serviceScheduler);
    return 0;
}
