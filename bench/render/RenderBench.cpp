// SPDX-License-Identifier: MIT
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/render/Renderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <thread>

using namespace vorel::platform;

namespace {

// Times Renderer on a 1920 x 1080 picture of 1000 random shapes, through render() and then through
// renderBanded() with a thread count of one and of what the machine reports. Each benchmark builds
// its own tree from the same seed before its timed loop, so the timings compare the same drawing
// and leave out the cost of making it. The loop then clears and redraws one image over and over.
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int SHAPES = 1000;

// A canvas-like tree: wide round-capped strokes, filled polygons, gradient circles, and one shape
// in ten with a blend that needs an isolated group.
std::shared_ptr<Sprite> mixedTree() {
    // The four distributions draw from this one engine, so an added, removed or moved draw changes
    // the shapes after it and makes timings incomparable with earlier ones.
    std::mt19937 random(1543);
    std::uniform_real_distribution<double> x(0, WIDTH), y(0, HEIGHT), unit(0, 1), step(-30, 30);
    auto root = std::make_shared<Sprite>();
    auto paper = root->addChild(std::make_shared<Shape>());
    paper->graphics().beginFill(0xFFFFFF);
    paper->graphics().drawRect(0, 0, WIDTH, HEIGHT);
    paper->graphics().endFill();
    static const BlendMode blends[] = {BlendMode::MULTIPLY, BlendMode::SCREEN, BlendMode::SUBTRACT,
                                       BlendMode::ERASE, BlendMode::LAYER};
    for (int i = 0; i < SHAPES; ++i) {
        auto shape = std::make_shared<Shape>();
        Graphics& g = shape->graphics();
        // Stays below 0xFFFFFF, so the gradient's 0xFFFFFF - colour cannot wrap: 0x102030 gives
        // 0xEFDFCF.
        const unsigned colour = static_cast<unsigned>(unit(random) * 0xFFFFFF);
        switch (i % 3) {
        case 0: {
            // A pen stroke: a wandering line of curves within a few hundred pixels.
            g.lineStyle(1 + unit(random) * 20, colour, 0.3 + unit(random) * 0.7);
            QPointF pen(x(random), y(random));
            g.moveTo(pen.x(), pen.y());
            for (int point = 0; point < 12; ++point) {
                const QPointF control = pen + QPointF(step(random), step(random));
                pen = control + QPointF(step(random), step(random));
                g.curveTo(control.x(), control.y(), pen.x(), pen.y());
            }
            break;
        }
        case 1: {
            g.beginFill(colour, 0.5 + unit(random) * 0.5);
            const double cx = x(random), cy = y(random);
            g.moveTo(cx, cy);
            for (int point = 0; point < 8; ++point)
                g.lineTo(cx + (unit(random) - 0.5) * 300, cy + (unit(random) - 0.5) * 300);
            g.endFill();
            break;
        }
        default: {
            const double cx = x(random), cy = y(random), r = 20 + unit(random) * 120;
            // The box is the circle's bounding square, which centres the gradient on the circle:
            // cx 200 and r 50 give a 100 pixel box whose left edge is at 150.
            g.beginGradientFill(GradientType::RADIAL, {colour, 0xFFFFFF - colour}, {1, 0.2}, {0, 255},
                                Graphics::createGradientBox(2 * r, 2 * r, 0, cx - r, cy - r));
            g.drawCircle(cx, cy, r);
            g.endFill();
            break;
        }
        }
        // Shape 9 takes MULTIPLY, 19 SCREEN, up to 49 LAYER, and 59 starts again at MULTIPLY. Each
        // blend comes 20 times and falls on strokes, polygons and circles alike.
        if (i % 10 == 9)
            shape->setBlendMode(blends[(i / 10) % 5]);
        root->addChild(shape);
    }
    return root;
}

QImage target() {
    QImage image(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void BM_RenderSingleThread(benchmark::State& state) {
    const auto tree = mixedTree();
    QImage image = target();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        Renderer::render(*tree, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderBanded(benchmark::State& state) {
    const auto tree = mixedTree();
    QImage image = target();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        Renderer::renderBanded(*tree, image, {}, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
}
// Wall time is needed here because the default CPU time is the calling thread's alone.
// hardware_concurrency() may give 0 when it cannot tell, hence the floor of 1.
BENCHMARK(BM_RenderBanded)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
