// SPDX-License-Identifier: MIT
#include "platform/display/PolygonFill.h"

#include "platform/render/ImageCompare.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <functional>
#include <string>

using namespace vorel::platform;

namespace {

// Compares paintPolygonFill with QPainter's own antialiased fill, drawing the same path, colour
// and view into two equal images and checking how far their pixels differ. One test runs a set of
// awkward outlines under both fill rules, one uses enormous coordinates with a result known by
// hand, and one makes sure that unsupported input is refused without touching the image. The
// function reports by its return value whether it did the work, so a caller has to fall back to
// the painter when it returns false.
constexpr QSize SIZE(150, 120);

QImage blank() {
    QImage image(SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Antialiasing has to be on, since the fill under test shades edge pixels by coverage; hard edges
// would differ along each outline.
QImage filledByPainter(const QPainterPath& path, const QColor& colour, const QTransform& view) {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(view);
    painter.fillPath(path, colour);
    return image;
}

// Unlike the reference, the view is passed as an argument and not set on the painter. The return
// value is checked here too, so a refusal is reported as such and not just as a blank image that
// fails to match.
QImage filledByArea(const QPainterPath& path, const QColor& colour, const QTransform& view,
                    const std::function<void(QPainter&)>& prepare = {}) {
    QImage image = blank();
    QPainter painter(&image);
    if (prepare)
        prepare(painter);
    EXPECT_TRUE(paintPolygonFill(painter, path, colour, view));
    return image;
}

// Needs at least one point, because the first is read without a check. The outline is left open;
// filling closes it implicitly.
QPainterPath polygon(std::initializer_list<QPointF> points, Qt::FillRule rule) {
    QPainterPath path;
    path.setFillRule(rule);
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        path.lineTo(*point);
    return path;
}

// A five-pointed star (its middle winds twice), a square hole inside a square, a triangle reaching
// past the image on three sides, a sliver thinner than a pixel and a tangle of random edges.
std::vector<std::pair<std::string, QPainterPath>> shapes(Qt::FillRule rule) {
    QPainterPath star;
    star.setFillRule(rule);
    for (int i = 0; i < 5; ++i) {
        // Each step turns by 144 degrees, starting at the top at (75, 10), so the line skips a
        // corner each time and crosses itself. The middle is enclosed twice: filled under the
        // winding rule, empty under odd-even.
        const double angle = i * 4 * M_PI / 5 - M_PI / 2;
        const QPointF point(75 + 50 * std::cos(angle), 60 + 50 * std::sin(angle));
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    QPainterPath frame = polygon({{20, 20}, {120, 25}, {115, 100}, {25, 95}}, rule);
    // The inner outline runs the same way round as the outer one, so the windings add up to 2. It
    // is a hole under the odd-even rule alone; under the winding rule the frame is filled solid.
    frame.moveTo(50, 45);
    frame.lineTo(90, 45);
    frame.lineTo(90, 75);
    frame.lineTo(50, 75);
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    QRandomGenerator random(5);
    QPainterPath tangle;
    tangle.setFillRule(rule);
    tangle.moveTo(75, 60);
    for (int i = 0; i < 60; ++i)
        tangle.lineTo(random.bounded(150.0), random.bounded(120.0));
    return {{"star", star},
            {"tangle", tangle},
            {"frame", frame},
            {"beyond the image", polygon({{-40, 30}, {200, -20}, {90, 300}}, rule)},
            {"sliver", polygon({{10, 10}, {140, 13.3}, {140, 13.7}}, rule)}};
}

} // namespace

// The painter's own fill is the reference: both shade a pixel by the share of it inside the shape
// (where odd-even edges cross inside one pixel, the shares are estimated a little differently).
TEST(PolygonFill, FillsWhatThePainterFills) {
    const struct {
        const char* what;
        QTransform view;
    } views[] = {
        {"identity", QTransform()},
        {"turned and zoomed", QTransform().translate(80, -20).rotate(31).scale(0.8, 0.8)},
        {"unequal axes", QTransform::fromScale(1.3, 0.6)},
    };
    for (const Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill})
        for (const auto& [name, path] : shapes(rule))
            for (const auto& view : views)
                for (const QColor& colour : {QColor(0x20, 0x60, 0xC0), QColor(0xC0, 0x40, 0x10, 0x70)}) {
                    const auto difference = compareImages(filledByPainter(path, colour, view.view),
                                                          filledByArea(path, colour, view.view), 8);
                    EXPECT_TRUE(difference.matches())
                        << name << ", " << view.what << ", rule " << rule << ", alpha " << colour.alpha()
                        << ": " << difference.describe().toStdString();
                }
}

// Far-off corners from a hostile drawing: the one edge crossing the image splits it exactly.
TEST(PolygonFill, FarOffPointsFillOnlyWhatReachesTheImage) {
    // The value is far beyond a 32-bit integer, which ends near 2.1e9, so converting such a corner
    // before clipping it to the image would overflow.
    constexpr double far = 4e12;
    const QColor colour(0x20, 0x60, 0xC0);
    const QImage image = filledByArea(
        polygon({{-far, -far}, {far, -far}, {far, 60.5}, {-far, 60.5}}, Qt::OddEvenFill), colour, {});
    for (const QPoint inside : {QPoint(0, 0), QPoint(149, 59), QPoint(70, 30)})
        EXPECT_EQ(image.pixel(inside), colour.rgba()) << inside.x() << "," << inside.y();
    // The lower edge at y = 60.5 covers half of row 60: 0.5 * 255 = 127.5, rounded to 128. Row 59
    // is still full and row 61 is empty.
    EXPECT_EQ(qAlpha(image.pixel(70, 60)), 128) << "half of the row the edge halves";
    EXPECT_EQ(qAlpha(image.pixel(70, 61)), 0);
}

// Gradients, curves and perspective are left to the painter, untouched.
TEST(PolygonFill, LeavesOtherBrushesAndPathsToThePainter) {
    QPainterPath curved;
    curved.moveTo(10, 10);
    curved.quadTo(40, 60, 80, 10);
    QTransform perspective;
    // The third entry makes the divisor depend on x, 1 + 0.001 * x, which is 1.06 at x = 60.
    // Straight edges alone are therefore not enough to accept a path; the view has to be affine
    // too.
    perspective.setMatrix(1, 0, 0.001, 0, 1, 0, 0, 0, 1);
    // A plain square is used for the gradient and the perspective case, so that the brush or the
    // view is the sole reason for the refusal.
    const QPainterPath square = polygon({{10, 10}, {60, 10}, {60, 60}, {10, 60}}, Qt::OddEvenFill);
    const struct {
        const char* what;
        QPainterPath path;
        QBrush brush;
        QTransform view;
    } cases[] = {
        {"curves", curved, QColor(Qt::red), {}},
        {"gradient", square, QBrush(QLinearGradient(0, 0, 60, 0)), {}},
        {"perspective", square, QColor(Qt::red), perspective},
    };
    for (const auto& c : cases) {
        QImage image = blank();
        QPainter painter(&image);
        // A refusal must come before anything is painted. If some pixels were already drawn, the
        // painter's own fill would blend over them and darken translucent areas.
        EXPECT_FALSE(paintPolygonFill(painter, c.path, c.brush, c.view)) << c.what;
        painter.end();
        EXPECT_TRUE(compareImages(blank(), image, 0).matches()) << c.what;
    }
}
