// SPDX-License-Identifier: MIT
#include "draw/tools/Brush.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Pencil.h"
#include "tests/draw/tools/ToolFixture.h"

#include <QRandomGenerator>

#include <algorithm>

namespace vorel::test {
namespace {

using platform::Sprite;

class HostileRecordTest : public ToolFixture {
protected:
    // Every tool paints the body into an object of its own, which is then rendered; nothing may
    // throw, crash or take unbounded time.
    void paintWithEveryTool(const QString& body) {
        for (const auto& tool : canvas->tools()) {
            auto object = std::make_shared<Sprite>();
            EXPECT_NO_THROW(tool->input(body, *object));
            renderObject(*object, 96, 96);
        }
    }
};

TEST_F(HostileRecordTest, TruncatedAndGarbageBodiesPaintSomethingOrNothing) {
    const QString fullStops(40, QLatin1Char('.'));
    const QStringList bodies = {
        "",
        "0",
        "2",
        "_",
        ".",
        fullStops,
        "205S#&mE01k",               // headers without points
        "205S#&mE01k0bz",            // a cut first point
        "2__S#&mE",                  // a header length beyond the text
        "4011121310aaaaaaaaaaaaaaa", // a brush with a two-digit version
        QString::fromUtf16(u"205S#&mE01k\u3042\u3044\u3046\U0001F600\u0000\u0001\u007f"),
        "_" + QString(2000, QLatin1Char('_')), // 93 headers of length 8835 in a short text
    };
    for (const QString& body : bodies)
        paintWithEveryTool(body);

    QRandomGenerator random(20260101);
    for (int round = 0; round < 300; ++round) {
        QString body;
        const int length = random.bounded(0, 120);
        for (int i = 0; i < length; ++i)
            body += QChar(static_cast<char16_t>(random.bounded(0, 0x80)));
        paintWithEveryTool(body);
    }
}

TEST_F(HostileRecordTest, AbsurdWidthsAndPressuresStayPaintable) {
    const QString anywhere = Pencil::encodePoint({10, 10}) + Pencil::encodePoint({70000, 900});
    // The widest pen a header can name.
    const auto wide = std::make_shared<Sprite>();
    canvas->pencil()->input(Pencil::encodeBody(0xFF00FF00, 429496729.5, anywhere), *wide);
    const QImage wideImage = renderObject(*wide, 96, 96);
    EXPECT_EQ(wideImage.pixel(50, 50), 0xFF00FF00) << "a very wide pen covers the area near its line";

    // The largest half-width and pressure a brush body can name, at both ends of the coordinate range.
    QString points = Brush::encodePoint({0, 0}, 0.5);
    for (const QPointF point : {QPointF(780748, 780748), QPointF(0, 780748), QPointF(20, 30), QPointF(0, 0)})
        points += Brush::encodePoint(point, 780748.95);
    const QString body = Brush::encodeBody(0xFFFF0000, 4294967295.0, 4294967295.0, points);
    const auto brush = std::make_shared<Sprite>();
    EXPECT_NO_THROW(canvas->brush()->input(body, *brush));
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
    const auto stroke = std::make_shared<Sprite>();
    canvas->pencil()->input(Pencil::encodeBody(0x80000000, 1, pencil), *stroke);
    EXPECT_FALSE(isBlank(renderObject(*stroke, 96, 96)));
    EXPECT_LE(stroke->graphics().rect().right(), 90);

    const auto area = std::make_shared<Sprite>();
    canvas->fill()->input(Fill::encodeBody(0x80000000, fill), *area);
    renderObject(*area, 96, 96);
    EXPECT_LE(area->graphics().rect().right(), 90);

    // A brush stroke as long as a room line can carry (a megabyte, twelve characters a point).
    QString brushPoints;
    for (int i = 0; i < 1024 * 1024 / 12; ++i)
        brushPoints += Brush::encodePoint(wander(), random.bounded(1.0));
    const auto brush = std::make_shared<Sprite>();
    canvas->brush()->input(Brush::encodeBody(0xFF000000, 50000, 3, brushPoints), *brush);
    EXPECT_FALSE(isBlank(renderObject(*brush, 96, 96)));
}

} // namespace
} // namespace vorel::test
