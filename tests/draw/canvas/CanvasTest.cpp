// SPDX-License-Identifier: MIT
#include "CanvasFixture.h"

#include "platform/render/ImageCompare.h"
#include "platform/render/Renderer.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>

namespace vorel::test {
namespace {

using platform::BlendMode;

// Drives a canvas on a stage under virtual time and checks three results against each other: the
// vector tree of a layer, the raster image painted from it, and the records sent out. Input goes
// in either as record text or as pointer gestures, whose record returns through input() as its
// echo. After the view matrix or a stroke's visibility is changed directly, rendering() has to run
// before the images are read. Where the canvas takes shortcuts, its images are compared with a
// plain render of the same tree.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives the canvas, so it is set here and reset in TearDown;
        // otherwise the mobile test would change the tests after it.
        Canvas::mobileRendering = false;
        stage = std::make_shared<platform::Stage>(800, 480);
        canvas = std::make_shared<RectCanvas<Canvas>>();
        stage->addChild(canvas);
        canvas->canvasWidth = 1920;
        canvas->canvasHeight = 1080;
        canvas->setGrid(0, 0, 800, 480);
        // The first update leaves the matrix at identity, so until a test sets another view, one
        // canvas unit is one view pixel and the view shows the paper's top left 800 by 480.
        canvas->update();
    }
    void TearDown() override { Canvas::mobileRendering = false; }

    // Layer i as a plain single-threaded render of its vector tree paints it.
    QImage plainRender(int layer) const {
        // Taking the size from the layer's own image keeps the two comparable after a resize.
        QImage image(canvas->layerImage(layer)->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        platform::RenderOptions options;
        // The reference must use the same view and no smoothing, or edges would differ from the
        // layer for reasons unrelated to the shortcut under test.
        options.transform = canvas->renderMatrix;
        options.smoothing = false;
        platform::Renderer::render(*canvas->vectorLayers()[layer], image, options);
        return image;
    }

    // Declared first so that it is destroyed last, after the stage and canvas that run under it.
    VirtualTime time;
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<RectCanvas<Canvas>> canvas;
};

TEST_F(CanvasTest, RecordsArePaintedIntoTheirLayerInArrivalOrder) {
    // The front layer's record comes first on purpose: arrival order counts within a layer and
    // must not decide which layer is in front.
    canvas->input(rectRecord(1, 0, 100, 100, 50, 50, 0xFF0000FF));
    const auto later = canvas->input(rectRecord(0, 0, 100, 100, 50, 50, 0xFFFF0000));
    EXPECT_EQ(later->parent(), canvas->vectorLayers()[0]);
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 1);
    EXPECT_EQ(canvas->vectorLayers()[1]->numChildren(), 1);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 120, 120), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*canvas->layerImage(1), 120, 120), 0xFF0000FFu);
    // The front layer stays in front in what is shown.
    const auto shot = canvas->takeScreenShotBitmapData(true);
    EXPECT_EQ(pixelAt(*shot, 120, 120), 0xFF0000FFu);
    // Layer 0 carries the paper, layer 1 is transparent where nothing was drawn.
    EXPECT_EQ(canvas->getColorFromPoint(0, {400, 240}), 0xFFFFFFFFu);
    // Only the alpha is compared, because the colour bits of a fully transparent pixel carry no
    // meaning.
    EXPECT_EQ(canvas->getColorFromPoint(1, {400, 240}) >> 24, 0u);
    EXPECT_EQ(canvas->getColorFromPoint(1, {120.9, 120.9}), 0xFF0000FFu);
    // A point off the image and a layer index past the last both read as 0 instead of failing.
    EXPECT_EQ(canvas->getColorFromPoint(0, {-1, 10}), 0u);
    EXPECT_EQ(canvas->getColorFromPoint(2, {10, 10}), 0u);
}

