// SPDX-License-Identifier: MIT
#include "service/DemoSeed.h"

#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/codec/PngEncoder.h"
#include "room/Km2File.h"

#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vorel::service {

namespace {

// Fills a database with two plain rooms and one recorded room that has a log to replay.
// demoStrokes lays out five strokes on a 1920 by 1080 canvas; seed turns each into a signed draw
// message for the log, while thumbnailOf paints the same strokes, so the pictures match the
// recording. Rooms that already exist are left alone, so seeding may run repeatedly.
struct DemoStroke {
    quint32 color;
    double width;
    std::vector<QPointF> points;
};

std::vector<DemoStroke> demoStrokes() {
    std::vector<DemoStroke> strokes;
    // A spiral, a wave and a frame: enough to see a replay progress stroke by stroke.
    std::vector<QPointF> spiral;
    for (int i = 0; i <= 240; ++i) {
        // 48 steps make one turn, so i = 240 ends after five turns at radius 384, at the point
        // (1344, 540).
        const double angle = i * std::numbers::pi / 24;
        spiral.emplace_back(960 + std::cos(angle) * i * 1.6, 540 + std::sin(angle) * i * 1.6);
    }
    strokes.push_back({0xFF1E64C8, 6, spiral});
    for (int row = 0; row < 3; ++row) {
        std::vector<QPointF> wave;
        for (int x = 100; x <= 1820; x += 20)
            wave.emplace_back(x, 150 + row * 40 + std::sin(x / 80.0) * 30);
        // Rows lie 40 apart but swing 30 either way, so the bands of neighbouring waves overlap;
        // widths are 4, 6.5 and 9.
        strokes.push_back({0xC0E03C28 - quint32(row) * 0x00102000, 4 + row * 2.5, wave});
    }
    strokes.push_back({0xFF000000, 3, {{60, 60}, {1860, 60}, {1860, 1020}, {60, 1020}, {60, 60}}});
    return strokes;
}

QByteArray thumbnailOf(const std::vector<DemoStroke>& strokes) {
    QImage image(533, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps canvas coordinates to the small image, pen widths included: a stroke 6 wide comes out
    // about 1.7 pixels wide.
    painter.scale(533.0 / 1920, 300.0 / 1080);
    for (const DemoStroke& stroke : strokes) {
        QPainterPath path(stroke.points.front());
        for (const QPointF& point : stroke.points)
            path.lineTo(point);
        painter.setPen(
            QPen(QColor::fromRgba(stroke.color), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.end();
    return platform::PngEncoder::encode(image);
}

} // namespace

QString DemoSeed::pencilRecord(quint32 color, double width, const std::vector<QPointF>& points) {
    constexpr double MAGNIFICATION = 1000;
    QString body;
    body.reserve(qsizetype(points.size()) * 8);
    // Coordinates are passed in thousandths, so x 960 becomes 960000.
    for (const QPointF& point : points)
        body += XBase::encode(point.x() * MAGNIFICATION, 4) + XBase::encode(point.y() * MAGNIFICATION, 4);
    // Layer 0, tool 0 (pencil), blend 0 (normal).
    return QStringLiteral("000") +
           DataPackage::encode({XBase::encode(color), XBase::encode(width * 10)}, body);
}

void DemoSeed::seed(ServiceDatabase& database, const QString& keyword, const QString& kickPassword) {
    if (!database.room(OPEN_ROOM))
        database.createRoom({OPEN_ROOM, QStringLiteral("Open room"), {}, kickPassword, 30, 1});
    if (!database.room(KEYWORD_ROOM))
        database.createRoom({KEYWORD_ROOM, QStringLiteral("Keyword room"), keyword, kickPassword, 30, 1});
    // An existing recorded room also stands for its log and thumbnails, so a second run adds no
    // duplicate log.
    if (database.room(RECORDED_ROOM))
        return;
    database.createRoom({RECORDED_ROOM, QStringLiteral("Recorded room"), {}, kickPassword, 60, 1});

    const std::vector<DemoStroke> strokes = demoStrokes();
    Km2Log log;
    int index = 1;
    for (const DemoStroke& stroke : strokes) {
        VorelData message = VorelData::create(
            QStringLiteral("roomDrawData"),
            QJsonObject{{"index", index++}, {"sid", "demo"}, {"userScreenName", "demo"}, {"uid", "demo"}},
            pencilRecord(stroke.color, stroke.width, stroke.points));
        // Signed last, because the hash covers code, data and request.
        message.updateSign();
        log.drawLog.push_back(std::move(message));
    }
    // The log has to be added first, because addLog returns the number its thumbnail is filed
    // under.
    const int number = database.addLog(RECORDED_ROOM, encodeKm2(log), static_cast<int>(log.drawLog.size()));
    const QByteArray thumbnail = thumbnailOf(strokes);
    database.setLogThumbnail(RECORDED_ROOM, number, thumbnail);
    database.setRoomThumbnail(RECORDED_ROOM, thumbnail);
}

} // namespace vorel::service
