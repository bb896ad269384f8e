// SPDX-License-Identifier: MIT
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "draw/tools/Eraser.h"
#include "draw/tools/Fill.h"
#include "draw/tools/Syringe.h"
#include "tests/draw/tools/ToolFixture.h"

namespace vorel::test {
namespace {

// Drives three canvas tools with pointer events and frame ticks and checks what each one leaves
// behind. The fill gathers points on the ticks and sends a single record on release, which can be
// fed back through the canvas to paint the area. The eraser acts on the canvas directly as the
// pointer moves, and the colour picker only calls back; neither sends a record. A forced break
// ends a stroke early: it drops a lasso but completes an erasure.
class FillTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        canvas->setActiveToolIndex(1);
    }
};

TEST_F(FillTest, AddsOnePointPerFrameTickWhetherOrNotThePointerMoves) {
    down({40, 50});
    frames(60);
    up({40, 50});
    ASSERT_EQ(canvas->records.size(), 1);
    const QString record = canvas->records[0];
    EXPECT_TRUE(record.startsWith("010"));
    // The three characters checked above come before the body, so they are cut off first; the
    // colour is the body's only header.
    const DataPackage body = DataPackage::decode(record.mid(3));
    EXPECT_EQ(body.headers, QStringList{XBase::encode(0xFF000000)});
    // The press point and one point per tick, all the same.
    EXPECT_EQ(body.data, Fill::encodePoint(canvas->getMousePoint()).repeated(61));
    EXPECT_FALSE(canvas->fill()->isUsing);
}

TEST_F(FillTest, TheLassoIsFilledOnReleaseAndDroppedOnABreak) {
    canvas->color = 0xFF00FF00;
    down({100, 100});
    for (const QPointF point : {QPointF(200, 100), QPointF(200, 200), QPointF(100, 200)}) {
        move(point);
        // Points are taken on ticks, so the pointer rests for one at each corner; otherwise the
        // outline could miss it.
        frames(1);
    }
    // While the pointer is down the live outline shows the area already.
    ASSERT_EQ(canvas->liveLayer().numChildren(), 1);
    EXPECT_EQ(renderObject(*canvas->liveLayer().getChildAt(0), 256, 256).pixel(150, 150), 0xFF00FF00);
    up({100, 200});
    ASSERT_EQ(canvas->records.size(), 1);
    const auto drawn = canvas->input(canvas->records[0]);
    const QImage image = renderObject(*drawn, 256, 256);
    EXPECT_EQ(image.pixel(150, 150), 0xFF00FF00);
    // Ten units above the top edge at y = 100, so the fill must not reach it.
    EXPECT_EQ(alphaAt(image, 150, 90), 0);
    EXPECT_EQ(canvas->liveLayer().numChildren(), 0);

    down({10, 10});
    frames(5);
    canvas->forceBreakTool();
    EXPECT_EQ(canvas->liveLayer().numChildren(), 0);
    EXPECT_FALSE(canvas->fill()->isUsing);
    // Ticks and a release after the break must neither revive the lasso nor send it: the count
    // stays at the one record from the first half.
    frames(5);
    up({10, 10});
    EXPECT_EQ(canvas->records.size(), 1) << "a broken lasso is not sent";
}

class EraserTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        canvas->setActiveToolIndex(2);
    }
    // The centres of the walk: the first of each group of nine calls.
    std::vector<QPointF> centres(std::size_t from = 0) const {
        std::vector<QPointF> result;
        // from has to be a multiple of nine, or the loop picks up points around a centre instead
        // of the centre itself. The callers pass 18 and 18 + 54 = 72.
        for (std::size_t i = from; i < canvas->erased.size(); i += 9)
            result.push_back(canvas->erased[i].second);
        return result;
    }
};

