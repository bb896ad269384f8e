// SPDX-License-Identifier: MIT
#include "platform/display/Bitmap.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"

#include "platform/render/ImageCompare.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <numbers>

using namespace vorel::platform;

namespace {

// Paints the shape's content with the given view transform into a transparent image.
QImage paint(const DisplayObject& node, QSize size, const QTransform& view = QTransform()) {
    // A new QImage holds undefined pixels, so it must be cleared before painting. Starting from
    // transparent also lets the tests tell unpainted pixels from painted ones by their alpha.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(view);
    node._paintContent(painter);
    // The painter is ended explicitly so that nothing is still drawing on the image when it is
    // handed back.
    painter.end();
    return image;
}

// The coordinates must lie inside the image, since QImage::pixel has no valid result beyond it.
int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// How many pixels of column x carry any paint between rows from and to.
int paintedRows(const QImage& image, int x, int from, int to) {
    // The range is half open, so row to is not looked at. Any alpha above zero counts, which makes
    // a faint, partly covered row at the edge of a stroke show up as an extra one.
    int count = 0;
    for (int y = from; y < to; ++y)
        count += alphaAt(image, x, y) > 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(Graphics, EvenOddFillCutsHolesInHitTestsAndPixels) {
    Shape shape;
    auto& g = shape.graphics();
    g.beginFill(0x0000FF);
    g.drawRect(0, 0, 100, 100);
    // The second rectangle belongs to the same fill. A point such as (50, 50) lies in both, and an
    // even number of enclosing outlines means outside, so the inner square becomes a hole. The
    // exact hit test and the pixels must agree on that; the box test ignores outlines.
    g.drawRect(25, 25, 50, 50);
    g.endFill();

    EXPECT_TRUE(shape._hitTestContent(QPointF(10, 10), true));
    EXPECT_FALSE(shape._hitTestContent(QPointF(50, 50), true)) << "inside the hole";
    EXPECT_TRUE(shape._hitTestContent(QPointF(50, 50), false)) << "the box still covers the hole";

    const QImage image = paint(shape, QSize(100, 100));
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(alphaAt(image, 50, 50), 0);
}

TEST(Graphics, SubpathsOfOneFillOverlapAsHolesAndMoveToStartsANewOne) {
    Shape shape;
    auto& g = shape.graphics();
    g.beginFill(0xFF0000);
    g.moveTo(0, 0);
    g.lineTo(60, 0);
    g.lineTo(60, 60);
    g.lineTo(0, 60); // closed back to (0, 0) by the fill
    // The second square covers 40 to 100 and shares the area from 40 to 60 with the first. Being
    // one fill, the shared area is enclosed twice and stays empty. If moveTo drew a segment
    // instead of starting anew, the outline would be a different one.
    g.moveTo(40, 40);
    g.lineTo(100, 40);
    g.lineTo(100, 100);
    g.lineTo(40, 100);
    g.endFill();
    EXPECT_TRUE(shape._hitTestContent(QPointF(20, 20), true));
    EXPECT_FALSE(shape._hitTestContent(QPointF(50, 50), true)) << "the overlap of two sub-paths";
    EXPECT_TRUE(shape._hitTestContent(QPointF(80, 80), true));
    EXPECT_FALSE(shape._hitTestContent(QPointF(80, 20), true)) << "no segment joins the two squares";
}

// Runs the same two overlapping squares twice, with lines alone and with a circle added, because
// the fill may be stored differently in the two cases while the non-zero rule must hold in both.
TEST(Graphics, ANonZeroFillIsTheUnionOfItsSubpathsAlsoOnceItHoldsShapes) {
    for (const bool withShape : {false, true}) {
        Shape shape;
        auto& g = shape.graphics();
        g.beginFill(0xFF0000, 1.0, Winding::NON_ZERO);
        // Both squares are traced in the same direction, so their windings add up to 2 at (50, 50)
        // instead of cancelling out. Non-zero counts that as inside, where even-odd would leave a
        // hole.
        for (const double corner : {0.0, 40.0}) {
            g.moveTo(corner, corner);
            g.lineTo(corner + 60, corner);
            g.lineTo(corner + 60, corner + 60);
            g.lineTo(corner, corner + 60);
        }
        // Straight lines are kept apart from paths until the first curve or shape.
        if (withShape)
            g.drawCircle(150, 150, 10);
        g.endFill();
        EXPECT_TRUE(shape._hitTestContent(QPointF(50, 50), true)) << withShape;
        EXPECT_EQ(paint(shape, QSize(200, 200)).pixel(50, 50), qRgb(255, 0, 0)) << withShape;
    }
}

TEST(Graphics, StrokesAreHitWithinHalfTheirThicknessAndHairlinesWithinHalfAUnit) {
    struct Case {
        double thickness;
        QPointF point;
        bool hit;
    };
    // With a thickness of 10 the reach is 5: 4.9 is hit and 5.2 is missed, and (-4, 0) is 4 units
    // before the start, inside the round cap. A thickness of 0 still reaches half a unit, so 0.4
    // is hit, 0.7 is missed, and a point 0.3 past the end is hit.
    const Case cases[] = {
        {10, {50, 4.9}, true}, {10, {50, 5.2}, false}, {10, {-4, 0}, true}, // round cap beyond the end
        {0, {50, 0.4}, true},  {0, {50, 0.7}, false},  {0, {100.3, 0}, true},
    };
    for (const auto& c : cases) {
        Shape shape;
        shape.graphics().lineStyle(c.thickness, 0);
        shape.graphics().moveTo(0, 0);
        shape.graphics().lineTo(100, 0);
        EXPECT_EQ(shape._hitTestContent(c.point, true), c.hit)
            << "thickness " << c.thickness << " at " << c.point.x() << "," << c.point.y();
    }
    // A curve is hit along its arc, not along its chord.
    Shape curve;
    curve.graphics().lineStyle(2, 0);
    // The curve starts at (0, 0) with its control point at (50, 100). Halfway along, its y is half
    // of 100, so the arc peaks at 50. The box must end there too, and not at the control point.
    curve.graphics().curveTo(50, 100, 100, 0);
    EXPECT_TRUE(curve._hitTestContent(QPointF(50, 50), true));
    EXPECT_FALSE(curve._hitTestContent(QPointF(50, 1), true));
    EXPECT_NEAR(curve.graphics().rect().bottom(), 50, 1e-9) << "the box of a curve is its exact extent";
}

TEST(Graphics, StrokeWidthOnTheDeviceFollowsThicknessScaleModeAndHinting) {
    struct Case {
        const char* what;
        double thickness;
        LineScaleMode scaleMode;
        bool pixelHinting;
        double y;
        int rows;         // device rows of column 40 that carry paint
        int firstFullRow; // a row expected fully covered
    };
    // Drawn under a view scaled by 4, so a unit is four device pixels.
    const Case cases[] = {
        {"hairline stays one pixel", 0, LineScaleMode::NORMAL, false, 5.125, 1, 20},
        {"one unit scales to four pixels", 1, LineScaleMode::NORMAL, false, 5, 4, 18},
        {"unscaled width stays two pixels", 2, LineScaleMode::NONE, false, 5, 2, 19},
        {"hinting puts an off-grid line on whole pixels", 1, LineScaleMode::NORMAL, true, 5.03, 4, 18},
        {"hinting centres a hairline on a pixel", 0, LineScaleMode::NORMAL, true, 5.01, 1, 20},
    };
    // The line is 20 units long and so 80 pixels wide; column 40 is in its middle, where neither
    // end cap can change the row count.
    QTransform view;
    view.scale(4, 4);
    for (const auto& c : cases) {
        Shape line;
        line.graphics().lineStyle(c.thickness, 0x000000, 1.0, c.pixelHinting, c.scaleMode);
        line.graphics().moveTo(0, c.y);
        line.graphics().lineTo(20, c.y);
        const QImage image = paint(line, QSize(80, 40), view);
        // Counting over the full height catches paint in unexpected rows, and the alpha check
        // after it makes sure the stroke is solid and not smeared over the right number of rows.
        EXPECT_EQ(paintedRows(image, 40, 0, 40), c.rows) << c.what;
        EXPECT_EQ(alphaAt(image, 40, c.firstFullRow), 255) << c.what;
    }
}

// A drawing paints a copy of each of its paths; the copy must paint what the painter paints for
// the path itself: every cap and joint, several widths and views, translucent colours, sub-paths,
// repeated points and curves.
TEST(Graphics, LinesPaintExactlyWhatThePainterStrokes) {
    // Feeds the same coordinates to the drawing and to a plain painter path, so that a difference
    // in the images can only come from the stroking. Both sides must be kept in step when a point
    // is changed.
    const auto draw = [](Graphics& g, QPainterPath& path) {
        // The list mixes long segments with a very short one, from (60, 14) to (62, 14), sharp
        // turns, and a repeated point at (91, 90) that makes a segment without length or
        // direction.
        const std::vector<QPointF> points = {{10, 10}, {60, 14}, {62, 14}, {30, 50}, {90, 52},
                                             {91, 90}, {91, 90}, {50, 70}, {52, 71}, {120, 20}};
        g.moveTo(points.front().x(), points.front().y());
        path.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            g.lineTo(points[i].x(), points[i].y());
            path.lineTo(points[i]);
        }
        // The move starts a second sub-path, so caps are needed at four ends, and no joint may
        // link the line to the curve.
        g.moveTo(20, 95);
        g.curveTo(60, 120, 100, 96);
        path.moveTo(20, 95);
        path.quadTo(60, 120, 100, 96);
    };
    const struct {
        const char* what;
        QTransform view;
    } views[] = {
        {"identity", QTransform()},
        {"zoomed and turned", QTransform().translate(70, -10).rotate(17).scale(0.61, 0.61)},
        {"unequal axes", QTransform::fromScale(1.7, 0.55)},
        {"zoomed far out", QTransform::fromScale(0.12, 0.12)},
    };
    // Each style is paired with its painter counterpart; NONE corresponds to FlatCap, which ends
    // exactly at the end point.
    const std::pair<CapsStyle, Qt::PenCapStyle> caps[] = {
        {CapsStyle::ROUND, Qt::RoundCap}, {CapsStyle::NONE, Qt::FlatCap}, {CapsStyle::SQUARE, Qt::SquareCap}};
    const std::pair<JointStyle, Qt::PenJoinStyle> joints[] = {{JointStyle::ROUND, Qt::RoundJoin},
                                                              {JointStyle::BEVEL, Qt::BevelJoin},
                                                              {JointStyle::MITER, Qt::MiterJoin}};
    // The loops run through 4 views, 3 widths, 3 caps, 3 joints and 2 alphas, 216 images in all.
    // Keep that in mind before adding another value to a list.
    for (const auto& view : views)
        for (const double width : {1.2, 8.0, 23.0})
            for (const auto& [cap, penCap] : caps)
                for (const auto& [joint, penJoint] : joints)
                    for (const double alpha : {1.0, 0.45}) {
                        Shape line;
                        // The last argument is the miter limit and must equal the one set on the
                        // reference pen, or sharp mitred corners would be cut off at different
                        // lengths.
                        line.graphics().lineStyle(width, 0x3366CC, alpha, false, LineScaleMode::NORMAL, cap,
                                                  joint, 3);
                        QPainterPath path;
                        draw(line.graphics(), path);

                        QImage expected(140, 130, QImage::Format_ARGB32_Premultiplied);
                        expected.fill(Qt::transparent);
                        {
                            // The inner block ends the reference painter before its image is read
                            // for the comparison.
                            QPainter painter(&expected);
                            painter.setRenderHint(QPainter::Antialiasing);
                            painter.setTransform(view.view);
                            QColor colour(0x3366CC);
                            colour.setAlphaF(static_cast<float>(alpha));
                            QPen pen(colour, width, Qt::SolidLine, penCap, penJoint);
                            pen.setMiterLimit(3);
                            painter.strokePath(path, pen);
                        }
                        const auto difference =
                            compareImages(expected, paint(line, expected.size(), view.view), 0);
                        EXPECT_TRUE(difference.matches())
                            << view.what << ", width " << width << ", cap " << int(cap) << ", joint "
                            << int(joint) << ", alpha " << alpha << ": "
                            << difference.describe().toStdString();
                    }
}

TEST(Graphics, LineStyleChangeInsideAFillKeepsOneFillAndStrokesPaintOverIt) {
    Shape shape;
    auto& g = shape.graphics();
    g.beginFill(0x00FF00);
    g.lineStyle(4, 0xFF0000);
    g.moveTo(10, 10);
    g.lineTo(90, 10);
    // Changing the style mid-fill starts a new stroke at (90, 10) but must not split the fill. If
    // it did, the part after the change would close on its own and (50, 50) could end up outside.
    g.lineStyle(4, 0x0000FF);
    g.lineTo(90, 90);
    g.lineTo(10, 90);
    g.endFill(); // closes back to (10, 10) with the blue line

    const QImage image = paint(shape, QSize(100, 100));
    EXPECT_EQ(image.pixel(50, 50), qRgb(0, 255, 0)) << "the fill is one path across the style change";
    EXPECT_EQ(image.pixel(50, 10), qRgb(255, 0, 0)) << "stroke over the fill";
    EXPECT_EQ(image.pixel(90, 50), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(10, 50), qRgb(0, 0, 255)) << "the closing segment of endFill is stroked";

    // The next fill paints over the strokes of the previous one.
    g.beginFill(0xFFFF00);
    // The blue line style still applies, so this rectangle has a stroke as well, covering x 18 to
    // 22 at its right side. The pixel (15, 10) is clear of that and lies on the earlier red line,
    // which the yellow must now hide.
    g.drawRect(0, 0, 20, 20);
    g.endFill();
    EXPECT_EQ(paint(shape, QSize(100, 100)).pixel(15, 10), qRgb(255, 255, 0));
}

TEST(Graphics, LinearGradientRunsAcrossItsBoxAndPadsBeyond) {
    Shape shape;
    // The gradient box is 100 wide and shifted by 50, so the colours run from x = 50 to x = 150.
    // The rectangle reaches from 0 to 200 to show both padded ends, and x = 100 is halfway, where
    // red and blue are each close to 128.
    shape.graphics().beginGradientFill(GradientType::LINEAR, {0xFF0000, 0x0000FF}, {1.0, 1.0}, {0, 255},
                                       Graphics::createGradientBox(100, 20, 0, 50, 0));
    shape.graphics().drawRect(0, 0, 200, 20);
    shape.graphics().endFill();
    const QImage image = paint(shape, QSize(200, 20));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0)) << "before the box: the first colour";
    EXPECT_EQ(image.pixel(190, 10), qRgb(0, 0, 255)) << "after the box: the last colour";
    const QRgb middle = image.pixel(100, 10);
    EXPECT_NEAR(qRed(middle), 128, 6);
    EXPECT_NEAR(qBlue(middle), 128, 6);

    // Turned by a quarter turn, the gradient runs downwards.
    Shape turned;
    // Both stops are white and only the alpha falls from 1 to 0, so alpha alone tells the
    // direction. Row 2 is about 2.5 percent down the 100 rows, giving roughly 249, and row 97
    // gives roughly 6.
    turned.graphics().beginGradientFill(GradientType::LINEAR, {0xFFFFFF, 0xFFFFFF}, {1.0, 0.0}, {0, 255},
                                        Graphics::createGradientBox(20, 100, std::numbers::pi / 2));
    turned.graphics().drawRect(0, 0, 20, 100);
    const QImage vertical = paint(turned, QSize(20, 100));
    EXPECT_GT(alphaAt(vertical, 10, 2), 245);
    EXPECT_LT(alphaAt(vertical, 10, 97), 10);
    EXPECT_NEAR(alphaAt(vertical, 0, 50), alphaAt(vertical, 19, 50), 1) << "constant across";
}