TEST_F(CanvasTest, DamagedPrefixesNeverCrashAndKeepTheirDocumentedOutcome) {
    // Layer 2 and beyond: an unattached, unpainted object.
    const auto outside = canvas->input(rectRecord(2, 0, 0, 0, 10, 10, 0xFF000000));
    EXPECT_EQ(outside->parent(), nullptr);
    // Unknown tool: the empty object stays in its layer, and the caller hears of it.
    EXPECT_THROW(canvas->input(rectRecord(0, 0, 0, 0, 10, 10, 0xFF000000, 9)), RecordError);
    // The count is one, not two: the record for layer 2 was never attached here.
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 1);
    // Unknown blend: painted with the normal blend, then reported.
    EXPECT_THROW(canvas->input(rectRecord(0, 40, 300, 300, 20, 20, 0xFF00FF00)), RecordError);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 310, 310), 0xFF00FF00u);
    // Index 1, because the empty object of the unknown tool still holds index 0.
    EXPECT_EQ(canvas->vectorLayers()[0]->getChildAt(1)->blendMode(), BlendMode::NORMAL);
    // Eraser and colour picker bodies paint nothing; empty and garbage records decode to something.
    for (const QString& record : {QStringLiteral("020anything"), QStringLiteral("030"), QString(),
                                  QStringLiteral("\x01\x02"), QStringLiteral(".")}) {
        // Either outcome is accepted for these records, painted or RecordError; an exception of
        // another type still fails the test.
        try {
            canvas->input(record);
        } catch (const RecordError&) {
        }
    }
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 400, 240), 0xFFFFFFFFu);
    // A brush record of another client is drawn although this user has no brush button.
    canvas->input(rectRecord(0, 0, 500, 300, 20, 20, 0xFF123456, 4));
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 510, 310), 0xFF123456u);
}

TEST_F(CanvasTest, OwnStrokeShowsAsGhostUntilItsEchoReplacesIt) {
    canvas->color = 0xFF00AA00;
    stage->pointerDown({100, 100});
    stage->pointerUp({100, 100});
    ASSERT_EQ(canvas->sent.size(), 1);
    const QString record = canvas->sent.front();
    // The three leading digits are layer 0, tool 0 and blend 0.
    EXPECT_TRUE(record.startsWith("000")) << record.toStdString();
    ASSERT_EQ(canvas->_temporarySprite->numChildren(), 1);
    // The stroke enters the layer's tree only when its record comes back, so its place follows
    // arrival order and not the time of drawing.
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 0);

    canvas->input(record);
    EXPECT_EQ(canvas->_temporarySprite->numChildren(), 0);
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 1);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 101, 101), 0xFF00AA00u);
}

TEST_F(CanvasTest, IdenticalOutputsKeepAGhostEachAndClearDropsPendingGhosts) {
    // Two clicks at one spot give equal texts, so ghosts looked up by record text need one entry
    // per stroke; a plain map would lose the second and leave it on screen.
    for (int i = 0; i < 2; ++i) {
        stage->pointerDown({50, 50});
        stage->pointerUp({50, 50});
    }
    ASSERT_EQ(canvas->sent.size(), 2);
    EXPECT_EQ(canvas->sent[0], canvas->sent[1]);
    EXPECT_EQ(canvas->_temporarySprite->numChildren(), 2);
    // One echo takes away one ghost, even though both ghosts match it.
    canvas->input(canvas->sent[0]);
    EXPECT_EQ(canvas->_temporarySprite->numChildren(), 1);
    canvas->input(canvas->sent[1]);
    EXPECT_EQ(canvas->_temporarySprite->numChildren(), 0);

    stage->pointerDown({60, 60});
    stage->pointerUp({60, 60});
    canvas->clear();
    EXPECT_EQ(canvas->_temporarySprite->numChildren(), 0);
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 0);
    // The echo of the cleared ghost is then drawn like any record.
    canvas->input(canvas->sent.back());
    EXPECT_EQ(canvas->vectorLayers()[0]->numChildren(), 1);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 400, 240), 0xFFFFFFFFu) << "the paper stays";
}

TEST_F(CanvasTest, BlendAndToolSelection) {
    canvas->setBlend("multiply");
    EXPECT_EQ(canvas->blendIndex(), 2u);
    // The sprite holding the ghosts carries the blend, so an own stroke looks blended before its
    // echo arrives.
    EXPECT_EQ(canvas->getTemporarySprite()->blendMode(), BlendMode::MULTIPLY);
    canvas->setBlend("no such blend");
    // An unknown name falls back to normal instead of keeping multiply, and the next record shows
    // it with blend digit 0.
    EXPECT_EQ(canvas->blend(), "normal");
    stage->pointerDown({10, 10});
    stage->pointerUp({10, 10});
    EXPECT_TRUE(canvas->sent.back().startsWith("000"));

    canvas->setActiveToolIndex(4);
    EXPECT_EQ(&canvas->activeTool(), canvas->tools()[4].get());
    stage->pointerDown({10, 10});
    stage->pointerUp({10, 10});
    // The second digit is the tool index, so the receiver can pick the same tool.
    EXPECT_TRUE(canvas->sent.back().startsWith("040"));
}

