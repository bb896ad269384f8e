// SPDX-License-Identifier: MIT
#include "draw/tools/Pencil.h"
#include "draw/DataPackage.h"
#include "draw/XBase.h"
#include "platform/host/StageWidget.h"
#include "room/Setting.h"
#include "tests/draw/tools/ToolFixture.h"

#include <QApplication>
#include <QMouseEvent>

namespace vorel::test {
namespace {

QString pointsOf(const QString& record) {
    return DataPackage::decode(record.mid(3)).data;
}

class PencilTest : public ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        pencil = canvas->pencil();
        pencil->setSize(2);
        pencil->setCorrection(0);
    }

    Pencil* pencil = nullptr;
};

TEST_F(PencilTest, EveryPointIsTheMeanOfTheNewestSamples) {
    // The canvas points the pointer positions map to.
    const QPointF a = canvasPointAt({100, 100});
    const QPointF b = canvasPointAt({130, 100});
    const QPointF c = canvasPointAt({160, 100});
    down({100, 100});
    move({130, 100});
    move({160, 100});
    up({160, 100});
    ASSERT_EQ(canvas->records.size(), 1);
    // Without a window length each point is the mean of the previous and the newest sample; the
    // release point counts twice.
    EXPECT_EQ(canvas->records[0],
              "000" + Pencil::encodeBody(0xFF000000, 2,
                                         Pencil::encodePoint(a) + Pencil::encodePoint((a + b) / 2) +
                                             Pencil::encodePoint((b + c) / 2) +
                                             Pencil::encodePoint((c + c + c) / 3)));
    EXPECT_FALSE(pencil->isUsing);
}

TEST_F(PencilTest, TapsAndShortMoves) {
    // A tap sends the press point and (press + 2 * release) / 3.
    const QPointF press = canvasPointAt({100, 100});
    const QPointF release = canvasPointAt({103, 106});
    down({100, 100});
    up({103, 106});
    ASSERT_EQ(canvas->records.size(), 1);
    EXPECT_EQ(pointsOf(canvas->records[0]),
              Pencil::encodePoint(press) + Pencil::encodePoint((press + 2 * release) / 3));

    // With size 3, moves of less than 2 units add no point.
    pencil->setSize(3);
    down({200, 200});
    move({201, 200});
    move({201.5, 200.5});
    move({202, 201});
    up({202, 201});
    ASSERT_EQ(canvas->records.size(), 2);
    EXPECT_EQ(pointsOf(canvas->records[1]).size(), 16) << "press and release only";

    // Below width 1 a tap that moves less than a unit sends nothing and leaves nothing behind.
    pencil->setSize(0.5);
    const int liveBefore = canvas->liveLayer().numChildren();
    down({300, 300});
    move({300.4, 300.3});
    up({300.5, 300.5});
    EXPECT_EQ(canvas->records.size(), 2);
    EXPECT_EQ(canvas->liveLayer().numChildren(), liveBefore);
    EXPECT_FALSE(pencil->isUsing);
}

TEST_F(PencilTest, TheGhostIsPaintedLikeEveryReceiverPaintsTheRecord) {
    // Widths travel in tenths: 2.25 is sent as 22 and drawn as 2.2 by everyone, the sender too.
    pencil->setSize(2.25);
    canvas->color = 0xC0336699;
    down({40, 40});
    for (int step = 1; step <= 10; ++step) {
        move({40.0 + 7 * step, 40.0 + 3 * step * (step % 3)});
        frames(1);
    }
    up({110, 40});
    ASSERT_EQ(canvas->records.size(), 1) << "a translucent stroke is one record";
    const QString record = canvas->records[0];
    EXPECT_EQ(DataPackage::decode(record.mid(3)).headers, (QStringList{XBase::encode(0xC0336699), "m"}));

    ASSERT_EQ(canvas->liveLayer().numChildren(), 1) << "only the ghost is left in the live layer";
    const auto ghost = canvas->liveLayer().getChildAt(0);
    const QImage ghostImage = renderObject(*ghost, 160, 120);
    EXPECT_FALSE(isBlank(ghostImage));

    // The echo replaces the ghost by the drawn object, which shows the same pixels.
    const auto drawn = canvas->input(record);
    EXPECT_EQ(canvas->liveLayer().numChildren(), 0);
    EXPECT_EQ(renderObject(*drawn, 160, 120), ghostImage);
    EXPECT_NEAR(drawn->getBounds(drawn.get()).height() - drawn->getRect(drawn.get()).height(), 2.2, 1e-9);
}

TEST_F(PencilTest, LongOpaqueStrokesAreSentInPiecesThatJoin) {
    const auto drawFor = [&](int milliseconds) {
        down({100, 300});
        double x = 100;
        const double end = time->preciseNow() + milliseconds;
        while (time->preciseNow() + platform::VirtualScheduler::FRAME_INTERVAL <= end) {
            frames(1);
            x += 3;
            move({x, 300.0 + (static_cast<int>(x) % 7)});
        }
        up({x, 300});
    };

    drawFor(1300);
    ASSERT_EQ(canvas->records.size(), 4) << "pieces near 0.4, 0.8 and 1.2 seconds, then the rest";
    for (qsizetype i = 1; i < canvas->records.size(); ++i) {
        const QString previous = pointsOf(canvas->records[i - 1]);
        EXPECT_EQ(pointsOf(canvas->records[i]).left(8), previous.right(8)) << "piece " << i;
    }
    // The live stroke is gone; what is left are the ghosts of the four pieces.
    EXPECT_EQ(canvas->liveLayer().numChildren(), 4);

    canvas->records.clear();
    canvas->color = 0xFE000000;
    drawFor(1300);
    EXPECT_EQ(canvas->records.size(), 1) << "a translucent stroke is never split";
}