TEST(Graphics, RadialGradientFromCentreToRim) {
    Shape shape;
    // The box puts the centre at (50, 50) with a radius of 50. Pixel (99, 50) is 49.5 away and
    // almost black, while (2, 2) is about 67 away, past the rim, and takes the last colour.
    shape.graphics().beginGradientFill(GradientType::RADIAL, {0xFFFFFF, 0x000000}, {1.0, 1.0}, {0, 255},
                                       Graphics::createGradientBox(100, 100));
    shape.graphics().drawRect(0, 0, 100, 100);
    const QImage image = paint(shape, QSize(100, 100));
    EXPECT_GT(qRed(image.pixel(50, 50)), 245);
    EXPECT_LT(qRed(image.pixel(99, 50)), 10);
    EXPECT_LT(qRed(image.pixel(2, 2)), 5) << "beyond the rim: the last colour";
}

TEST(Graphics, BitmapFillRepeatsOrShowsOnce) {
    auto tile = std::make_shared<QImage>(2, 2, QImage::Format_ARGB32_Premultiplied);
    tile->fill(Qt::white);
    // Black on one diagonal and white on the other makes a checkerboard, so a shift by one cell in
    // either direction swaps the colours.
    tile->setPixel(0, 0, qRgb(0, 0, 0));
    tile->setPixel(1, 1, qRgb(0, 0, 0));
    QTransform scale;
    scale.scale(5, 5);

    Shape repeated;
    repeated.graphics().beginBitmapFill(tile, scale, true, false);
    repeated.graphics().drawRect(0, 0, 40, 40);
    const QImage image = paint(repeated, QSize(40, 40));
    // Scaled by 5, a cell is 5 pixels and the tile repeats after 10. Thus (22, 2) falls on the
    // same place as (2, 2) and is black, while (32, 27) falls on (2, 7), in the white cell at the
    // lower left.
    for (const auto& [x, y, black] : {std::tuple{2, 2, true},
                                      {7, 2, false},
                                      {22, 2, true},
                                      {27, 27, true},
                                      {32, 27, false},
                                      {37, 37, true}})
        EXPECT_EQ(image.pixel(x, y), black ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;

    Shape once;
    once.graphics().beginBitmapFill(tile, scale, false, false);
    once.graphics().drawRect(0, 0, 40, 40);
    // Shown once, the tile covers just the first 10 by 10 pixels. Both black cells are there, and
    // the rest of the rectangle stays transparent.
    const QImage single = paint(once, QSize(40, 40));
    EXPECT_EQ(single.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(single.pixel(7, 7), qRgb(0, 0, 0));
    EXPECT_EQ(alphaAt(single, 22, 2), 0) << "no repetition";
}

TEST(Graphics, ClearForgetsEverythingAndTheOwnerFollows) {
    auto shape = std::make_shared<Shape>();
    shape->graphics().lineStyle(2, 0);
    shape->graphics().beginFill(0);
    shape->graphics().drawCircle(50, 50, 10);
    // The radius of 10 plus half the stroke of 2 reaches 11 units from (50, 50), so the box runs
    // from 39 to 61. Reading it before clear matters: a remembered box would be reported again
    // afterwards.
    EXPECT_EQ(shape->getBounds(shape.get()), QRectF(39, 39, 22, 22));
    shape->graphics().clear();
    EXPECT_TRUE(shape->graphics().isEmpty());
    EXPECT_TRUE(shape->getBounds(shape.get()).isNull());
    // With neither a line style nor a fill in force, a segment leaves nothing to paint, so the
    // drawing must still count as empty.
    shape->graphics().lineTo(10, 10);
    EXPECT_TRUE(shape->graphics().isEmpty()) << "clear drops the line style too";
}

TEST(Graphics, RoundRectAndEllipseAreFilledShapes) {
    Shape shape;
    shape.graphics().beginFill(0);
    shape.graphics().drawRoundRect(0, 0, 100, 50, 40);
    // The ellipse has its centre at (250, 25) and radii of 50 and 25. For (203, 3) the squared
    // distances give 0.88 + 0.77, more than 1, so the point is inside the box but outside the
    // ellipse.
    shape.graphics().drawEllipse(200, 0, 100, 50);
    EXPECT_FALSE(shape._hitTestContent(QPointF(2, 2), true)) << "the rounded corner is cut";
    EXPECT_TRUE(shape._hitTestContent(QPointF(50, 25), true));
    EXPECT_TRUE(shape._hitTestContent(QPointF(250, 25), true));
    EXPECT_FALSE(shape._hitTestContent(QPointF(203, 3), true));
    EXPECT_EQ(shape.graphics().rect(), QRectF(0, 0, 300, 50));
}

TEST(Bitmap, ShowsItsImageWithOrWithoutSmoothing) {
    auto image = std::make_shared<QImage>(2, 1, QImage::Format_ARGB32_Premultiplied);
    image->setPixel(0, 0, qRgb(0, 0, 0));
    image->setPixel(1, 0, qRgb(255, 255, 255));
    Bitmap bitmap(image);
    EXPECT_EQ(bitmap._contentBounds(), QRectF(0, 0, 2, 1));
    QTransform view;
    view.scale(10, 10);
    // Each source pixel becomes 10 device pixels wide, so x = 9 is the last column of the black
    // one. Nearest-pixel sampling keeps it fully black.
    const QImage sharp = paint(bitmap, QSize(20, 10), view);
    EXPECT_EQ(sharp.pixel(9, 5), qRgb(0, 0, 0)) << "nearest pixel";
    bitmap.setSmoothing(true);
    const QImage smooth = paint(bitmap, QSize(20, 10), view);
    // The centre of column 9 lies at 0.95 in the source, between the pixel centres 0.5 and 1.5.
    // Linear filtering mixes in about 45 percent white, roughly 115, well above the limit of 60.
    EXPECT_GT(qRed(smooth.pixel(9, 5)), 60) << "filtered between the two pixels";
}
