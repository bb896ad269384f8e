// SPDX-License-Identifier: MIT
// The busy room's records (bench::busyRoomRecords) painted by the canvas and by Cairo, side by side,
// on a 1920 x 1080 view of the whole paper: the same records, the same geometry (decoded once by
// the canvas's own tools and handed to Cairo as paths), the same picture. Every iteration runs both
// painters in turn, the order swapping each time, so a change of the machine's load falls on both;
// the counters give each side's time per iteration and their ratio.
//
// PicturesAgree writes both pictures, the scene's geometry (JSON, for bench/draw/skia-compare.cjs)
// and its records (records.txt, one a line, for `vorel-tool record draw`) into the system's
// temporary folder, under vorel-paint-compare/.
#include "bench/support/BenchStrokes.h"
#include "draw/Canvas.h"
#include "platform/display/Sprite.h"
#include "platform/render/Renderer.h"
#include "platform/time/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vorel;

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// One painting step in view pixels: a polyline stroke with round caps and joins, or a fill.
struct Shape {
    std::vector<std::vector<QPointF>> subpaths;
    QRgb colour = 0; // unpremultiplied ARGB
    double width = -1;
    bool evenOdd = true;

    bool isStroke() const { return width >= 0; }
};

struct DecodedScene {
    std::vector<QString> records;
    std::vector<Shape> shapes;
};

void addShapes(const platform::Graphics& graphics, std::vector<Shape>& shapes) {
    graphics.visitPaths([&](const QPainterPath& path, const QBrush* brush, const QPen* pen) {
        Shape shape;
        shape.colour = pen ? pen->color().rgba() : brush->color().rgba();
        shape.width = pen ? pen->widthF() : -1;
        shape.evenOdd = path.fillRule() == Qt::OddEvenFill;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element& element = path.elementAt(i);
            if (element.isMoveTo() || shape.subpaths.empty())
                shape.subpaths.emplace_back();
            shape.subpaths.back().push_back(element);
        }
        shapes.push_back(std::move(shape));
    });
}

// The scene's records, and their geometry as the canvas's tools decode it.
const DecodedScene& decodedScene() {
    static const DecodedScene scene = [] {
        platform::VirtualScheduler scheduler;
        platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
        DecodedScene decoded;
        decoded.records = bench::busyRoomRecords();
        const auto canvas = std::make_shared<Canvas>();
        for (const QString& record : decoded.records) {
            platform::Graphics drawing;
            canvas->tools().at(record.mid(1, 1).toUInt())->input(record.mid(3), drawing);
            addShapes(drawing, decoded.shapes);
        }
        platform::Scheduler::setCurrent(previous);
        return decoded;
    }();
    return scene;
}

// A canvas showing the paper at 100 %, without the paper itself, as `record draw` paints it.
struct CanvasView {
    platform::VirtualScheduler scheduler;
    platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();

    CanvasView() {
        canvas->setBackground(false);
        canvas->canvasWidth = WIDTH;
        canvas->canvasHeight = HEIGHT;
        canvas->setGrid(0, 0, WIDTH, HEIGHT);
        canvas->update();
    }
    ~CanvasView() {
        canvas->dispose();
        platform::Scheduler::setCurrent(previous);
    }
    void input(const std::vector<QString>& records) {
        for (const QString& record : records)
            canvas->input(record);
    }
};