TEST_F(CanvasTest, MousePointIsNudgedMappedAndClampedToThePaper) {
    // Undoing this view means subtracting (10, 20) and doubling, so the nudge of 0.00025 view
    // pixels becomes 0.0005 canvas units, far above the tolerance of 1e-9.
    canvas->renderMatrix = QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(10, 20);
    struct Case {
        QPointF pointer;
        QPointF expected;
    };
    // The first two rows differ by fractions of a pixel and are nudged in opposite directions. The
    // last two are clamped: x = 2000 maps to 3980 and becomes 1919, the last column, not 1920.
    const Case cases[] = {
        {{110.0001, 120.0001}, {(110.0001 - 0.00025 - 10) * 2, (120.0001 - 0.00025 - 20) * 2}},
        {{110.0003, 120.0004}, {(110.0003 + 0.00025 - 10) * 2, (120.0004 + 0.00025 - 20) * 2}},
        {{-50, 5000}, {0, 1079}},
        {{2000, -3}, {1919, 0}},
    };
    for (const Case& c : cases) {
        stage->pointerMove(c.pointer);
        const QPointF point = canvas->getMousePoint();
        EXPECT_NEAR(point.x(), c.expected.x(), 1e-9) << c.pointer.x();
        EXPECT_NEAR(point.y(), c.expected.y(), 1e-9) << c.pointer.y();
    }
}

TEST_F(CanvasTest, ZoomLabelShowsPercentAndTurnsRedAboveTenTimes) {
    canvas->renderMatrix = QTransform();
    // The label is refreshed by rendering(), not by assigning the matrix.
    canvas->rendering();
    EXPECT_EQ(canvas->statusText(), "100 %");
    EXPECT_EQ(canvas->statusColor(), 0x000000u);
    canvas->renderMatrix = QTransform::fromScale(11, 11);
    canvas->rendering();
    EXPECT_EQ(canvas->statusText(), "1100 %");
    EXPECT_EQ(canvas->statusColor(), 0xFF0000u);
}

TEST(CanvasResize, FirstUpdateKeepsThePictureAndLaterOnesKeepItCentred) {
    VirtualTime time;
    // Uses its own canvas because the fixture's has already had its first update, which is the one
    // under test.
    auto canvas = std::make_shared<Canvas>();
    canvas->setGrid(0, 0, 800, 480);
    canvas->update();
    EXPECT_TRUE(canvas->renderMatrix.isIdentity());
    canvas->setGrid(0, 0, 1000, 480);
    canvas->update();
    // The view grew by 200 pixels in width, so the picture moves by half of that.
    EXPECT_EQ(canvas->renderMatrix, QTransform::fromTranslate(100, 0));
    EXPECT_EQ(canvas->layerImage(0)->size(), QSize(1000, 480));
}

TEST_F(CanvasTest, ScreenshotsShowTheViewOrTheFittedPaperAndLeaveTheViewAlone) {
    canvas->renderMatrix = QTransform::fromTranslate(5, 7);
    canvas->rendering();
    canvas->input(rectRecord(1, 0, 0, 0, 100, 100, 0xFFFF0000));
    const QTransform view = canvas->renderMatrix;

    const auto shot = canvas->takeScreenShotBitmapData(true);
    // The shot is one pixel larger than the view in each direction.
    EXPECT_EQ(shot->size(), QSize(801, 481));
    EXPECT_EQ(pixelAt(*shot, 400, 300), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*shot, 50, 50), 0xFFFF0000u);
    // The paper starts at (5, 7) in this view, so (2, 2) lies outside it.
    EXPECT_EQ(qAlpha(shot->pixel(2, 2)), 0) << "outside the paper";
    EXPECT_EQ(canvas->renderMatrix, view);

    const auto unscaled = canvas->takeScreenShotBitmapData(false, true);
    // At the current view (1, 1) would be off the paper; red here shows that this shot ignores the
    // pan.
    EXPECT_EQ(pixelAt(*unscaled, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(unscaled->pixel(400, 300)), 0) << "no paper";

    // 533 by 300: scale 532 / 1920; the red square covers 0..100 canvas units.
    const auto thumb = canvas->takeScreenShotBitmapDataOrderSize(false, 533, 300);
    EXPECT_EQ(thumb->size(), QSize(533, 300));
    const double scale = 532.0 / 1920;
    // Half the paper's height is 149.625 pixels at this scale, so its top edge lies at 0.375 and
    // row 1 is fully inside. The square ends at about column 27.7, so column 29 is clear of it.
    const double top = 150 - scale * 540;
    EXPECT_EQ(pixelAt(*thumb, 1, static_cast<int>(top + 1)), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(thumb->pixel(static_cast<int>(100 * scale + 2), static_cast<int>(top + 1))), 0);
    EXPECT_EQ(qAlpha(thumb->pixel(300, 200)), 0) << "the paper is off";

    // The shots above used another matrix, size and paper setting; all of these, and the layer
    // images, must be back afterwards.
    EXPECT_EQ(canvas->renderMatrix, view);
    EXPECT_TRUE(canvas->background());
    EXPECT_EQ(canvas->layerImage(0)->size(), QSize(800, 480));
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 400, 300), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*canvas->layerImage(1), 50, 50), 0xFFFF0000u);

    // A shot of the view as it stands, paper included, paints neither layer again.
    canvas->input(rectRecord(0, 0, 200, 200, 100, 100, 0xFF00FF00));
    // Qt gives an image a new cache key when its pixels are altered, so equal keys show that the
    // layer was not painted, which equal pixels could not.
    const std::array before = {canvas->layerImage(0)->cacheKey(), canvas->layerImage(1)->cacheKey()};
    const auto again = canvas->takeScreenShotBitmapData(true);
    EXPECT_EQ(pixelAt(*again, 250, 250), 0xFF00FF00u);
    EXPECT_EQ(canvas->layerImage(0)->cacheKey(), before[0]);
    EXPECT_EQ(canvas->layerImage(1)->cacheKey(), before[1]);
}

