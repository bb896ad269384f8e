// SPDX-License-Identifier: MIT
#include "CanvasFixture.h"

#include "draw/CanvasControl.h"
#include "platform/display/KeyEvent.h"
#include "platform/host/StageWidget.h"

#include <QApplication>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

namespace vorel::test {
namespace {

using platform::KeyEvent;

void expectMatrixNear(const QTransform& actual, const QTransform& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.m11(), expected.m11(), tolerance);
    EXPECT_NEAR(actual.m12(), expected.m12(), tolerance);
    EXPECT_NEAR(actual.m21(), expected.m21(), tolerance);
    EXPECT_NEAR(actual.m22(), expected.m22(), tolerance);
    EXPECT_NEAR(actual.dx(), expected.dx(), tolerance);
    EXPECT_NEAR(actual.dy(), expected.dy(), tolerance);
}

class CanvasControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage = std::make_shared<platform::Stage>(800, 480);
        canvas = std::make_shared<RectCanvas<CanvasControl>>();
        stage->addChild(canvas);
        canvas->canvasWidth = 1920;
        canvas->canvasHeight = 1080;
        canvas->setGrid(0, 0, 800, 480);
        canvas->update();
    }
    // Lets every transition and the deferred re-render finish.
    void settle() { time->advance(1000); }

    QTransform fitted() const {
        const double s = 800.0 / 1920;
        return QTransform::fromScale(s, s) * QTransform::fromTranslate(0, 15);
    }

    VirtualTime time;
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<RectCanvas<CanvasControl>> canvas;
};

TEST_F(CanvasControlTest, FitPutsTheWholePaperIntoTheViewCentred) {
    canvas->canvasScaleAdjustment();
    settle();
    expectMatrixNear(canvas->renderMatrix, fitted());

    // After any pans, zooms, turns and mirrors the default view is the fresh fit.
    canvas->canvasRotate(0.7);
    canvas->canvasTranslate(33, -12);
    canvas->canvasScale(3, false);
    canvas->invertHorizontal();
    settle();
    canvas->canvasMatrixToDefault();
    settle();
    expectMatrixNear(canvas->renderMatrix, fitted());

    // A rotated view is fitted with its rotation kept.
    canvas->canvasRotate(std::numbers::pi / 2);
    canvas->canvasScaleAdjustment();
    settle();
    const QRectF paper = canvas->renderMatrix.mapRect(QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(paper.height(), 480, 1e-6);
    EXPECT_NEAR(paper.center().x(), 400, 1e-6);
    EXPECT_NEAR(paper.center().y(), 240, 1e-6);

    // A new view size gets its own fit.
    canvas->setGrid(0, 0, 1000, 480);
    canvas->update();
    canvas->canvasMatrixToDefault();
    settle();
    const QRectF refit = canvas->renderMatrix.mapRect(QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(refit.width(), 480 * 1920.0 / 1080, 1e-6);
    EXPECT_NEAR(refit.center().x(), 500, 1e-6);
}

TEST_F(CanvasControlTest, ViewChangesShowVectorsAndRenderOnce100MsAfterTheLast) {
    int renders = 0;
    canvas->onRendering = [&] { ++renders; };
    canvas->canvasTranslate(10, 0);
    EXPECT_TRUE(canvas->isVector());
    time->advance(60);
    canvas->canvasTranslate(10, 0);
    time->advance(99);
    EXPECT_TRUE(canvas->isVector());
    renders = 0;
    time->advance(1);
    EXPECT_FALSE(canvas->isVector());
    EXPECT_GT(renders, 0);
    EXPECT_EQ(canvas->renderMatrix, QTransform::fromTranslate(20, 0));
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 25, 5), 0xFFFFFFFFu);
    EXPECT_EQ(canvas->layerImage(0)->pixel(15, 5), 0u);
}

// A room's strokes and removals arrive while the opening fit still runs; their deferred
// re-render must not leave the layers at the matrix of that moment.
TEST_F(CanvasControlTest, ARerenderDueDuringAFitLeavesTheLayersAtTheFittedView) {
    canvas->canvasScaleAdjustment();
    time->advance(20);
    canvas->canvasTranslate(0, 0);
    time->advance(150);
    EXPECT_TRUE(canvas->isVector()) << "vector mode ended while the view still moved";
    settle();
    EXPECT_FALSE(canvas->isVector());
    expectMatrixNear(canvas->renderMatrix, fitted());
    EXPECT_EQ(canvas->statusText(), QStringLiteral("41 %"));
    // The paper lies between rows 15 and 465 of the layer picture.
    EXPECT_EQ(canvas->layerImage(0)->pixel(400, 10), 0u);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 400, 20), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 790, 460), 0xFFFFFFFFu);
    EXPECT_EQ(canvas->layerImage(0)->pixel(400, 470), 0u);
}

