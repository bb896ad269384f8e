// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"
#include "platform/codec/PngEncoder.h"
#include "platform/codec/Zlib.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <random>
#include <vector>

using namespace vorel::platform;

namespace {

// A drawing log object as a busy room leaves it: 10,000 strokes with their signs and requests.
Amf3Value drawingLog() {
    // The fixed seed gives each call the same log, so the benchmarks below all measure the same
    // data.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> printable(0x21, 0x7e);
    QJsonArray log;
    for (int i = 0; i < 10000; ++i) {
        QString body = QStringLiteral("000205S#&mE01k0bze0m,");
        // Between 80 and 279 random characters follow the fixed prefix.
        const int length = 80 + static_cast<int>(random() % 200);
        for (int c = 0; c < length; ++c) {
            const char digit = static_cast<char>(printable(random));
            // A full stop is swapped for a comma, so no body contains one.
            body.append(QLatin1Char(digit == '.' ? ',' : digit));
        }
        QString sign;
        for (int c = 0; c < 32; ++c)
            sign.append(QLatin1Char("0123456789abcdef"[random() % 16]));
        // The signs and bodies differ from stroke to stroke, while the keys, code, sid and roundId
        // repeat and uid takes only seven values. AMF3 can write a repeated string as a short
        // reference, so this mix decides how much the encoder's string lookup matters.
        log.append(QJsonObject{{"sign", sign},
                               {"code", "roomDrawData"},
                               {"data", body},
                               {"request", QJsonObject{{"index", i},
                                                       {"sid", "d41d8cd98f00b204e9800998ecf8427e"},
                                                       {"uid", QString::number(i % 7)},
                                                       {"roundId", "round-3"}}}});
    }
    return Amf3Value::fromJson(QJsonObject{{"canvasWidth", 1920}, {"canvasHeight", 1080}, {"drawLog", log}});
}

void BM_Amf3EncodeDrawingLog(benchmark::State& state) {
    // Built before the loop, so only the encoding is timed.
    const Amf3Value log = drawingLog();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = Amf3Encoder::encode(log);
        bytes = encoded.size();
        // Keeps the compiler from dropping a result that nobody reads.
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The part of a log written on several threads that stays on one: fragments of 1024 messages,
// encoded apart beforehand, settled in order into one encoder.
void BM_Amf3WriteFragments(benchmark::State& state) {
    constexpr qsizetype MESSAGES_PER_FRAGMENT = 1024;
    const Amf3Value log = drawingLog();
    const QJsonArray messages = log.member(u"drawLog").toJson().toArray();
    std::vector<Amf3Fragment> fragments;
    // 10,000 messages make ten fragments: nine of 1024 and a last one of 784, which the min()
    // below cuts short.
    for (qsizetype first = 0; first < messages.size(); first += MESSAGES_PER_FRAGMENT) {
        // AMF3 reference numbers depend on everything written earlier in the stream. A fragment
        // encoded alone cannot know them, so they are left open until writeFragment adds it in
        // order.
        Amf3Encoder apart(Amf3Encoder::References::Deferred);
        for (qsizetype i = first; i < std::min(messages.size(), first + MESSAGES_PER_FRAGMENT); ++i)
            apart.writeJson(messages[i]);
        fragments.push_back(apart.takeFragment());
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        // A new encoder for each pass; a reused one would carry over the bytes and references of
        // the pass before.
        Amf3Encoder settling;
        for (const Amf3Fragment& fragment : fragments)
            settling.writeFragment(fragment);
        // Counts the messages alone, without the object and array around them, so the rate is
        // based on fewer bytes than in the whole-log benchmark.
        bytes = settling.bytes().size();
        benchmark::DoNotOptimize(settling.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Amf3DecodeDrawingLog(benchmark::State& state) {
    const QByteArray encoded = Amf3Encoder::encode(drawingLog());
    for (auto _ : state) {
        const Amf3Value decoded = Amf3Decoder::decode(encoded);
        benchmark::DoNotOptimize(&decoded);
    }
    state.SetBytesProcessed(state.iterations() * encoded.size());
}

void BM_DeflateDrawingLog(benchmark::State& state) {
    const QByteArray encoded = Amf3Encoder::encode(drawingLog());
    for (auto _ : state)
        benchmark::DoNotOptimize(deflate(encoded).data());
    // The rate is per uncompressed byte, as in the inflate benchmark, so the two can be compared
    // directly.
    state.SetBytesProcessed(state.iterations() * encoded.size());
}

void BM_InflateDrawingLog(benchmark::State& state) {
    const QByteArray encoded = Amf3Encoder::encode(drawingLog());
    // Compressed once outside the loop; the timed call is also given the uncompressed size.
    const QByteArray compressed = deflate(encoded);
    for (auto _ : state)
        benchmark::DoNotOptimize(inflate(compressed, encoded.size()).data());
    state.SetBytesProcessed(state.iterations() * encoded.size());
}

void BM_PngEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is painted
    // over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 random(5);
    // 300 opaque round-capped lines, 2 to 21 pixels wide, leave a mix of flat areas and
    // antialiased edges to compress.
    for (int i = 0; i < 300; ++i) {
        painter.setPen(
            QPen(QColor::fromRgb(random() | 0xff000000u), 2 + random() % 20, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(random() % width, random() % height),
                         QPointF(random() % width, random() % height));
    }
    // Painting must be finished before the encoder reads the image.
    painter.end();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = PngEncoder::encode(image);
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    // Reported beside the time, so a speed-up paid for with larger files is visible.
    state.counters["png_bytes"] = static_cast<double>(size);
}

} // namespace

BENCHMARK(BM_Amf3EncodeDrawingLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amf3WriteFragments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amf3DecodeDrawingLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateDrawingLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDrawingLog)->Unit(benchmark::kMillisecond);
// The arguments are width and height. The large picture has about 13 times the pixels of the small
// one, 2,073,600 against 159,900, which shows how the cost grows with size.
BENCHMARK(BM_PngEncode)->Args({1920, 1080})->Args({533, 300})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