// Every blend, translucent colours, both layers, a zoomed and rotated view: what the images hold
// after incremental input, after hiding, showing and removing strokes, and after the view moved,
// must be what a plain full render of the vector trees paints.
TEST_F(CanvasTest, FastPathsPaintWhatAPlainFullRenderPaints) {
    // Each call applies before the earlier ones, so a point is first shifted by (-960, -540), then
    // scaled, turned and placed at (400, 240). The paper's centre thus lands on the view's centre.
    canvas->renderMatrix =
        QTransform().translate(400, 240).rotate(17).scale(0.61, 0.61).translate(-960, -540);
    canvas->rendering();
    QRandomGenerator random(7);
    std::vector<std::shared_ptr<platform::Shape>> objects;
    for (int i = 0; i < 300; ++i) {
        const int blend = i % 15;
        // With up to 159 units added, a rectangle can reach past the paper's right or lower edge,
        // so clipping there is covered too.
        const double x = random.bounded(1800), y = random.bounded(1000);
        const double w = 10 + random.bounded(150), h = 10 + random.bounded(150);
        const quint32 alpha = i % 3 == 0 ? 0xFF : 40 + random.bounded(200);
        const quint32 argb = (alpha << 24) | (random.generate() & 0xFFFFFF);
        // Every seventh record goes to layer 1; the rest pile up on layer 0, where the strokes
        // hidden below all lie.
        const auto object = canvas->input(rectRecord(i % 7 == 0 ? 1 : 0, blend, x, y, w, h, argb));
        objects.push_back(object);
    }
    const auto expectSame = [&](const char* step) {
        // Both layers are compared at each step, so a repaint that damages the untouched layer is
        // caught as well.
        for (int layer = 0; layer < Canvas::LAYER_COUNT; ++layer) {
            const auto difference =
                platform::compareImages(plainRender(layer), *canvas->layerImage(layer), 1);
            EXPECT_TRUE(difference.matches())
                << step << ", layer " << layer << ": " << difference.describe().toStdString();
        }
    };
    expectSame("incremental input");

    // Undo of strokes that are not alpha-blended repaints only where they were.
    for (const std::size_t index : {299u, 298u, 290u, 151u, 3u})
        objects[index]->setVisible(false);
    canvas->rendering();
    expectSame("hidden");
    objects[151]->setVisible(true);
    // This stroke is already hidden, so its removal must leave the picture alone; the visible
    // change comes from stroke 151.
    objects[298]->parent()->removeChild(objects[298]);
    canvas->rendering();
    expectSame("shown and removed");
    // An alpha-blend stroke reaches the whole layer.
    objects[10]->setVisible(false);
    canvas->rendering();
    expectSame("alpha blend hidden");

    canvas->renderMatrix = QTransform::fromScale(0.4, 0.4);
    canvas->rendering();
    expectSame("after a view change");
}

