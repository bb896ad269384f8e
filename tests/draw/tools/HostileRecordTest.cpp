// SPDX-License-Identifier: MIT
#include "draw/tools/Brush.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Pencil.h"
#include "tests/draw/tools/ToolFixture.h"

#include <QRandomGenerator>

#include <algorithm>

namespace vorel::test {
namespace {

using platform::Shape;

class HostileRecordTest : public ToolFixture {
protected:
    static constexpr int SIDE = 96;

    // What a tool paints of a body on its own, rendered; decoding must not throw.
    QImage paint(std::size_t toolIndex, const QString& body) {
        const auto object = std::make_shared<Shape>();
        EXPECT_NO_THROW(canvas->tools().at(toolIndex)->input(body, object->graphics())) << body.toStdString();
        const QImage image = renderObject(*object, SIDE, SIDE);
        expectPaintWithinBounds(*object, image, QString::number(toolIndex) + ": " + body);
        return image;
    }

    // The canvas repaints a changed stroke only inside its bounds: whatever a body paints must lie
    // there (antialiasing reaches at most a pixel beyond).
    static void expectPaintWithinBounds(const Shape& object, const QImage& image, const QString& body) {
        const QRectF reach = object.graphics().bounds().adjusted(-1, -1, 1, 1);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (alphaAt(image, x, y) != 0 && !reach.intersects(QRectF(x, y, 1, 1))) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " outside the bounds of "
                                  << body.toStdString();
                    return;
                }
    }
};

// Bodies cut short or full of characters no writer puts there paint exactly what the reading rules
// make of them: nothing at all, or what an intact body of the points that were read paints.
TEST_F(HostileRecordTest, TruncatedAndGarbageBodiesPaintWhatTheirReadPointsPaint) {
    const QString fullStops(40, QLatin1Char('.'));
    const QStringList paintNothing = {
        "",
        "0",
        "2",
        "_",
        ".",
        fullStops,
        "205S#&mE01k",               // headers without points
        "205S#&mE01k0bz",            // a cut first point: a single point
        "2__S#&mE",                  // a header length beyond the text
        "4011121310aaaaaaaaaaaaaaa", // a brush with a two-digit version
        QString::fromUtf16(u"205S#&mE01k\u3042\u3044\u3046\U0001F600\u0000\u0001\u007f"),
        "_" + QString(2000, QLatin1Char('_')), // 93 headers of length 8835 in a short text
    };
    for (const QString& body : paintNothing)
        for (std::size_t tool = 0; tool < canvas->tools().size(); ++tool)
            EXPECT_TRUE(isBlank(paint(tool, body))) << "tool " << tool << ": " << body.toStdString();

    // A line from (10, 10) to (80, 60), then a trailing cut group: the pencil and the fill read it
    // as a point with its missing digits absent, the brush leaves it out.
    const QString pencilLine = Pencil::encodePoint({10, 10}) + Pencil::encodePoint({80, 60});
    const QString fillArea =
        Fill::encodePoint({10, 10}) + Fill::encodePoint({80, 10}) + Fill::encodePoint({80, 60});
    const QString brushLine =
        Brush::encodePoint({10, 10}, 0.5) + Brush::encodePoint({40, 30}, 1) + Brush::encodePoint({80, 60}, 1);
    const struct {
        std::size_t tool;
        QString damaged;
        QString intact;
    } cases[] = {
        {0, Pencil::encodeBody(0xFF000000, 3, pencilLine + "5H"),
         Pencil::encodeBody(0xFF000000, 3, pencilLine + "005H0000")},
        {0, Pencil::encodeBody(0xFF000000, 3, pencilLine + "0bze0"),
         Pencil::encodeBody(0xFF000000, 3, pencilLine + "0bze0000")},
        {1, Fill::encodeBody(0xFF0000FF, fillArea + "1E"),
         Fill::encodeBody(0xFF0000FF, fillArea + "001E0000")},
        {4, Brush::encodeBody(0xFFFF0000, 90, 4, brushLine + "0a0b0c0"),
         Brush::encodeBody(0xFFFF0000, 90, 4, brushLine)},
    };
    for (const auto& c : cases) {
        const QImage damaged = paint(c.tool, c.damaged);
        EXPECT_FALSE(isBlank(damaged)) << c.damaged.toStdString();
        EXPECT_EQ(damaged, paint(c.tool, c.intact)) << c.damaged.toStdString();
    }

    // Intact bodies of points inside the picture with a few characters cut out, replaced or put
    // in: whatever they paint stays inside their bounds.
    QRandomGenerator random(20260101);
    const auto point = [&] { return QPointF(random.bounded(90.0), random.bounded(90.0)); };
    for (int round = 0; round < 100; ++round) {
        QString pencil, fill, brush;
        for (int i = 0; i < 12; ++i) {
            pencil += Pencil::encodePoint(point());
            fill += Fill::encodePoint(point());
            brush += Brush::encodePoint(point(), random.bounded(1.0));
        }
        QStringList bodies = {
            Pencil::encodeBody(0x80FF0000, random.bounded(80.0), pencil), Fill::encodeBody(0x8000FF00, fill),
            Brush::encodeBody(0x800000FF, random.bounded(400.0), random.bounded(8.0), brush)};
        for (QString& body : bodies) {
            for (int damage = random.bounded(1, 4); damage > 0; --damage) {
                const auto at = random.bounded(body.size());
                const QChar garbage(static_cast<char16_t>(random.bounded(0, 0x80)));
                switch (random.bounded(3)) {
                case 0:
                    body.remove(at, random.bounded(1, 9));
                    break;
                case 1:
                    body[at] = garbage;
                    break;
                default:
                    body.insert(at, garbage);
                }
            }
            for (std::size_t tool = 0; tool < canvas->tools().size(); ++tool)
                paint(tool, body);
        }
    }
}

TEST_F(HostileRecordTest, AbsurdWidthsAndPressuresStayPaintable) {
    const QString anywhere = Pencil::encodePoint({10, 10}) + Pencil::encodePoint({70000, 900});
    // The widest pen a header can name.
    const auto wide = std::make_shared<Shape>();
    canvas->pencil()->input(Pencil::encodeBody(0xFF00FF00, 429496729.5, anywhere), wide->graphics());
    const QImage wideImage = renderObject(*wide, 96, 96);
    EXPECT_EQ(wideImage.pixel(50, 50), 0xFF00FF00) << "a very wide pen covers the area near its line";

    // The largest half-width and pressure a brush body can name, at both ends of the coordinate range.
    QString points = Brush::encodePoint({0, 0}, 0.5);
    for (const QPointF point : {QPointF(780748, 780748), QPointF(0, 780748), QPointF(20, 30), QPointF(0, 0)})
        points += Brush::encodePoint(point, 780748.95);
    const QString body = Brush::encodeBody(0xFFFF0000, 4294967295.0, 4294967295.0, points);
    const auto brush = std::make_shared<Shape>();
    EXPECT_NO_THROW(canvas->brush()->input(body, brush->graphics()));
    renderObject(*brush, 96, 96);
}

TEST_F(HostileRecordTest, AMillionPointsArePaintedInOnePass) {
    // A wandering line like a very long real stroke, kept inside the picture.
    QRandomGenerator random(7);
    QPointF at(45, 45);
    const auto wander = [&] {
        at = QPointF(std::clamp(at.x() + random.bounded(2.0) - 1, 0.0, 90.0),
                     std::clamp(at.y() + random.bounded(2.0) - 1, 0.0, 90.0));
        return at;
    };
    constexpr int POINTS = 1000000;
    QString pencil;
    QString fill;
    pencil.reserve(POINTS * 8);
    fill.reserve(POINTS * 8);
    for (int i = 0; i < POINTS; ++i) {
        const QPointF point = wander();
        pencil += Pencil::encodePoint(point);
        fill += Fill::encodePoint(point);
    }
    const auto stroke = std::make_shared<Shape>();
    canvas->pencil()->input(Pencil::encodeBody(0x80000000, 1, pencil), stroke->graphics());
    EXPECT_FALSE(isBlank(renderObject(*stroke, 96, 96)));
    EXPECT_LE(stroke->graphics().rect().right(), 90);

    const auto area = std::make_shared<Shape>();
    canvas->fill()->input(Fill::encodeBody(0x80000000, fill), area->graphics());
    renderObject(*area, 96, 96);
    EXPECT_LE(area->graphics().rect().right(), 90);

    // A brush stroke as long as a room line can carry (a megabyte, twelve characters a point).
    QString brushPoints;
    for (int i = 0; i < 1024 * 1024 / 12; ++i)
        brushPoints += Brush::encodePoint(wander(), random.bounded(1.0));
    const auto brush = std::make_shared<Shape>();
    canvas->brush()->input(Brush::encodeBody(0xFF000000, 50000, 3, brushPoints), brush->graphics());
    EXPECT_FALSE(isBlank(renderObject(*brush, 96, 96)));
}

} // namespace
} // namespace vorel::test