TEST_F(EraserTest, WalksThePathInUnitStepsAndErasesNinePointsAroundEach) {
    down({10, 10});
    // At the press the distance is 0: two steps around the same point.
    ASSERT_EQ(canvas->erased.size(), 18u);
    const QPointF start = canvas->getMousePoint();
    // The order matters: calls are compared one by one, and centres() relies on the centre coming
    // first.
    const QPointF pattern[] = {{0, 0}, {0.5, 0.5}, {-0.5, -0.5}, {-0.5, 0.5}, {0.5, -0.5},
                               {1, 0}, {-1, 0},    {0, 1},       {0, -1}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(canvas->erased[i].first, canvas->layer);
        EXPECT_NEAR(canvas->erased[i].second.x(), start.x() + pattern[i].x(), 1e-9) << i;
        EXPECT_NEAR(canvas->erased[i].second.y(), start.y() + pattern[i].y(), 1e-9) << i;
    }

    // Five units to the right: around 11, 12, ... 16, one step beyond the pointer.
    move({15, 10});
    // Skips the 18 calls made by the press. Six centres of nine calls make the 54 that the next
    // offset adds.
    const std::vector<QPointF> walk = centres(18);
    ASSERT_EQ(walk.size(), 6u);
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_NEAR(walk[i].x(), 11.0 + static_cast<double>(i), 0.001) << i;
        EXPECT_NEAR(walk[i].y(), 10, 0.001) << i;
    }
    // The next step starts again from the pointer's actual position.
    move({15, 12});
    // From (15, 10) to (15, 12) the walk visits y = 11, 12 and 13, three centres or 27 calls.
    const std::vector<QPointF> next = centres(18 + 54);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_NEAR(next[0].y(), 11, 0.001);
    EXPECT_NEAR(next[2].y(), 13, 0.001);

    up({15, 12});
    EXPECT_FALSE(canvas->eraser()->isUsing);
    const std::size_t afterRelease = canvas->erased.size();
    EXPECT_EQ(afterRelease, 18u + 54 + 27 + 18) << "the release erases once more where it is";
    move({40, 40});
    EXPECT_EQ(canvas->erased.size(), afterRelease);
}

TEST_F(EraserTest, AForcedBreakFinishesLikeARelease) {
    down({100, 100});
    move({103, 100});
    const std::size_t before = canvas->erased.size();
    canvas->forceBreakTool();
    EXPECT_EQ(canvas->erased.size(), before + 18) << "one last step at the pointer";
    EXPECT_FALSE(canvas->eraser()->isUsing);
    move({150, 100});
    up({150, 100});
    // The late release adds nothing, as the break has already made the closing 18 calls.
    EXPECT_EQ(canvas->erased.size(), before + 18);
    EXPECT_TRUE(canvas->records.isEmpty());
}

TEST_F(ToolFixture, TheColourPickerReportsTheOwnLayersColourWhileThePointerIsDown) {
    // Paints a square from (100, 100) to (300, 300) for the picker to read: (200, 200) lies inside
    // it, (600, 600) outside.
    canvas->input("010" + Fill::encodeBody(
                              0x80FF0000, Fill::encodePoint({100, 100}) + Fill::encodePoint({300, 100}) +
                                              Fill::encodePoint({300, 300}) + Fill::encodePoint({100, 300})));
    canvas->setActiveToolIndex(3);
    down({500, 500}); // no callback: nothing happens
    up({500, 500});

    std::vector<std::uint32_t> colours;
    canvas->syringe()->onGetColor = [&](std::uint32_t color) { colours.push_back(color); };
    down({200, 200});
    move({600, 600});
    up({600, 600});
    move({200, 200});
    ASSERT_EQ(colours.size(), 2u) << "at the press and on the move, not after the release";
    // Half-transparent red over the white paper of layer 0, and the paper alone.
    EXPECT_NEAR(qRed(colours[0]), 255, 1);
    // An alpha of 0x80 is 128 of 255, so the white paper leaves 255 - 128 = 127 in green while red
    // stays full; the margin of 1 allows for rounding.
    EXPECT_NEAR(qGreen(colours[0]), 127, 1);
    EXPECT_EQ(qAlpha(colours[0]), 255);
    EXPECT_EQ(colours[1], 0xFFFFFFFFu);
    EXPECT_TRUE(canvas->records.isEmpty());
}

} // namespace
} // namespace vorel::test