// A record too large to paint within a frame goes to a worker, and the records after it on its
// layer wait there in order, so input returns at once; the finished picture is the plain one.
TEST_F(CanvasTest, HeavyRecordsPaintOnAWorkerAndLaterOnesWaitInOrder) {
    canvas->renderMatrix = QTransform::fromScale(0.4, 0.4);
    canvas->rendering();
    // At scale 0.4 the large square covers 400 * 400 = 160000 pixels and the small one 40 * 40 =
    // 1600, on either side of the limit.
    canvas->heavyPaintPixels = 20'000; // a 400 by 400 view-pixel square is heavy, a small one not
    const QPoint insideBoth = canvas->renderMatrix.map(QPointF(300, 300)).toPoint();
    const QPoint layerOneSpot = canvas->renderMatrix.map(QPointF(1500, 900)).toPoint();

    canvas->input(rectRecord(0, 0, 0, 0, 1000, 1000, 0xFFCC2020));
    // Light enough to paint at once, but multiply depends on what lies beneath, so painting it
    // before the large square would give a wrong colour.
    canvas->input(rectRecord(0, 2, 250, 250, 100, 100, 0x802040C0)); // multiply, over the square
    EXPECT_TRUE(canvas->isPainting(0));
    constexpr quint32 paper = 0xFFFFFFFF;
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), insideBoth.x(), insideBoth.y()), paper)
        << "the image waits for the worker";
    // Another layer is not held up.
    canvas->input(rectRecord(1, 0, 1450, 850, 100, 100, 0xFF10A010));
    EXPECT_FALSE(canvas->isPainting(1));
    EXPECT_EQ(pixelAt(*canvas->layerImage(1), layerOneSpot.x(), layerOneSpot.y()), 0xFF10A010u);

    ASSERT_TRUE(waitUntil([&] { return !canvas->isPainting(0); }));
    const auto difference = platform::compareImages(plainRender(0), *canvas->layerImage(0), 1);
    EXPECT_TRUE(difference.matches()) << difference.describe().toStdString();
    // The large square is opaque; had it been painted last, its plain colour would show here.
    EXPECT_NE(pixelAt(*canvas->layerImage(0), insideBoth.x(), insideBoth.y()), 0xFFCC2020u)
        << "the multiplied square lies over the large one";

    // While the layer holds it, renders after a view change or an undo are done there too.
    const auto expectRenderedOnTheWorker = [&](const char* step) {
        // The view must be handed over, not painted here, so the layer is still busy when
        // rendering() returns.
        canvas->rendering();
        EXPECT_TRUE(canvas->isPainting(0)) << step;
        // A failed ASSERT inside this lambda leaves the lambda only; the test itself goes on with
        // the next step.
        ASSERT_TRUE(waitUntil([&] { return !canvas->isPainting(0); })) << step;
        const auto rendered = platform::compareImages(plainRender(0), *canvas->layerImage(0), 1);
        EXPECT_TRUE(rendered.matches()) << step << ": " << rendered.describe().toStdString();
    };
    // The large square still covers 300 * 300 = 90000 pixels, so the layer stays heavy.
    canvas->renderMatrix = QTransform::fromScale(0.3, 0.3);
    expectRenderedOnTheWorker("zoomed out");
    canvas->vectorLayers()[0]->getChildAt(1)->setVisible(false);
    expectRenderedOnTheWorker("the small square undone");
    // A screenshot cannot wait: it paints everything at once, and leaves the view painted.
    const auto shot = canvas->takeScreenShotBitmapDataOrderSize(false, 192, 108);
    EXPECT_FALSE(canvas->isPainting(0));
    // This pixel lies near canvas point (300, 300), inside both squares; the plain red shows that
    // the hidden one was left out.
    EXPECT_EQ(pixelAt(*shot, 30, 30), 0xFFCC2020u);
    EXPECT_TRUE(platform::compareImages(plainRender(0), *canvas->layerImage(0), 1).matches());

    // Clearing drops what the worker still holds: nothing of it ever shows.
    canvas->input(rectRecord(0, 0, 0, 0, 1000, 1000, 0xFFCC2020));
    canvas->clear();
    EXPECT_FALSE(canvas->isPainting(0));
    // Lets a running worker finish and then delivers queued events, so a late result would have
    // its chance to appear before the pixel is read.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), insideBoth.x(), insideBoth.y()), paper);
}

