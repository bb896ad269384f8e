// SPDX-License-Identifier: MIT
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "draw/tools/Brush.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Pencil.h"
#include "platform/display/PolygonFill.h"
#include "platform/render/ImageCompare.h"
#include "platform/render/Renderer.h"
#include "tests/draw/tools/ToolFixture.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace vorel::test {
namespace {

using platform::Shape;
using platform::Sprite;

QString pencilPoints(const std::vector<QPointF>& points) {
    QString text;
    for (const QPointF& point : points)
        text += Pencil::encodePoint(point);
    return text;
}

QString fillPoints(const std::vector<QPointF>& points) {
    QString text;
    for (const QPointF& point : points)
        text += Fill::encodePoint(point);
    return text;
}

class RecordDecodeTest : public ToolFixture {
protected:
    // Paints a body with the tool of that index, as a received record would be painted.
    std::shared_ptr<Shape> decode(int toolIndex, const QString& body) {
        auto object = std::make_shared<Shape>();
        canvas->tools().at(toolIndex)->input(body, object->graphics());
        return object;
    }
};

TEST_F(RecordDecodeTest, PencilRecordOfTheTwoPointExample) {
    const QString body = Pencil::encodeBody(0xFF000000, 2, pencilPoints({{100.5, 200.25}, {101, 200}}));
    EXPECT_EQ(body, "205S#&mE01k0bze0m,u0bEI0mX,");

    canvas->output(body);
    EXPECT_EQ(canvas->records, QStringList{"000205S#&mE01k0bze0m,u0bEI0mX,"});

    const auto object = decode(0, body);
    EXPECT_EQ(object->graphics().rect(), QRectF(QPointF(100.5, 200), QPointF(101, 200.25)));
}

// Coordinates keep three decimals (pencil) or two (fill), widths one, all cut rather than
// rounded; what the receiver paints is exactly what survives the text.
TEST_F(RecordDecodeTest, PencilAndFillCoordinatesAndWidthsAreTruncated) {
    const struct {
        double size;
        std::vector<QPointF> points;
        double paintedWidth;
        QRectF pencilBox; // without the stroke's thickness
        QRectF fillBox;
    } cases[] = {
        {2,
         {{100.5, 200.25}, {101, 200}},
         2,
         {{100.5, 200}, QPointF(101, 200.25)},
         {{100.5, 200}, QPointF(101, 200.25)}},
        {2.25,
         {{12.34567, 7.0009}, {30.9999, 40.12}},
         2.2,
         {{12.345, 7}, QPointF(30.999, 40.12)},
         // 40.12 times 100 is 4011.999... in binary: the fill stores 40.11.
         {{12.34, 7}, QPointF(30.99, 40.11)}},
        {0.7,
         {{0.0004, 1919.9999}, {5, 5}, {1, 2}},
         0.7,
         {{0, 2}, QPointF(5, 1919.999)},
         {{0, 2}, QPointF(5, 1919.99)}},
        {1.55,
         {{77000.5, 3}, {77000.25, 3.5}},
         1.5,
         {{77000.25, 3}, QPointF(77000.5, 3.5)},
         {{77000.25, 3}, QPointF(77000.5, 3.5)}},
    };
    for (const auto& c : cases) {
        const auto pencil = decode(0, Pencil::encodeBody(0xFF102030, c.size, pencilPoints(c.points)));
        EXPECT_EQ(pencil->graphics().rect(), c.pencilBox) << c.size;
        const QRectF stroked = pencil->graphics().bounds();
        EXPECT_NEAR(stroked.width() - c.pencilBox.width(), c.paintedWidth, 1e-9) << c.size;

        const auto fill = decode(1, Fill::encodeBody(0xFF102030, fillPoints(c.points)));
        EXPECT_EQ(fill->graphics().rect(), c.fillBox) << c.size;
        EXPECT_EQ(fill->graphics().bounds(), c.fillBox) << "a fill has no outline";
    }
}

TEST_F(RecordDecodeTest, PencilPaintsOneStrokeInTheRecordsColour) {
    // A translucent line drawn there and back again: one stroke, so the overlap is not darker.
    const auto object =
        decode(0, Pencil::encodeBody(0x80FF0000, 4, pencilPoints({{10, 10}, {50, 10}, {10, 10}})));
    const QImage image = renderObject(*object, 64, 32);
    const QRgb middle = image.pixel(30, 10);
    EXPECT_NEAR(qAlpha(middle), 128, 1);
    EXPECT_EQ(qRed(middle), 255);
    EXPECT_EQ(qGreen(middle), 0);
    EXPECT_EQ(alphaAt(image, 30, 11), qAlpha(middle)) << "inside the width of 4";
    EXPECT_EQ(alphaAt(image, 30, 14), 0) << "outside the width of 4";
    // Rounded caps reach half the width beyond the last point.
    EXPECT_GT(alphaAt(image, 51, 10), 0);
    EXPECT_EQ(alphaAt(image, 54, 10), 0);

    // The colour header of a fully transparent black is "0", and it paints nothing.
    const QString invisible = Pencil::encodeBody(0x00000000, 4, pencilPoints({{10, 10}, {50, 10}}));
    EXPECT_EQ(DataPackage::decode(invisible).headers.value(0), "0");
    const QImage none = renderObject(*decode(0, invisible), 64, 32);
    EXPECT_EQ(alphaAt(none, 30, 10), 0);
}

// A tap sends a record whose points all coincide; it shows a round dot of the pen's width.
TEST_F(RecordDecodeTest, APencilTapPaintsARoundDotOfThePensWidth) {
    for (const int count : {2, 4}) {
        const std::vector<QPointF> tap(static_cast<std::size_t>(count), QPointF(20, 20));
        const QImage image =
            renderObject(*decode(0, Pencil::encodeBody(0xFF0000FF, 6, pencilPoints(tap))), 48, 48);
        EXPECT_EQ(image.pixel(19, 19), 0xFF0000FF) << count << " points";
        // Pixel centres 1.6 from the point are inside the radius of 3, 4.5 away outside.
        for (const QPoint inside : {QPoint(21, 19), QPoint(18, 19), QPoint(19, 21), QPoint(19, 18)})
            EXPECT_EQ(alphaAt(image, inside.x(), inside.y()), 255) << count << " points";
        for (const QPoint outside : {QPoint(24, 19), QPoint(15, 19), QPoint(19, 24), QPoint(19, 15)})
            EXPECT_EQ(alphaAt(image, outside.x(), outside.y()), 0) << count << " points";
        // Round, not square: the corner pixels (2.5 along both axes) stay empty.
        EXPECT_EQ(alphaAt(image, 22, 22), 0) << count << " points";
        EXPECT_EQ(alphaAt(image, 17, 17), 0) << count << " points";
    }
}

// The width a record carries is painted, however wide; a frame never waits for a huge one, as
// such records are painted off the frame.
TEST_F(RecordDecodeTest, PenWidthsAbove255ArePaintedAsCarried) {
    const auto object =
        decode(0, Pencil::encodeBody(0xFF000000, 300, pencilPoints({{100, 200}, {300, 200}})));
    EXPECT_NEAR(object->graphics().bounds().height(), 300, 1e-9);
    const QImage image = renderObject(*object, 400, 400);
    EXPECT_EQ(alphaAt(image, 200, 200 + 140), 255);
    EXPECT_EQ(alphaAt(image, 200, 200 - 141), 255);
    EXPECT_EQ(alphaAt(image, 200, 200 + 152), 0);
    EXPECT_EQ(alphaAt(image, 200, 200 - 153), 0);
}

TEST_F(RecordDecodeTest, PencilWidthZeroIsAHairlineAtAnyScale) {
    const auto object = decode(0, Pencil::encodeBody(0xFF000000, 0, pencilPoints({{2, 5.625}, {12, 5.625}})));
    object->setScaleX(4);
    object->setScaleY(4);
    auto holder = std::make_shared<Sprite>();
    holder->addChild(object);
    const QImage image = renderObject(*holder, 64, 32);
    // At four times the size the line stays one pixel thick.
    EXPECT_GT(alphaAt(image, 30, 22), 200);
    EXPECT_EQ(alphaAt(image, 30, 20), 0);
    EXPECT_EQ(alphaAt(image, 30, 24), 0);
}

TEST_F(RecordDecodeTest, FillUsesTheEvenOddRule) {
    // A figure eight fills both loops.
    const auto eight =
        decode(1, Fill::encodeBody(0xFF0000FF, fillPoints({{10, 10}, {50, 50}, {50, 10}, {10, 50}})));
    const QImage eightImage = renderObject(*eight, 64, 64);
    EXPECT_EQ(eightImage.pixel(15, 30), 0xFF0000FF) << "left loop";
    EXPECT_EQ(eightImage.pixel(45, 30), 0xFF0000FF) << "right loop";
    EXPECT_EQ(alphaAt(eightImage, 30, 15), 0) << "above the crossing";

    // An outline that goes round a square twice covers it twice: it stays empty.
    const std::vector<QPointF> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    std::vector<QPointF> twice = square;
    twice.insert(twice.end(), square.begin(), square.end());
    EXPECT_EQ(
        alphaAt(renderObject(*decode(1, Fill::encodeBody(0xFF0000FF, fillPoints(twice))), 64, 64), 30, 30),
        0);
    EXPECT_EQ(
        renderObject(*decode(1, Fill::encodeBody(0xFF0000FF, fillPoints(square))), 64, 64).pixel(30, 30),
        0xFF0000FF);
}

TEST_F(RecordDecodeTest, AFillPaintsItsExactPointsAtAnyZoom) {
    // Outlines are kept in single precision. Near the paper's far corner, where that leaves the
    // least room for the hundredths a fill record carries, and zoomed in, the picture must still be
    // the one of the exact points, but for a level of rounding here and there.
    QRandomGenerator random(3);
    std::vector<QPointF> points;
    QPainterPath exact;
    exact.setFillRule(Qt::OddEvenFill);
    for (int i = 0; i < 24; ++i) {
        const double angle = i * 2 * M_PI / 24, radius = 8 + random.bounded(20.0);
        // Hundredths as the record carries them, sent from halfway to the next so that truncation
        // gives them back.
        const QPointF hundredths(std::round((1890 + radius * std::cos(angle)) * 100),
                                 std::round((1050 + radius * std::sin(angle)) * 100));
        points.push_back((hundredths + QPointF(0.5, 0.5)) / 100);
        i == 0 ? exact.moveTo(hundredths / 100) : exact.lineTo(hundredths / 100);
    }
    const QColor colour(0x20, 0x60, 0xC0);
    const auto fill = decode(1, Fill::encodeBody(0xFF2060C0, fillPoints(points)));
    for (const double zoom : {1.0, 6.0, 40.0}) {
        const QTransform view = QTransform::fromTranslate(-1890, -1050) * QTransform::fromScale(zoom, zoom) *
                                QTransform::fromTranslate(100, 100);
        QImage drawn(200, 200, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        platform::RenderOptions options;
        options.transform = view;
        platform::Renderer::render(*fill, drawn, options);
        QImage reference(drawn.size(), drawn.format());
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            ASSERT_TRUE(platform::paintPolygonFill(painter, exact, colour, view));
        }
        const auto difference = platform::compareImages(reference, drawn, 1);
        EXPECT_TRUE(difference.matches()) << "zoom " << zoom << ": " << difference.describe().toStdString();
        EXPECT_FALSE(isBlank(drawn));
    }
}

TEST_F(RecordDecodeTest, ShortAndTrailingGroupsReadAsTheyStand) {
    // Fewer than eight characters still give a first point; a single point paints nothing.
    EXPECT_TRUE(isBlank(renderObject(*decode(0, "205S#&mE01k0bze"), 128, 64)));

    // A trailing group shorter than eight characters is still a point: "0bE" is x = 1.074, y = 0.
    const auto trailing = decode(0, "205S#&mE01k0bze0m,u0bE");
    EXPECT_EQ(trailing->graphics().rect(), QRectF(QPointF(1.074, 0), QPointF(100.5, 200.25)));

    // Fills with one or two points show nothing.
    for (const QString& points : {fillPoints({{10, 10}}), fillPoints({{10, 10}, {40, 40}})})
        EXPECT_TRUE(isBlank(renderObject(*decode(1, Fill::encodeBody(0xFF000000, points)), 64, 64)));

    // The eraser and the colour picker have no bodies to paint.
    for (int tool : {2, 3})
        EXPECT_TRUE(decode(tool, "205S#&mE01k0bze0m,u0bEI0mX,")->graphics().isEmpty());
}

} // namespace
} // namespace vorel::test
