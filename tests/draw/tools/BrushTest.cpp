// SPDX-License-Identifier: MIT
#include "draw/tools/Brush.h"
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "draw/tools/BrushDraw.h"
#include "platform/store/Store.h"
#include "room/Setting.h"
#include "tests/draw/tools/ToolFixture.h"

#include <cmath>

namespace vorel::test {
namespace {

using platform::Shape;
using platform::Sprite;

// The pressures of a body, times 100 as stored.
std::vector<std::uint32_t> storedPressures(const QString& points) {
    std::vector<std::uint32_t> pressures;
    for (qsizetype at = 0; at + 12 <= points.size(); at += 12)
        pressures.push_back(XBase::decode(QStringView(points).mid(at + 8, 4)));
    return pressures;
}

TEST(BrushDraw, ASharpTurnPaintsABandOfTheOldWidthAndACornerTriangle) {
    Sprite sprite;
    BrushDraw painter(sprite.graphics());
    painter.brushMax = 5;
    painter.brushStyle(0xFF0000, 1);
    painter.strokeFirstPoint({100, 100});
    painter.strokeUpdatePoint({140, 100}, 1);   // past the taper-in: half-width 5 at (140, 100)
    painter.strokeUpdatePoint({140, 140}, 0.2); // a right angle, to half-width 1
    const QImage image = renderObject(sprite, 200, 200);

    // The new segment keeps the old half-width 5 all the way instead of narrowing to 1.
    EXPECT_EQ(image.pixel(144, 137), 0xFFFF0000);
    EXPECT_EQ(alphaAt(image, 146, 137), 0);
    // The triangle fills the outer corner above the turn, where neither segment reaches.
    EXPECT_EQ(image.pixel(141, 97), 0xFFFF0000);
    EXPECT_EQ(alphaAt(image, 141, 94), 0);
    // A stroke starts in a point: at its very beginning it is thinner than further on.
    EXPECT_EQ(alphaAt(image, 101, 103), 0);
    EXPECT_EQ(image.pixel(130, 102), 0xFFFF0000);
}

TEST(BrushDraw, ReceiversTaperBothEndsOfAStrokeOfKnownLength) {
    const auto halfWidthAt = [](double total, double x) {
        Sprite sprite;
        BrushDraw painter(sprite.graphics());
        painter.brushMax = 6;
        painter.strokeTotalDistance = total;
        painter.brushStyle(0, 1);
        painter.strokeFirstPoint({10, 50});
        for (double px = 12; px <= 10 + total; px += 2)
            painter.strokeUpdatePoint({px, 50}, 1);
        const QImage image = renderObject(sprite, 256, 100);
        int extent = 0;
        while (extent < 49 && alphaAt(image, static_cast<int>(x), 50 + extent) > 128)
            ++extent;
        return extent;
    };
    // Full width in the middle of a long stroke; thinner within 20 units of either end.
    EXPECT_EQ(halfWidthAt(200, 110), 6);
    EXPECT_LE(halfWidthAt(200, 14), 2);
    EXPECT_LE(halfWidthAt(200, 206), 2);
    // A stroke shorter than the two tapers never reaches its full width.
    EXPECT_LE(halfWidthAt(18, 20), 3);
}

// A record whose points run on far past the length it gives: the rest of the stroke stays at the
// thinnest size instead of growing ever wider.
TEST(BrushDraw, PointsPastTheGivenLengthStayThin) {
    Sprite sprite;
    BrushDraw painter(sprite.graphics());
    painter.brushMax = 6;
    painter.strokeTotalDistance = 40;
    painter.brushStyle(0, 1);
    painter.strokeFirstPoint({10, 50});
    for (double px = 12; px <= 240; px += 2)
        painter.strokeUpdatePoint({px, 50}, 1);
    const QImage image = renderObject(sprite, 256, 100);
    for (const int x : {60, 150, 230}) {
        EXPECT_GT(alphaAt(image, x, 50), 0) << x;
        EXPECT_EQ(alphaAt(image, x, 53), 0) << x;
    }
}

// An opaque stroke is solid: its polygons are painted as one shape, so no joint between two of them
// shows a lighter seam, along a winding line whose joints fall anywhere within the pixels.
TEST(BrushDraw, AnOpaqueStrokeIsSolidAcrossItsJoints) {
    Sprite sprite;
    BrushDraw painter(sprite.graphics());
    painter.brushMax = 4;
    painter.brushStyle(0x000000, 1);
    std::vector<QPointF> line;
    for (int i = 0; i <= 90; ++i)
        line.emplace_back(20 + 3.3 * i, 100 + 30 * std::sin(i / 9.0));
    painter.strokeFirstPoint(line.front());
    for (std::size_t i = 1; i < line.size(); ++i)
        painter.strokeUpdatePoint(line[i], 1);
    const QImage image = renderObject(sprite, 340, 200);

    // Every joint and every middle between two, past the taper-in: black over white would show
    // anything below full cover as a lighter seam.
    int samples = 0;
    int seams = 0;
    for (std::size_t i = 8; i + 1 < line.size(); ++i)
        for (const QPointF at : {line[i], (line[i] + line[i + 1]) / 2}) {
            ++samples;
            if (alphaAt(image, static_cast<int>(at.x()), static_cast<int>(at.y())) < 255)
                ++seams;
        }
    EXPECT_EQ(seams, 0) << "of " << samples << " centre-line samples";
}

class BrushTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        canvas->setActiveToolIndex(4);
        brush = canvas->brush();
        brush->setBrushSize(3.5);
    }