// A fitted view follows the window's size until the user moves it; Fit makes it follow again.
TEST_F(CanvasControlTest, AResizeRefitsAFittedViewButNotOneTheUserMoved) {
    const auto resize = [&](int width, int height) {
        canvas->setGrid(0, 0, width, height);
        canvas->update();
    };
    const auto expectFitted = [&](double width, double height) {
        const QRectF paper = canvas->renderMatrix.mapRect(QRectF(0, 0, 1920, 1080));
        const double s = std::min(width / 1920, height / 1080);
        EXPECT_NEAR(paper.width(), 1920 * s, 1e-6);
        EXPECT_NEAR(paper.center().x(), width / 2, 1e-6);
        EXPECT_NEAR(paper.center().y(), height / 2, 1e-6);
    };
    // During the opening fit, and after it.
    canvas->canvasScaleAdjustment();
    time->advance(100);
    resize(1000, 600);
    settle();
    expectFitted(1000, 600);
    resize(640, 480);
    expectFitted(640, 480);
    EXPECT_FALSE(canvas->isVector()) << "a refit at rest is drawn at once";
    EXPECT_EQ(canvas->statusText(), QStringLiteral("33 %"));

    // Zoomed: the view stays as the user left it, only kept centred.
    canvas->canvasScale(2, false, 0.1);
    settle();
    const QTransform zoomed = canvas->renderMatrix;
    resize(800, 480);
    settle();
    expectMatrixNear(canvas->renderMatrix, zoomed * QTransform::fromTranslate(80, 0));
    canvas->canvasScaleAdjustment();
    settle();
    canvas->canvasTranslate(5, 0);
    resize(900, 480);
    settle();
    EXPECT_NEAR(canvas->renderMatrix.mapRect(QRectF(0, 0, 1920, 1080)).center().x(), 455, 1e-6) << "refitted";

    canvas->canvasMatrixToDefault();
    settle();
    resize(1920, 1080);
    expectFitted(1920, 1080);
}

TEST_F(CanvasControlTest, WheelZoomsAboutThePointerOrTheCentreAndMovesWithModifiers) {
    struct Case {
        double delta;
        Qt::KeyboardModifiers modifiers;
        QTransform expected;
    };
    const QPointF pointer(600, 100);
    const auto zoom = [](double factor, QPointF about) {
        return QTransform::fromTranslate(-about.x(), -about.y()) * QTransform::fromScale(factor, factor) *
               QTransform::fromTranslate(about.x(), about.y());
    };
    QTransform turn;
    turn.rotateRadians(std::numbers::pi * 3 / 100);
    const Case cases[] = {
        {6, {}, zoom(1 + 4.0 / 24, pointer)},
        {-2, {}, zoom(1 - 2.0 / 24, {400, 240})},
        {3, Qt::ControlModifier, QTransform::fromTranslate(0, 6)},
        {-9, Qt::ShiftModifier, QTransform::fromTranslate(-8, 0)},
        {3, Qt::ControlModifier | Qt::ShiftModifier,
         QTransform::fromTranslate(-400, -240) * turn * QTransform::fromTranslate(400, 240)},
    };
    int wheels = 0;
    canvas->onMouseWheel = [&] { ++wheels; };
    for (const Case& c : cases) {
        canvas->renderMatrix = QTransform();
        stage->wheel(pointer, c.delta, c.modifiers);
        settle();
        expectMatrixNear(canvas->renderMatrix, c.expected);
    }
    EXPECT_EQ(wheels, 5);
}