TEST_F(CanvasTest, DesktopVectorModeShowsTheVectorTree) {
    canvas->setIsVector(true);
    EXPECT_TRUE(canvas->_vectorSprite->visible());
    canvas->renderMatrix = QTransform::fromScale(2, 2);
    canvas->rendering();
    // Vector mode shows the new view by giving the sprites its matrix; the ghosts need the same
    // one to stay aligned with the strokes.
    EXPECT_EQ(canvas->_vectorSprite->transform(), canvas->renderMatrix);
    EXPECT_EQ(canvas->_temporarySprite->transform(), canvas->renderMatrix);
    canvas->setIsVector(false);
    EXPECT_FALSE(canvas->_vectorSprite->visible());
    // The layer image keeps the view's size at any zoom; only its contents are rendered anew.
    EXPECT_EQ(canvas->layerImage(0)->size(), QSize(800, 480));
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 10, 10), 0xFFFFFFFFu);
}

TEST_F(CanvasTest, MobileVectorModeMovesASnapshotThatFadesInFiveFrames) {
    Canvas::mobileRendering = true;
    canvas->input(rectRecord(0, 0, 0, 0, 100, 100, 0xFF0000FF));
    canvas->setIsVector(true);
    // Held by the test as well, because the canvas's own member is empty once the fade is over.
    const auto preview = canvas->_mobilePreviewSprite;
    ASSERT_TRUE(preview);
    // The last child is drawn on top, so the snapshot covers the layers beneath it.
    EXPECT_EQ(canvas->getChildIndex(*preview), canvas->numChildren() - 1);
    EXPECT_FALSE(canvas->_vectorSprite->visible());

    // The snapshot follows the view like the paper does.
    canvas->renderMatrix = QTransform::fromScale(2, 2);
    canvas->rendering();
    QImage shown(800, 480, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    platform::RenderOptions options;
    // The sprite is rendered on its own here, so its transform is passed in as the view.
    options.transform = preview->transform();
    platform::Renderer::render(*preview, shown, options);
    // At scale 2 the square spans 0 to 200, so 150 falls inside it and 250 on the paper, which the
    // snapshot contains too.
    EXPECT_EQ(pixelAt(shown, 150, 150), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(shown, 250, 150), 0xFFFFFFFFu);

    canvas->setIsVector(false);
    // The layer is already sharp before the fade starts, so the fading snapshot uncovers a
    // finished picture.
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 150, 150), 0xFF0000FFu) << "re-rendered at the new view";
    for (int frame = 0; frame < 4; ++frame) {
        time->advanceFrame();
        EXPECT_TRUE(preview->parent()) << frame;
        EXPECT_LT(preview->alpha(), 1.0);
    }
    // The fifth frame both detaches the snapshot and clears the canvas's member.
    time->advanceFrame();
    EXPECT_FALSE(preview->parent());
    EXPECT_FALSE(canvas->_mobilePreviewSprite);
}

TEST_F(CanvasTest, TransitionEasesToTheLastTargetOneAtATime) {
    int vectorUpdates = 0;
    canvas->onRenderingVector = [&] { ++vectorUpdates; };
    const QTransform first = QTransform::fromScale(2, 2);
    canvas->transitionMatrix(first, 0.5);
    EXPECT_FALSE(canvas->isVector()) << "nothing happens before the next frame";
    // Half of the 0.5 seconds: the eased share is 1 - 0.5^5, about 0.97, so the scale should be
    // near 1.97.
    time->advance(250);
    EXPECT_TRUE(canvas->isVector());
    EXPECT_GT(vectorUpdates, 0);
    // Quintic ease-out: well past the middle at half the time.
    EXPECT_GT(canvas->renderMatrix.m11(), 1.8);
    EXPECT_LT(canvas->renderMatrix.m11(), 2.0);

    const QTransform second = QTransform::fromTranslate(30, 40);
    // Started while the first transition is still running; it must replace that one, or both would
    // write the matrix.
    canvas->transitionMatrix(second, 0.3);
    time->advance(1000);
    EXPECT_FALSE(canvas->isVector());
    EXPECT_FALSE(canvas->transitionRunning());
    // Compared exactly, since the transition has to end on the target itself and not on a rounded
    // blend.
    EXPECT_EQ(canvas->renderMatrix, second);
    // The paper now begins at (30, 40), so these two pixels on either side of its corner show that
    // the layer was rendered at the final view.
    EXPECT_EQ(canvas->layerImage(0)->pixel(20, 30), 0u);
    EXPECT_EQ(pixelAt(*canvas->layerImage(0), 40, 50), 0xFFFFFFFFu);
}

} // namespace
} // namespace vorel::test