    Brush* brush = nullptr;
};

TEST_F(BrushTest, SlowMovementPressesHarderStepByStep) {
    down({100, 100});
    for (int step = 1; step <= 5; ++step) {
        move({100.0 + 3.1 * step, 100});
        frames(1);
    }
    up({115.5, 100});
    ASSERT_EQ(canvas->records.size(), 1);
    const QString record = canvas->records[0];
    EXPECT_TRUE(record.startsWith("040"));
    const DataPackage body = DataPackage::decode(record.mid(3));
    // Version, colour, the total length (15.5 units, cut) and the half-width cut to a whole number.
    EXPECT_EQ(body.headers, (QStringList{"1", XBase::encode(0xFF000000), XBase::encode(15), "3"}));
    EXPECT_EQ(storedPressures(body.data), (std::vector<std::uint32_t>{50, 57, 63, 69, 73, 77}));
    EXPECT_FALSE(brush->isUsing);
    ASSERT_EQ(canvas->liveLayer().numChildren(), 1) << "only the ghost; the live stroke is gone";
    EXPECT_FALSE(isBlank(renderObject(*canvas->liveLayer().getChildAt(0), 160, 160)));
}

TEST_F(BrushTest, SkippedSamplesDoNotRestartTheTiming) {
    down({100, 100});
    move({101.5, 100}); // under 2 units: skipped
    frames(1);
    move({106, 100}); // 6 units over two frames: slow enough for full pressure
    frames(1);
    // 9 units in one frame is too fast: the pressure eases towards 0.
    move({115, 100});
    frames(1);
    up({115, 100});
    ASSERT_EQ(canvas->records.size(), 1);
    EXPECT_EQ(storedPressures(DataPackage::decode(canvas->records[0].mid(3)).data),
              (std::vector<std::uint32_t>{50, 57, 48}));
}

TEST_F(BrushTest, ABreakSendsNothing) {
    down({100, 100});
    move({130, 100});
    frames(3);
    canvas->forceBreakTool();
    EXPECT_FALSE(brush->isUsing);
    EXPECT_EQ(canvas->liveLayer().numChildren(), 0);
    frames(3);
    up({130, 100});
    EXPECT_TRUE(canvas->records.isEmpty());
}

TEST_F(BrushTest, OnlyKnownBodyVersionsArePainted) {
    QString points = Brush::encodePoint({10, 10}, 0.5);
    for (int i = 1; i <= 10; ++i)
        points += Brush::encodePoint({10.0 + 4 * i, 10.0 + i}, 1);
    const QString body = Brush::encodeBody(0xFF000000, 45, 4, points);
    const QString versionFree = body.mid(4); // everything after the version header
    const struct {
        QString version;
        bool painted;
    } cases[] = {{"0", true},  {"1", true},  {"2", true},   {"x", true},  {"", true},
                 {"3", false}, {"4", false}, {"10", false}, {"3a", false}};
    for (const auto& c : cases) {
        const QString versioned = "4" + XBase::encode(c.version.size(), 2) + c.version + versionFree;
        Shape object;
        brush->input(versioned, object.graphics());
        EXPECT_EQ(!isBlank(renderObject(object, 64, 32)), c.painted) << c.version.toStdString();
    }

    // A trailing group shorter than twelve characters is ignored.
    Shape whole;
    Shape trailing;
    brush->input(body, whole.graphics());
    brush->input(body + Brush::encodePoint({60, 30}, 1).left(11), trailing.graphics());
    EXPECT_EQ(renderObject(trailing, 64, 32), renderObject(whole, 64, 32));
}

TEST_F(BrushTest, TheSizeStaysWithinTwoAndEightAndIsStored) {
    const struct { double written, kept; } cases[] = {{1, 2}, {2, 2}, {5.5, 5.5}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        brush->setBrushSize(c.written);
        EXPECT_EQ(brush->brushSize(), c.kept);
        EXPECT_EQ(Setting("Brush").data().value("brushSize").toDouble(), c.kept);
    }
}

} // namespace
} // namespace vorel::test