// A touchpad or a fine wheel reports fractions of a notch; they add up to whole steps.
TEST_F(CanvasControlTest, FractionalWheelStepsFromTheWindowAddUpToZooms) {
    QApplication::setWheelScrollLines(3);
    platform::StageWidget window(stage);
    const QPointF pointer(600, 100);
    const auto wheel = [&](int angle) {
        // A sixth of a notch: half a line; touchpads report their pixels too.
        QWheelEvent event(pointer, window.mapToGlobal(pointer), QPoint(0, angle / 4), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(&window, &event);
        settle();
    };
    const auto zoom = [](double factor, QPointF about) {
        return QTransform::fromTranslate(-about.x(), -about.y()) * QTransform::fromScale(factor, factor) *
               QTransform::fromTranslate(about.x(), about.y());
    };
    for (int i = 0; i < 4; ++i)
        wheel(20);
    const QTransform zoomedIn = zoom(1 + 1.0 / 24, pointer) * zoom(1 + 1.0 / 24, pointer);
    expectMatrixNear(canvas->renderMatrix, zoomedIn);

    // Turning back: the half step left over is dropped, the next whole step zooms out.
    wheel(20);
    wheel(-20);
    expectMatrixNear(canvas->renderMatrix, zoomedIn);
    wheel(-20);
    expectMatrixNear(canvas->renderMatrix, zoomedIn * zoom(1 - 1.0 / 24, {400, 240}));
}

TEST_F(CanvasControlTest, SpaceDragPansAndControlDoublePressReturnsToDefault) {
    stage->keyDown(KeyEvent::KEY_SPACE);
    stage->pointerDown({100, 100});
    stage->pointerMove({130, 90});
    stage->pointerMove({150, 80});
    stage->pointerUp({150, 80});
    stage->keyUp(KeyEvent::KEY_SPACE);
    EXPECT_TRUE(canvas->sent.isEmpty()) << "a pan draws nothing";
    settle();
    EXPECT_EQ(canvas->renderMatrix, QTransform::fromTranslate(50, -20));

    // Control drag turns the view about its centre by the pointer's angle.
    stage->keyDown(KeyEvent::KEY_CONTROL);
    stage->pointerDown({600, 240});
    stage->pointerMove({400, 440});
    stage->pointerUp({400, 440});
    settle();
    EXPECT_NEAR(canvas->renderMatrix.map(QPointF(400, 240)).x(), 400 + 20, 1e-6) << "quarter turn";
    EXPECT_NEAR(canvas->renderMatrix.map(QPointF(400, 240)).y(), 240 + 50, 1e-6);

    time->advance(500);
    stage->pointerDown({300, 300});
    stage->pointerUp({300, 300});
    time->advance(150);
    stage->pointerDown({304, 303});
    stage->pointerUp({304, 303});
    settle();
    expectMatrixNear(canvas->renderMatrix, fitted());
    // The third quick press finds the remembered position cleared.
    canvas->renderMatrix = QTransform();
    stage->pointerDown({304, 303});
    stage->pointerUp({304, 303});
    settle();
    EXPECT_TRUE(canvas->renderMatrix.isIdentity());
    stage->keyUp(KeyEvent::KEY_CONTROL);
    EXPECT_TRUE(canvas->sent.isEmpty());
}

TEST_F(CanvasControlTest, SecondFingerBreaksTheStrokeAndTwoFingersMoveTheView) {
    stage->touchBegin(1, {100, 100});
    EXPECT_TRUE(canvas->activeTool().isUsing);
    stage->touchBegin(2, {300, 100});
    EXPECT_FALSE(canvas->activeTool().isUsing);

    // The second finger moves away: the view turns and zooms about the first finger.
    stage->touchMove(2, {100, 300});
    const QPointF first = canvas->renderMatrix.map(QPointF(100, 100));
    EXPECT_NEAR(first.x(), 100, 1e-9);
    EXPECT_NEAR(first.y(), 100, 1e-9);
    const QPointF second = canvas->renderMatrix.map(QPointF(300, 100));
    EXPECT_NEAR(second.x(), 100, 1e-9);
    EXPECT_NEAR(second.y(), 300, 1e-9);
    // Small moves and moves of the first finger alone change nothing.
    const QTransform before = canvas->renderMatrix;
    stage->touchMove(2, {101, 301});
    stage->touchMove(1, {120, 100});
    EXPECT_EQ(canvas->renderMatrix, before);

    // Lifting one finger keeps drawing blocked until the other is lifted too.
    stage->touchEnd(2, {100, 300});
    stage->pointerDown({200, 200});
    stage->pointerUp({200, 200});
    stage->touchEnd(1, {120, 100});
    EXPECT_TRUE(canvas->sent.isEmpty());
    settle();
    stage->touchBegin(3, {200, 200});
    stage->touchEnd(3, {200, 200});
    EXPECT_EQ(canvas->sent.size(), 1);
}

TEST_F(CanvasControlTest, ContextMenuOffersTheFourViewEntriesAndBreaksTheTool) {
    const auto menu = stage->contextMenuAt({100, 100});
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->customItems.size(), 4u);
    EXPECT_TRUE(menu->customItems[0]->separatorBefore);
    EXPECT_FALSE(menu->customItems[1]->separatorBefore);
    stage->pointerDown({100, 100});
    EXPECT_TRUE(canvas->activeTool().isUsing);
    stage->contextMenuAt({100, 100});
    EXPECT_FALSE(canvas->activeTool().isUsing);

    canvas->renderMatrix = QTransform::fromScale(2, 2);
    menu->customItems[2]->select();
    settle();
    expectMatrixNear(canvas->renderMatrix, fitted());
}

} // namespace
} // namespace vorel::test