void paintWithCairo(cairo_t* cairo, const std::vector<Shape>& shapes) {
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    for (const Shape& shape : shapes) {
        cairo_set_source_rgba(cairo, qRed(shape.colour) / 255.0, qGreen(shape.colour) / 255.0,
                              qBlue(shape.colour) / 255.0, qAlpha(shape.colour) / 255.0);
        for (const auto& subpath : shape.subpaths) {
            cairo_move_to(cairo, subpath.front().x(), subpath.front().y());
            for (std::size_t i = 1; i < subpath.size(); ++i)
                cairo_line_to(cairo, subpath[i].x(), subpath[i].y());
            if (!shape.isStroke())
                cairo_close_path(cairo);
        }
        if (shape.isStroke()) {
            cairo_set_line_width(cairo, shape.width);
            cairo_stroke(cairo);
        } else {
            cairo_set_fill_rule(cairo, shape.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(cairo);
        }
    }
}

// Cairo paints into a QImage's pixels (both premultiplied ARGB32 in native byte order), in as many
// horizontal bands as `threads`, each on a thread of its own.
void cairoPicture(QImage& image, const std::vector<Shape>& shapes, int threads) {
    image.fill(Qt::transparent);
    const auto paintBand = [&](int top, int bottom) {
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(image.scanLine(top), CAIRO_FORMAT_ARGB32, image.width(),
                                                bottom - top, static_cast<int>(image.bytesPerLine()));
        cairo_t* cairo = cairo_create(surface);
        cairo_translate(cairo, 0, -top);
        paintWithCairo(cairo, shapes);
        cairo_destroy(cairo);
        cairo_surface_destroy(surface);
    };
    if (threads <= 1) {
        paintBand(0, image.height());
        return;
    }
    std::vector<std::jthread> bands;
    for (int band = 0; band < threads; ++band)
        bands.emplace_back(paintBand, image.height() * band / threads, image.height() * (band + 1) / threads);
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs ours and theirs in turn every iteration, swapping the order, and reports both and the ratio.
void rotate(benchmark::State& state, const std::function<double()>& ours,
            const std::function<double()>& theirs) {
    double oursTotal = 0, theirsTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (oursFirst) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        oursFirst = !oursFirst;
        oursTotal += a;
        theirsTotal += b;
        state.SetIterationTime((a + b) / 1000);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double records = static_cast<double>(decodedScene().records.size());
    state.counters["ours_ms"] = oursTotal / iterations;
    state.counters["cairo_ms"] = theirsTotal / iterations;
    state.counters["ours_us_per_record"] = oursTotal * 1000 / iterations / records;
    state.counters["cairo_us_per_record"] = theirsTotal * 1000 / iterations / records;
    state.counters["cairo_over_ours"] = theirsTotal / oursTotal;
}

// One core. Ours: the canvas's input path, each record decoded, made a drawn object and painted
// into its layer image on the calling thread. Cairo: only painting the decoded paths.
void InputOneCore(benchmark::State& state) {
    const DecodedScene& scene = decodedScene();
    QImage cairoImage(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    rotate(
        state,
        [&] {
            CanvasView view;
            return millisecondsOf([&] { view.input(scene.records); });
        },
        [&] { return millisecondsOf([&] { cairoPicture(cairoImage, scene.shapes, 1); }); });
}
BENCHMARK(InputOneCore)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// Ours: a full render of the layer holding the decoded records, in bands (what the canvas does
// after the view changed). Cairo: the same bands, one thread each.
void render(benchmark::State& state, int threads) {
    const DecodedScene& scene = decodedScene();
    CanvasView view;
    view.input(scene.records);
    const platform::Sprite& layer = *view.canvas->vectorLayers()[0];
    QImage ours(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    QImage cairoImage(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    platform::RenderOptions options;
    options.smoothing = false;
    rotate(
        state,
        [&] {
            return millisecondsOf([&] {
                ours.fill(Qt::transparent);
                platform::Renderer::renderBanded(layer, ours, options, threads);
            });
        },
        [&] { return millisecondsOf([&] { cairoPicture(cairoImage, scene.shapes, threads); }); });
    state.counters["threads"] = threads;
}

// On every core.
void RenderAllCores(benchmark::State& state) {
    render(state, QThread::idealThreadCount());
}
BENCHMARK(RenderAllCores)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// On one core each: the painting alone, without decoding.
void RenderOneCore(benchmark::State& state) {
    render(state, 1);
}
BENCHMARK(RenderOneCore)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

QJsonArray sceneJson(const std::vector<Shape>& shapes) {
    QJsonArray array;
    for (const Shape& shape : shapes) {
        QJsonArray subpaths;
        for (const auto& subpath : shape.subpaths) {
            QJsonArray coordinates;
            for (const QPointF& point : subpath) {
                coordinates.append(point.x());
                coordinates.append(point.y());
            }
            subpaths.append(coordinates);
        }
        array.append(QJsonObject{{QStringLiteral("colour"), static_cast<qint64>(shape.colour)},
                                 {QStringLiteral("width"), shape.width},
                                 {QStringLiteral("evenOdd"), shape.evenOdd},
                                 {QStringLiteral("subpaths"), subpaths}});
    }
    return array;
}

// How far the canvas's picture of the scene is from Cairo's, per premultiplied channel: the mean
// difference (of 255) and the share of pixels where some channel is more than 32 apart.
void PicturesAgree(benchmark::State& state) {
    const DecodedScene& scene = decodedScene();
    QImage ours;
    QImage theirs(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CanvasView view;
        view.input(scene.records);
        ours = view.canvas->takeScreenShotBitmapData(false, true)->copy(0, 0, WIDTH, HEIGHT);
        cairoPicture(theirs, scene.shapes, 1);
    }
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
        for (int x = 0; x < WIDTH; ++x) {
            const int deltas[] = {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))};
            sum += deltas[0] + deltas[1] + deltas[2] + deltas[3];
            far += *std::max_element(std::begin(deltas), std::end(deltas)) > 32;
        }
    }
    const double pixels = double(WIDTH) * HEIGHT;
    state.counters["mean_channel_delta"] = sum / (4 * pixels);
    state.counters["far_pixels_percent"] = 100.0 * double(far) / pixels;

    const QDir folder(QDir::temp().filePath(QStringLiteral("vorel-paint-compare")));
    folder.mkpath(QStringLiteral("."));
    ours.save(folder.filePath(QStringLiteral("ours.png")));
    theirs.save(folder.filePath(QStringLiteral("cairo.png")));
    QFile json(folder.filePath(QStringLiteral("scene.json")));
    if (json.open(QIODevice::WriteOnly))
        json.write(QJsonDocument(sceneJson(scene.shapes)).toJson(QJsonDocument::Compact));
    // The records themselves, one a line, for `vorel-tool record draw`.
    QFile records(folder.filePath(QStringLiteral("records.txt")));
    if (records.open(QIODevice::WriteOnly))
        for (const QString& record : scene.records)
            records.write(record.toUtf8() + '\n');
}
BENCHMARK(PicturesAgree)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
