// SPDX-License-Identifier: MIT
#include "platform/display/RoundStroke.h"

#include "platform/display/PolygonFill.h"
#include "platform/display/VectorUnits.h"

#include "platform/render/ImageCompare.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <functional>
#include <limits>

using namespace vorel::platform;

namespace {

constexpr QSize SIZE(140, 130);

QPainterPath wanderingLine() {
    QPainterPath path;
    path.moveTo(10, 10);
    for (const QPointF point :
         {QPointF(60, 14), QPointF(62, 14), QPointF(30, 50), QPointF(90, 52), QPointF(91, 90),
          QPointF(91, 90), QPointF(50, 70), QPointF(52, 71), QPointF(120, 20)})
        path.lineTo(point);
    path.moveTo(20, 110);
    path.lineTo(20, 110);
    return path;
}

QPen roundPen(double width, double alpha) {
    QColor colour(0x3366CC);
    colour.setAlphaF(static_cast<float>(alpha));
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage blank(QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage image(SIZE, format);
    image.fill(Qt::transparent);
    return image;
}

QImage strokedByPainter(const QPainterPath& path, const QPen& pen, const QTransform& view) {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(view);
    painter.strokePath(path, pen);
    return image;
}

QImage strokedByDistance(const QPainterPath& path, const QPen& pen, const QTransform& view,
                         const std::function<void(QPainter&)>& prepare = {}) {
    QImage image = blank();
    QPainter painter(&image);
    if (prepare)
        prepare(painter);
    EXPECT_TRUE(paintRoundStroke(painter, path, pen, view));
    return image;
}

double totalAlpha(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

} // namespace

// The painter's own stroke is the reference: as much paint in all, in the same places, at every
// width and view, translucent or not. Pixels differ only in the shading of edges, most where two
// edges cross inside one pixel (the distance counts the nearer edge only).
TEST(RoundStroke, PaintsWhatThePainterStrokes) {
    const struct {
        const char* what;
        QTransform view;
    } views[] = {
        {"identity", QTransform()},
        {"zoomed and turned", QTransform().translate(70, -10).rotate(17).scale(0.61, 0.61)},
        {"mirrored", QTransform(-1, 0, 0, 1, 135, 0)},
        {"zoomed out to a quarter", QTransform::fromScale(0.25, 0.25)},
    };
    for (const auto& view : views)
        for (const double width : {0.6, 1.2, 4.0, 8.5, 23.0})
            for (const double alpha : {1.0, 0.45}) {
                const QPen pen = roundPen(width, alpha);
                const QImage expected = strokedByPainter(wanderingLine(), pen, view.view);
                const QImage actual = strokedByDistance(wanderingLine(), pen, view.view);
                const std::string what = std::string(view.what) + ", width " + std::to_string(width) +
                                         ", alpha " + std::to_string(alpha);
                qsizetype painted = 0, farApart = 0;
                for (int y = 0; y < SIZE.height(); ++y)
                    for (int x = 0; x < SIZE.width(); ++x) {
                        const int expectedAlpha = qAlpha(expected.pixel(x, y));
                        painted += expectedAlpha > 0 ? 1 : 0;
                        farApart += std::abs(expectedAlpha - qAlpha(actual.pixel(x, y))) > 64 ? 1 : 0;
                    }
                // Lines about a pixel wide or thinner are shaded by their width, which the painter
                // only approximates, and their edges cross inside pixels most often.
                const double deviceWidth = width * std::sqrt(std::abs(view.view.determinant()));
                const bool thin = deviceWidth < 1.5;
                EXPECT_LE(farApart, painted / (thin ? 8 : 20)) << what;
                EXPECT_NEAR(totalAlpha(actual) / totalAlpha(expected), 1.0, thin ? 0.15 : 0.04) << what;
            }
}

// Where the line covers a pixel wholly, the pixel has the pen's colour exactly; a translucent line
// that runs back over itself is no darker there.
TEST(RoundStroke, CoveredPixelsTakeThePenColourOnce) {
    QPainterPath there;
    there.moveTo(10, 20);
    there.lineTo(100, 20);
    there.lineTo(10, 20);
    for (const double alpha : {1.0, 0.45}) {
        const QPen pen = roundPen(6, alpha);
        const QImage image = strokedByDistance(there, pen, QTransform());
        for (const QPoint inside : {QPoint(50, 20), QPoint(50, 17), QPoint(50, 22), QPoint(12, 20)})
            EXPECT_EQ(image.pixel(inside), qPremultiply(pen.color().rgba())) << alpha;
        EXPECT_EQ(qAlpha(image.pixel(50, 24)), 0) << "beyond half the width";
        EXPECT_EQ(qAlpha(image.pixel(104, 20)), 0) << "beyond the round cap";
        EXPECT_GT(qAlpha(image.pixel(102, 20)), 0) << "inside the round cap";
    }
}

// Painting into the image directly and handing the painter a picture of the stroke (any other
// device, clip or composition) give the same pixels, with the painter's clip and opacity.
TEST(RoundStroke, EveryPainterStateGetsTheSamePixels) {
    const QPen pen = roundPen(5, 0.8);
    const QTransform view = QTransform().translate(5, 3).rotate(-8).scale(0.9, 0.9);
    QRegion twoRectangles = QRegion(0, 0, 70, 130) | QRegion(90, 0, 50, 60);
    const QImage whole =
        strokedByDistance(wanderingLine(), pen, view, [](QPainter& painter) { painter.setOpacity(0.5); });
    const QImage clipped = strokedByDistance(wanderingLine(), pen, view, [&](QPainter& painter) {
        painter.setOpacity(0.5);
        painter.setClipRegion(twoRectangles);
    });
    const QImage composed = strokedByDistance(wanderingLine(), pen, view, [](QPainter& painter) {
        painter.setOpacity(0.5);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
    });
    // The same clip rectangle set in logical coordinates twice as large, by a world and by a view
    // transform.
    const QImage clippedUnderWorld = strokedByDistance(wanderingLine(), pen, view, [](QPainter& painter) {
        painter.setOpacity(0.5);
        painter.scale(2, 2);
        painter.setClipRect(QRect(0, 0, 35, 65));
    });
    const QImage clippedUnderView = strokedByDistance(wanderingLine(), pen, view, [](QPainter& painter) {
        painter.setOpacity(0.5);
        painter.setWindow(0, 0, SIZE.width() / 2, SIZE.height() / 2);
        painter.setClipRect(QRect(0, 0, 35, 65));
    });
    const auto wholeClippedTo = [&](const QRegion& clip) {
        QImage expected = blank();
        QPainter painter(&expected);
        painter.setClipRegion(clip);
        painter.drawImage(0, 0, whole);
        return expected;
    };
    const struct {
        const char* what;
        const QImage& actual;
        QImage expected;
    } clips[] = {
        {"two rectangles", clipped, wholeClippedTo(twoRectangles)},
        {"a rectangle under a world transform", clippedUnderWorld, wholeClippedTo(QRegion(0, 0, 70, 130))},
        {"a rectangle under a view transform", clippedUnderView, wholeClippedTo(QRegion(0, 0, 70, 130))},
    };
    for (const auto& clip : clips)
        EXPECT_TRUE(compareImages(clip.expected, clip.actual, 1).matches())
            << clip.what << ": " << compareImages(clip.expected, clip.actual, 1).describe().toStdString();
    // Plus onto transparent pixels is source over; the painter's own opacity rounding may differ.
    EXPECT_TRUE(compareImages(whole, composed, 1).matches())
        << compareImages(whole, composed, 1).describe().toStdString();
}

// Coordinates from hostile drawings: far away, or a line across trillions of pixels.
TEST(RoundStroke, FarOffPointsPaintOnlyWhatReachesTheImage) {
    constexpr double far = 3e12;
    QPainterPath path;
    path.moveTo(-far, 40);
    path.lineTo(far, 40);
    path.moveTo(far, far);
    path.lineTo(far + 10, -far);
    const QPen pen = roundPen(4, 1);
    const QImage image = strokedByDistance(path, pen, QTransform());
    for (const int x : {0, 70, SIZE.width() - 1})
        EXPECT_EQ(image.pixel(x, 40), qPremultiply(pen.color().rgba()))
            << "the long line crosses the image at " << x;
    EXPECT_EQ(qAlpha(image.pixel(70, 45)), 0);
    EXPECT_EQ(totalAlpha(image), 255.0 * 4 * SIZE.width()) << "nothing but the four rows of the long line";
}

// What the distance field does not draw is left to the painter, untouched.
TEST(RoundStroke, LeavesOtherPensAndViewsToThePainter) {
    QPainterPath curved;
    curved.moveTo(10, 10);
    curved.quadTo(40, 60, 80, 10);
    QPen flat = roundPen(4, 1);
    flat.setCapStyle(Qt::FlatCap);
    QPen cosmetic = roundPen(4, 1);
    cosmetic.setCosmetic(true);
    const struct {
        const char* what;
        QPainterPath path;
        QPen pen;
        QTransform view;
    } cases[] = {
        {"curves", curved, roundPen(4, 1), QTransform()},
        {"flat caps", wanderingLine(), flat, QTransform()},
        {"cosmetic pen", wanderingLine(), cosmetic, QTransform()},
        {"unequal axes", wanderingLine(), roundPen(4, 1), QTransform::fromScale(1.7, 0.55)},
        {"hairline", wanderingLine(), roundPen(0, 1), QTransform()},
    };
    for (const auto& c : cases) {
        QImage image = blank();
        QPainter painter(&image);
        EXPECT_FALSE(paintRoundStroke(painter, c.path, c.pen, c.view)) << c.what;
        painter.end();
        EXPECT_EQ(totalAlpha(image), 0) << c.what;
    }
}

// The rasterisers' vector code is chosen by the processor; every kind paints exactly what the
// baseline paints: strokes and fills, opaque and translucent, onto paint already there, straight
// into the image or through a picture the painter composes; fills by either rule.
TEST(VectorUnits, EveryKindPaintsWhatTheBaselinePaints) {
    if (!vectorUnitsAvailable(VectorUnits::AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    QRandomGenerator random(11);
    QImage ground = blank();
    for (int y = 0; y < SIZE.height(); ++y)
        for (int x = 0; x < SIZE.width(); ++x)
            ground.setPixel(x, y, qPremultiply(qRgba(x * 2, y * 2, 90, (x + y) % 256)));
    QPainterPath fill;
    fill.setFillRule(Qt::WindingFill);
    fill.moveTo(70, 65);
    for (int i = 0; i < 40; ++i)
        fill.lineTo(random.bounded(140.0), random.bounded(130.0));
    QPainterPath oddEvenFill = fill.translated(9, -7);
    oddEvenFill.setFillRule(Qt::OddEvenFill);
    const std::function<void(QPainter&)> states[] = {
        [](QPainter&) {},
        [](QPainter& painter) { painter.setOpacity(0.6); },
        [](QPainter& painter) { painter.setCompositionMode(QPainter::CompositionMode_Multiply); },
    };
    const auto paintWith = [&](VectorUnits units, const std::function<void(QPainter&)>& state,
                               const QPen& pen, const QTransform& view) {
        setVectorUnits(units);
        QImage image = ground;
        QPainter painter(&image);
        state(painter);
        EXPECT_TRUE(paintRoundStroke(painter, wanderingLine(), pen, view));
        EXPECT_TRUE(paintPolygonFill(painter, fill, pen.color(), view));
        EXPECT_TRUE(paintPolygonFill(painter, oddEvenFill, pen.color(), view));
        return image;
    };
    const VectorUnits widest = vectorUnits();
    for (const auto& state : states)
        for (const QTransform& view :
             {QTransform(), QTransform().translate(60, -5).rotate(23).scale(0.7, 0.7)})
            for (const double width : {0.7, 3.0, 9.5})
                for (const double alpha : {1.0, 0.4}) {
                    const QPen pen = roundPen(width, alpha);
                    const QImage baseline = paintWith(VectorUnits::BASELINE, state, pen, view);
                    const QImage avx2 = paintWith(VectorUnits::AVX2, state, pen, view);
                    const ImageDifference difference = compareImages(baseline, avx2, 0);
                    EXPECT_TRUE(difference.matches()) << "width " << width << ", alpha " << alpha << ": "
                                                      << difference.describe().toStdString();
                }
    setVectorUnits(widest);
}