TEST_F(PencilTest, SmoothingClosesInOnARestingPointer) {
    pencil->setCorrection(6);
    down({100, 100});
    move({200, 100});
    frames(30);
    up({200, 100});
    ASSERT_EQ(canvas->records.size(), 1);
    const QString points = pointsOf(canvas->records[0]);
    ASSERT_GT(points.size(), 4 * 8) << "frame ticks keep adding points while the pointer rests";
    double previous = 0;
    for (qsizetype at = 0; at < points.size(); at += 8) {
        const double x = XBase::decode(QStringView(points).mid(at, 4)) / 1000.0;
        EXPECT_GT(x, previous) << at / 8;
        EXPECT_LE(x, 200);
        previous = x;
    }
    EXPECT_GT(previous, 199);
}

TEST_F(PencilTest, AForcedBreakDropsTheStrokeInProgress) {
    down({100, 100});
    frames(30);
    move({150, 120});
    frames(1);
    move({200, 100});
    EXPECT_TRUE(pencil->isUsing);
    EXPECT_EQ(canvas->records.size(), 1) << "one piece went out at the split";

    canvas->forceBreakTool();
    EXPECT_FALSE(pencil->isUsing);
    EXPECT_EQ(canvas->liveLayer().numChildren(), 1)
        << "the ghost of the piece stays, the live stroke is gone";
    move({300, 100});
    up({300, 100});
    EXPECT_EQ(canvas->records.size(), 1) << "nothing more is sent";
}

TEST_F(PencilTest, APressWithoutItsReleaseStartsAfresh) {
    down({100, 100});
    move({150, 100});
    down({300, 300}); // the release of the first press never arrived
    move({350, 300});
    up({350, 300});
    ASSERT_EQ(canvas->records.size(), 1);
    EXPECT_EQ(pointsOf(canvas->records[0]).left(8), Pencil::encodePoint(canvasPointAt({300, 300})));
    EXPECT_EQ(canvas->liveLayer().numChildren(), 1) << "the ghost only; no live stroke is left behind";
}

// The window shows the pencil's ring centred on the pointer, so a stroke starts under the dot.
TEST_F(PencilTest, ThePointerPictureInTheWindowPointsWithTheRingsCentre) {
    platform::StageWidget window(stage);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 200), window.mapToGlobal(QPointF(300, 200)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    const QCursor shown = window.cursor();
    ASSERT_EQ(shown.shape(), Qt::BitmapCursor);
    const QImage picture = shown.pixmap().toImage();
    EXPECT_EQ(shown.hotSpot(), QPoint(picture.width() / 2, picture.height() / 2));
    // The dot is there: the spot the ring is drawn around.
    EXPECT_EQ(qAlpha(picture.pixel(shown.hotSpot())), 255);
    EXPECT_LT(qGray(picture.pixel(shown.hotSpot())), 64);
}

TEST_F(PencilTest, SizeAndCorrectionLiveInTheSettingsStore) {
    pencil->setSize(4.5);
    pencil->setCorrection(3);
    const platform::StoreRecord stored = Setting::getSetting("Pencil");
    EXPECT_EQ(stored.value("size").toDouble(), 4.5);
    EXPECT_EQ(stored.value("correction").toDouble(), 3);
    Setting::getSetting("Pencil").setValue("size", 7);
    EXPECT_EQ(pencil->size(), 7);
}

TEST_F(PencilTest, AFingerDrawsTheSameStrokeAsAMouseUnderAZoomedView) {
    canvas->renderMatrix = QTransform(0.5, 0, 0, 0.5, 100, 50);
    const auto strokeBy = [&](const std::function<void(QPointF)>& begin,
                              const std::function<void(QPointF)>& step,
                              const std::function<void(QPointF)>& end) {
        canvas->records.clear();
        begin({400, 300});
        for (int i = 1; i <= 5; ++i) {
            frames(1);
            step(QPointF(400 + i * 20, 300 + i * 10));
        }
        end({500, 350});
        EXPECT_EQ(canvas->records.size(), 1);
        return canvas->records.value(0);
    };
    // Park the pointer elsewhere first, as a finger leaves it wherever the last touch ended.
    stage->pointerMove({10, 10});
    const QString byFinger =
        strokeBy([&](QPointF p) { stage->touchBegin(1, p); }, [&](QPointF p) { stage->touchMove(1, p); },
                 [&](QPointF p) { stage->touchEnd(1, p); });
    stage->pointerMove({10, 10});
    const QString byMouse =
        strokeBy([&](QPointF p) { down(p); }, [&](QPointF p) { move(p); }, [&](QPointF p) { up(p); });
    EXPECT_EQ(byFinger, byMouse);
}

} // namespace
} // namespace vorel::test
