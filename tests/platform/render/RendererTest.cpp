// SPDX-License-Identifier: MIT
#include "platform/render/Renderer.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/render/ImageCompare.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace vorel::platform;

namespace {

// Builds small display trees, renders them into images and checks single pixels against values
// worked out by hand. Blends, colour transforms, clips, masks, filters and perspective each get
// scenes in which a wrong rule would change a sampled pixel. Where no simple number would do, two
// renderings of the same scene are compared pixel by pixel instead: banded against
// single-threaded, and a plain mask against the same mask wrapped in a sprite. The helpers start
// from a transparent image, so an alpha of 0 means that nothing was painted there.
QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage rendered(const DisplayObject& root, int width, int height, const RenderOptions& options = {}) {
    QImage image = blank(width, height);
    Renderer::render(root, image, options);
    return image;
}

// The alpha belongs to the fill, not to the node, so a test can still set the node's own alpha
// separately.
std::shared_ptr<Shape> rectangle(double x, double y, double width, double height, unsigned rgb,
                                 double alpha = 1) {
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(rgb, alpha);
    shape->graphics().drawRect(x, y, width, height);
    shape->graphics().endFill();
    return shape;
}

// Unpremultiplied.
QRgb colourAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).rgba();
}

// Unpremultiplied channels, compared with a small tolerance for rounding.
::testing::AssertionResult pixelNear(const QImage& image, int x, int y, QRgb expected, int tolerance = 2) {
    const QRgb actual = colourAt(image, x, y);
    // Alpha is compared first. When the expected alpha is 0 the colour channels are ignored, since
    // a fully transparent pixel has no meaningful colour.
    const bool near = std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance &&
                      (qAlpha(expected) == 0 || (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
                                                 std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
                                                 std::abs(qBlue(actual) - qBlue(expected)) <= tolerance));
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is #" << std::hex << actual << ", expected #" << expected;
}

} // namespace

// Backdrop #804020c0... written as channels: backdrop (128, 64, 192), source (64, 192, 255). The
// expected values are the blend formulas worked out by hand on those channels (0..255).
TEST(Renderer, EveryBlendComposesTheSourceOntoTheBackdropByItsArithmetic) {
    struct Case {
        BlendMode blend;
        double sourceAlpha;
        QRgb expected;
    };
    // At half alpha, MULTIPLY and SUBTRACT land midway between the backdrop and the full result.
    // MULTIPLY red: 128 * 64 / 255 = 32, midway from 128 gives 80. SUBTRACT green: 64 - 192 is cut
    // to 0 first, so midway from 64 gives 32. ADD scales the source instead: blue is 192 + 127,
    // cut to 255, where midway would give about 223.
    const Case cases[] = {
        {BlendMode::NORMAL, 1, qRgba(64, 192, 255, 255)},
        {BlendMode::NORMAL, 0.5, qRgba(96, 128, 224, 255)},
        {BlendMode::LAYER, 1, qRgba(64, 192, 255, 255)},
        // b * s
        {BlendMode::MULTIPLY, 1, qRgba(32, 48, 192, 255)},
        {BlendMode::MULTIPLY, 0.5, qRgba(80, 56, 192, 255)},
        // b + s - b * s
        {BlendMode::SCREEN, 1, qRgba(160, 208, 255, 255)},
        {BlendMode::LIGHTEN, 1, qRgba(128, 192, 255, 255)},
        {BlendMode::DARKEN, 1, qRgba(64, 64, 192, 255)},
        {BlendMode::DIFFERENCE, 1, qRgba(64, 128, 63, 255)},
        // min(255, b + s), half a source adds half its channels
        {BlendMode::ADD, 1, qRgba(192, 255, 255, 255)},
        {BlendMode::ADD, 0.5, qRgba(160, 160, 255, 255)},
        // max(0, b - s)
        {BlendMode::SUBTRACT, 1, qRgba(64, 0, 0, 255)},
        {BlendMode::SUBTRACT, 0.5, qRgba(96, 32, 96, 255)},
        // 255 - b; the source's colour never shows
        {BlendMode::INVERT, 1, qRgba(127, 191, 63, 255)},
        {BlendMode::INVERT, 0.5, qRgba(128, 128, 128, 255)},
        // the backdrop keeps the source's coverage
        {BlendMode::ALPHA, 1, qRgba(128, 64, 192, 255)},
        {BlendMode::ALPHA, 0.5, qRgba(128, 64, 192, 128)},
        // the backdrop loses the source's coverage
        {BlendMode::ERASE, 1, qRgba(0, 0, 0, 0)},
        {BlendMode::ERASE, 0.5, qRgba(128, 64, 192, 128)},
        // b > 0.5: 1 - 2 (1 - b)(1 - s); b <= 0.5: 2 b s
        {BlendMode::OVERLAY, 1, qRgba(65, 96, 255, 255)},
        // s <= 0.5: 2 b s; s > 0.5: 1 - 2 (1 - b)(1 - s)
        {BlendMode::HARDLIGHT, 1, qRgba(64, 161, 255, 255)},
        {BlendMode::SHADER, 1, qRgba(64, 192, 255, 255)},
    };
    for (const Case& c : cases) {
        auto root = std::make_shared<Sprite>();
        root->addChild(rectangle(0, 0, 20, 20, 0x8040C0));
        // The source's alpha is set in its fill, so it reaches the blend as the coverage of the
        // painted pixels.
        auto source = root->addChild(rectangle(0, 0, 20, 20, 0x40C0FF, c.sourceAlpha));
        source->setBlendMode(c.blend);
        const QImage image = rendered(*root, 20, 20);
        EXPECT_TRUE(pixelNear(image, 10, 10, c.expected))
            << blendModeName(c.blend).toStdString() << " at source alpha " << c.sourceAlpha;
    }
}

TEST(Renderer, BlendsTreatUncoveredBackdropAsTheirEdgeCasesRequire) {
    // The source covers only the upper left quarter of the 40 by 40 image: (10, 10) lies inside it
    // and (30, 30) outside. With backdrop false there is nothing beneath the source at all.
    auto blendOver = [](BlendMode blend, bool backdrop) {
        auto root = std::make_shared<Sprite>();
        if (backdrop)
            root->addChild(rectangle(0, 0, 40, 40, 0x8040C0));
        root->addChild(rectangle(0, 0, 20, 20, 0x40C0FF))->setBlendMode(blend);
        return rendered(*root, 40, 40);
    };
    // Outside the object: alpha clears the earlier content, erase and subtract leave it.
    EXPECT_TRUE(pixelNear(blendOver(BlendMode::ALPHA, true), 30, 30, qRgba(0, 0, 0, 0)));
    EXPECT_TRUE(pixelNear(blendOver(BlendMode::ERASE, true), 30, 30, qRgba(128, 64, 192, 255)));
    EXPECT_TRUE(pixelNear(blendOver(BlendMode::SUBTRACT, true), 30, 30, qRgba(128, 64, 192, 255)));
    // With nothing beneath, subtract shows the source and invert shows nothing.
    EXPECT_TRUE(pixelNear(blendOver(BlendMode::SUBTRACT, false), 10, 10, qRgba(64, 192, 255, 255)));
    EXPECT_TRUE(pixelNear(blendOver(BlendMode::INVERT, false), 10, 10, qRgba(0, 0, 0, 0)));
}

TEST(Renderer, LayerBlendIsolatesOverlappingChildrenWhilePlainAlphaDoesNot) {
    // Two opaque red squares overlap from x = 10 to 20 inside a sprite of alpha 0.5. Column 5 sees
    // one square and column 15 sees both, so only column 15 can tell the two ways of applying the
    // alpha apart.
    auto group = [](BlendMode blend) {
        auto root = std::make_shared<Sprite>();
        auto pair = root->addChild(std::make_shared<Sprite>());
        pair->addChild(rectangle(0, 0, 20, 20, 0xFF0000));
        pair->addChild(rectangle(10, 0, 20, 20, 0xFF0000));
        pair->setAlpha(0.5);
        pair->setBlendMode(blend);
        return rendered(*root, 30, 20);
    };
    const QImage plain = group(BlendMode::NORMAL);
    // One square at half alpha: 0.5 * 255 is about 128. Where both are painted separately the
    // coverage is 0.5 + 0.5 * 0.5 = 0.75, or 191.
    EXPECT_TRUE(pixelNear(plain, 5, 10, qRgba(255, 0, 0, 128)));
    EXPECT_TRUE(pixelNear(plain, 15, 10, qRgba(255, 0, 0, 191))); // 0.5 over 0.5
    // As a layer the pair is first put together at full strength and the alpha is applied once to
    // the result, so the overlap is no denser than the rest.
    const QImage layer = group(BlendMode::LAYER);
    EXPECT_TRUE(pixelNear(layer, 5, 10, qRgba(255, 0, 0, 128)));
    EXPECT_TRUE(pixelNear(layer, 15, 10, qRgba(255, 0, 0, 128)));
}

TEST(Renderer, ColourTransformsApplyToTheNodeAndToTheWholeDraw) {
    auto root = std::make_shared<Sprite>();
    auto tinted = root->addChild(rectangle(0, 0, 10, 10, 0xFF8000));
    ColorTransform transform;
    transform.redMultiplier = 0.5;
    transform.blueOffset = 255;
    transform.alphaMultiplier = 0.5;
    tinted->setColorTransform(transform);
    root->addChild(rectangle(10, 0, 10, 10, 0x00FF00));
    const QImage image = rendered(*root, 20, 10);
    // From 0xFF8000: red 255 * 0.5 = 128, green stays 128, blue 0 + 255 = 255, alpha 255 * 0.5 =
    // 128. The neighbour at (15, 5) must stay pure green, since the transform belongs to one node.
    EXPECT_TRUE(pixelNear(image, 5, 5, qRgba(128, 128, 255, 128)));
    EXPECT_TRUE(pixelNear(image, 15, 5, qRgba(0, 255, 0, 255)));
    // Transparent pixels stay transparent: the offset only tints what is painted.
    EXPECT_TRUE(pixelNear(rendered(*root, 30, 10), 25, 5, qRgba(0, 0, 0, 0)));

    RenderOptions options;
    options.colorTransform.greenMultiplier = 0;
    options.colorTransform.redOffset = 100;
    // The green square has no transform of its own, so only the options act on it: green 255 * 0 =
    // 0 and red 0 + 100 = 100.
    EXPECT_TRUE(pixelNear(rendered(*root, 20, 10, options), 15, 5, qRgba(100, 0, 0, 255)));
}

TEST(Renderer, OptionsPlaceClipAndStandInForTheRootsOwnPlacement) {
    auto root = std::make_shared<Sprite>();
    root->addChild(rectangle(0, 0, 10, 10, 0x0000FF));
    // The root's own placement and visibility are replaced by the options.
    root->setPosition(100, 100);
    root->setVisible(false);
    root->setAlpha(0.2);
    RenderOptions options;
    options.transform = QTransform::fromScale(2, 2);
    // The clip is in image pixels and is not scaled with the content. If it were, it would reach
    // to x = 30 and the pixel at (17, 12) would be blue.
    options.clip = QRectF(0, 0, 15, 30);
    QImage image = blank(30, 30);
    // An opaque fill makes untouched pixels recognisable: outside the clip and outside the square
    // the earlier picture must remain.
    image.fill(qRgba(10, 20, 30, 255));
    Renderer::render(*root, image, options);
    // The 10 by 10 square is doubled to 20 by 20. Full blue here shows that the root's position,
    // which would push it out of the image, its hidden state and its alpha of 0.2 all had no
    // effect.
    EXPECT_TRUE(pixelNear(image, 12, 12, qRgba(0, 0, 255, 255)));
    EXPECT_TRUE(pixelNear(image, 17, 12, qRgba(10, 20, 30, 255))); // outside the clip
    EXPECT_TRUE(pixelNear(image, 12, 25, qRgba(10, 20, 30, 255))); // outside the scaled square
}

TEST(Renderer, HiddenAndTransparentChildrenAreNotPainted) {
    auto root = std::make_shared<Sprite>();
    root->addChild(rectangle(0, 0, 10, 10, 0xFF0000))->setVisible(false);
    root->addChild(rectangle(10, 0, 10, 10, 0xFF0000))->setAlpha(0);
    // Erase only takes away from what lies beneath. Over an empty image there is nothing to take,
    // and the red itself must not appear.
    root->addChild(rectangle(20, 0, 10, 10, 0xFF0000))->setBlendMode(BlendMode::ERASE);
    const QImage image = rendered(*root, 30, 10);
    for (int x : {5, 15, 25})
        EXPECT_TRUE(pixelNear(image, x, 5, qRgba(0, 0, 0, 0))) << x;
}

TEST(Renderer, MaskLimitsTheMaskedNodeAndIsNotPaintedItself) {
    auto root = std::make_shared<Sprite>();
    auto content = root->addChild(rectangle(0, 0, 40, 40, 0x0000FF));
    // A mask in the tree keeps its own place.
    auto inTree = root->addChild(rectangle(0, 0, 10, 10, 0xFF0000));
    inTree->setPosition(10, 10);
    // The mask now covers 10 to 20 on both axes. Blue at (5, 5) would mean its position was
    // ignored, and blue at (30, 30) that it did not limit the content.
    content->setMask(inTree);
    QImage image = rendered(*root, 40, 40);
    EXPECT_TRUE(pixelNear(image, 15, 15, qRgba(0, 0, 255, 255)));
    EXPECT_TRUE(pixelNear(image, 5, 5, qRgba(0, 0, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 30, 30, qRgba(0, 0, 0, 0)));

    // A free mask sits in the masked node's parent space, so it follows the parent's placement.
    auto holder = std::make_shared<Sprite>();
    auto inner = holder->addChild(std::make_shared<Sprite>());
    inner->setPosition(20, 0);
    auto masked = inner->addChild(rectangle(0, 0, 20, 40, 0x00FF00));
    // This mask is never added to a tree. Its black fill does not colour the result: only its
    // coverage counts, and the content stays green.
    auto free = rectangle(0, 20, 20, 20, 0x000000);
    masked->setMask(free);
    image = rendered(*holder, 40, 40);
    // The mask starts at y = 20 and moves 20 to the right with the parent, so it covers x 20 to 40
    // and y 20 to 40. Placed in the root's space it would end at x = 20 and miss the content
    // entirely.
    EXPECT_TRUE(pixelNear(image, 30, 30, qRgba(0, 255, 0, 255)));
    EXPECT_TRUE(pixelNear(image, 30, 10, qRgba(0, 0, 0, 0)));

    // A hidden node's mask is still a mask: it stays unpainted where it lives in the tree.
    auto hiddenOwner = root->addChild(rectangle(0, 0, 5, 5, 0x00FF00));
    auto shownMask = root->addChild(rectangle(30, 0, 10, 10, 0xFF0000));
    hiddenOwner->setMask(shownMask);
    hiddenOwner->setVisible(false);
    image = rendered(*root, 40, 40);
    // The blue content is still masked down to its small square, so the only thing that could show
    // here is the red mask itself.
    EXPECT_TRUE(pixelNear(image, 35, 5, qRgba(0, 0, 0, 0)));
}

TEST(Renderer, DropShadowFallsOffsetBehindTheObject) {
    auto root = std::make_shared<Sprite>();
    auto square = root->addChild(rectangle(10, 10, 20, 20, 0xFFFFFF));
    DropShadowFilter shadow; // 4 px at 45 degrees, black, blur 4
    // At 45 degrees a distance of 6 moves the shadow about 4.2 pixels along each axis (6 * 0.707).
    // The square ends at 30, so before blurring its shadow ends near 34.2, and (33, 33) lies
    // between the two.
    shadow.distance = 6;
    square->setFilters({shadow});
    const QImage image = rendered(*root, 50, 50);
    EXPECT_TRUE(pixelNear(image, 20, 20, qRgba(255, 255, 255, 255)));
    const QRgb below = colourAt(image, 33, 33); // beyond the square's corner, inside the shadow
    EXPECT_GT(qAlpha(below), 100);
    EXPECT_LT(qRed(below), 40);
    EXPECT_EQ(qAlpha(image.pixel(7, 7)), 0); // the side the light comes from
    EXPECT_EQ(qAlpha(image.pixel(45, 45)), 0);

    shadow.hideObject = true;
    square->setFilters({shadow});
    // With the object hidden, the shadow shows where the white square was: red was 255 there and
    // must now be nearly 0.
    EXPECT_LT(qRed(colourAt(rendered(*root, 50, 50), 25, 25)), 40);
}

TEST(Renderer, RotationAboutTheVerticalAxisForeshortensInPerspective) {
    // Measures the painted area by columns. In each column it looks for the topmost pixel of more
    // than half alpha; the first such column gives the left edge and the last one the right edge,
    // each with the row of its top. An empty image gives a negative width, which fails the checks
    // that use it.
    auto paintedExtent = [](const QImage& image) {
        int left = image.width(), right = -1, topAtLeft = 0, topAtRight = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    if (x < left) {
                        left = x;
                        topAtLeft = y;
                    }
                    if (x > right) {
                        right = x;
                        topAtRight = y;
                    }
                    // Only the topmost pixel of a column matters, so the search moves on to the
                    // next column.
                    break;
                }
        return std::tuple{right - left + 1, topAtLeft, topAtRight};
    };
    auto root = std::make_shared<Sprite>();
    auto card = root->addChild(std::make_shared<Sprite>());
    // Drawn around its own origin, so the card turns about its middle and stays centred at (100,
    // 100).
    card->addChild(rectangle(-50, -50, 100, 100, 0x336699));
    card->setPosition(100, 100);
    const auto [flatWidth, flatTopLeft, flatTopRight] = paintedExtent(rendered(*root, 200, 200));
    // Unturned, the card spans 50 to 150. Equal tops at both ends show that nothing is tilted yet.
    EXPECT_NEAR(flatWidth, 100, 1);
    EXPECT_EQ(flatTopLeft, flatTopRight);

    card->setRotationY(60);
    const auto [width, topLeft, topRight] = paintedExtent(rendered(*root, 200, 200));
    EXPECT_LT(width, 75); // cos 60 halves it, perspective adds a little
    EXPECT_GT(width, 35);
    EXPECT_NE(topLeft, topRight); // the nearer edge is taller than the farther one
}

TEST(Renderer, BandedRenderingPaintsTheSamePictureAsOneThread) {
    auto root = std::make_shared<Sprite>();
    root->addChild(rectangle(0, 0, 300, 200, 0xF0F0E0));
    // Overlapping curves of changing width, colour and alpha run across the picture. The eight
    // blends take turns, five strokes each, so a pixel's result depends on the strokes being
    // painted in the same order in each band.
    for (int i = 0; i < 40; ++i) {
        auto stroke = std::make_shared<Shape>();
        stroke->graphics().lineStyle(3 + i % 7, 0x102030 * (i + 1), 0.4 + (i % 5) * 0.15);
        stroke->graphics().moveTo(7 * i, 5);
        stroke->graphics().curveTo(150, 7 * i, 300 - 5 * i, 195);
        static const BlendMode blends[] = {BlendMode::NORMAL, BlendMode::MULTIPLY, BlendMode::SUBTRACT,
                                           BlendMode::INVERT, BlendMode::LAYER,    BlendMode::ADD,
                                           BlendMode::DARKEN, BlendMode::ERASE};
        stroke->setBlendMode(blends[i % 8]);
        root->addChild(stroke);
    }
    // The circle sits in the middle of the scene; after scaling by 1.5 it covers rows 60 to 240 of
    // 300, so dividing the picture cuts through its gradient as well as its shadow.
    auto gradient = root->addChild(std::make_shared<Shape>());
    gradient->graphics().beginGradientFill(GradientType::RADIAL, {0xFF0000, 0x0000FF}, {1, 0.2}, {0, 255},
                                           Graphics::createGradientBox(120, 120, 0, 90, 40));
    gradient->graphics().drawCircle(150, 100, 60);
    gradient->graphics().endFill();
    // Its shadow's blur crosses the band borders.
    gradient->setFilters({DropShadowFilter{}});
    auto rotated = root->addChild(rectangle(-20, -20, 40, 40, 0x00AA00, 0.7));
    rotated->setPosition(240, 60);
    rotated->setRotation(30);
    ColorTransform tint;
    tint.greenMultiplier = 0.5;
    rotated->setColorTransform(tint);

    RenderOptions options;
    options.transform = QTransform::fromScale(1.5, 1.5);
    // The scene of 300 by 200 at scale 1.5 fills the 450 by 300 image exactly.
    const QImage single = rendered(*root, 450, 300, options);
    // Neither 450 nor 300 divides evenly by 7, so that run cannot work with bands of equal size. A
    // count of 0 must give the same picture too.
    for (int threads : {2, 7, 0}) {
        QImage banded = blank(450, 300);
        Renderer::renderBanded(*root, banded, options, threads);
        // No tolerance: even a rounding difference at a band's border counts as a failure.
        const ImageDifference difference = compareImages(single, banded, 0);
        EXPECT_TRUE(difference.matches()) << threads << " threads: " << difference.describe().toStdString();
    }
}

TEST(ImageCompare, ReportsSizeAndTheFirstPixelBeyondTheTolerance) {
    QImage a = blank(4, 3);
    QImage b = a.copy();
    EXPECT_TRUE(compareImages(a, b, 0).matches());
    // Red equals alpha in both changed pixels because the format is premultiplied, where a colour
    // channel must not exceed its alpha.
    b.setPixel(2, 1, qRgba(3, 0, 0, 3));
    b.setPixel(3, 2, qRgba(1, 0, 0, 1));
    // The tolerance is inclusive: a difference of 3 passes at 3. At 2 the pixel (2, 1) is
    // reported, while (3, 2), which differs by 1, is not counted.
    EXPECT_TRUE(compareImages(a, b, 3).matches());
    const ImageDifference difference = compareImages(a, b, 2);
    EXPECT_EQ(difference.differingPixels, 1);
    EXPECT_EQ(difference.firstDifference, QPoint(2, 1));
    EXPECT_EQ(difference.largestChannelDelta, 3);
    // Images of different size do not match even at a tolerance that would accept every channel
    // value.
    EXPECT_FALSE(compareImages(a, blank(3, 4), 255).matches());
}

// A mask that is an opaque rectangle on whole device pixels is applied as a clip; it must paint
// what the same drawing paints as a general mask (here the drawing inside a sprite, which is
// always composited through a coverage image). Fractional, turned and non-rectangular masks are
// in the table so a too eager clip shows up as hard edges.
TEST(Renderer, RectangularMaskPaintsWhatTheGeneralMaskPaints) {
    struct MaskCase {
        const char* name;
        std::function<void(Graphics&)> draw;
    };
    // The returned function copies the numbers, since it is called long after these parameters
    // have gone.
    const auto fill = [](double x, double y, double w, double h, double alpha = 1) {
        return [=](Graphics& g) {
            g.beginFill(0x000000, alpha);
            g.drawRect(x, y, w, h);
            g.endFill();
        };
    };
    const std::vector<MaskCase> drawings = {
        {"whole pixels", fill(10, 8, 50, 30)},
        {"fractional edge", fill(10.5, 8, 50, 30.25)},
        {"half transparent", fill(10, 8, 50, 30, 0.5)},
        {"drawn backwards",
         [](Graphics& g) {
             // The same rectangle as the first case, begun at another corner and with its last
             // side left for endFill to close, so a check that expects drawRect's order of points
             // would not recognise it.
             g.beginFill(0x000000);
             g.moveTo(60, 38);
             g.lineTo(60, 8);
             g.lineTo(10, 8);
             g.lineTo(10, 38);
             g.endFill();
         }},
        {"with a hole",
         [](Graphics& g) {
             g.beginFill(0x000000);
             g.drawRect(10, 8, 50, 30);
             // The inner rectangle lies wholly within the first, so the outer bounds are still
             // those of the whole-pixel case, but they no longer describe the coverage.
             g.drawRect(20, 12, 10, 10);
             g.endFill();
         }},
        {"stroked",
         [](Graphics& g) {
             // Half of the 3 pixel line lies outside the filled rectangle, so a clip along the
             // fill's edges would cut 1.5 pixels off each side.
             g.lineStyle(3, 0x000000);
             g.beginFill(0x000000);
             g.drawRect(10, 8, 50, 30);
             g.endFill();
         }},
        {"L shape",
         [](Graphics& g) {
             // The bounds are again 10 to 60 by 8 to 38. A clip taken from the bounds would
             // wrongly show the corner right of x = 30 and below y = 20.
             g.beginFill(0x000000);
             g.moveTo(10, 8);
             g.lineTo(60, 8);
             g.lineTo(60, 20);
             g.lineTo(30, 20);
             g.lineTo(30, 38);
             g.lineTo(10, 38);
             g.endFill();
         }},
    };
    struct Placement {
        const char* name;
        double x, y, scaleX, scaleY, rotation;
    };
    // Mirroring and the quarter turn keep a rectangle on whole pixels: turned, the first drawing
    // covers x 52 to 82 and y 10 to 60. At scale 1.1 its edges 10 and 60 go to 11 and 66, whole
    // but for floating-point rounding, while the fractional drawing stays off the grid.
    const std::vector<Placement> placements = {
        {"none", 0, 0, 1, 1, 0},
        {"moved", 7, -3, 1, 1, 0},
        {"moved by half a pixel", 0.5, 0, 1, 1, 0},
        {"scaled", 0, 0, 2, 1.5, 0},
        {"scaled to a fraction", 0, 0, 1.1, 1, 0},
        {"mirrored", 100, 0, -1, 1, 0},
        {"turned a quarter", 90, 0, 1, 1, 90},
        {"turned a little", 0, 0, 1, 1, 10},
    };
    struct Look {
        double alpha;
        BlendMode blend;
        bool inTree;
    };
    // ALPHA also changes pixels outside the object it is set on, so this look compares what
    // happens beyond the mask's edge as well as inside it.
    const std::vector<Look> looks = {{1, BlendMode::NORMAL, true},
                                     {0.7, BlendMode::NORMAL, false},
                                     {0.7, BlendMode::MULTIPLY, true},
                                     {1, BlendMode::ALPHA, false}};

    // Builds the same scene twice over, differing only in how the mask is made: the bare shape, or
    // with general set, that shape inside a sprite. A fresh tree is built on each call, so no
    // state passes from one rendering to the next.
    const auto scene = [&](const MaskCase& drawing, const Placement& placement, const Look& look,
                           bool general) {
        auto root = std::make_shared<Sprite>();
        root->addChild(rectangle(0, 0, 100, 90, 0x336699, 0.8));
        auto holder = root->addChild(std::make_shared<Sprite>());
        holder->setPosition(3, 4);
        auto masked = holder->addChild(std::make_shared<Sprite>());
        // Backdrop and content are partly transparent, so pixels that are covered twice or too
        // weakly change the result instead of vanishing under an opaque colour.
        masked->addChild(rectangle(0, 0, 70, 50, 0xFFCC00, 0.9));
        auto circle = masked->addChild(std::make_shared<Shape>());
        circle->graphics().beginFill(0xCC0033, 0.6);
        circle->graphics().drawCircle(40, 25, 22.3);
        circle->graphics().endFill();
        masked->setAlpha(look.alpha);
        masked->setBlendMode(look.blend);
        auto shape = std::make_shared<Shape>();
        drawing.draw(shape->graphics());
        std::shared_ptr<DisplayObject> mask = shape;
        if (general) {
            auto wrapper = std::make_shared<Sprite>();
            wrapper->addChild(shape);
            mask = wrapper;
        }
        // The placement goes on the outermost mask object, wrapper or shape, so both variants
        // cover the same area.
        mask->setPosition(placement.x, placement.y);
        mask->setScaleX(placement.scaleX);
        mask->setScaleY(placement.scaleY);
        mask->setRotation(placement.rotation);
        // The holder is the masked node's parent. A free mask is placed in that same space, so
        // both kinds land in the same spot and differ only in being part of the tree.
        if (look.inTree)
            holder->addChild(mask);
        masked->setMask(mask);
        return root;
    };

    // Seven drawings, eight placements, four looks and two view scales make 448 pairs of
    // renderings.
    for (const MaskCase& drawing : drawings)
        for (const Placement& placement : placements)
            for (const Look& look : looks)
                for (const QTransform& view : {QTransform(), QTransform::fromScale(1.25, 1.25)}) {
                    RenderOptions options;
                    // The view scale decides too whether a mask falls on whole pixels. Unplaced,
                    // the first drawing's left edge is at 10 + 3 = 13 in the image, but at 1.25 it
                    // is at 16.25.
                    options.transform = view;
                    const QImage expected =
                        rendered(*scene(drawing, placement, look, true), 140, 120, options);
                    const QImage actual =
                        rendered(*scene(drawing, placement, look, false), 140, 120, options);
                    // Compared without tolerance: a mask applied as a clip must equal the
                    // composited one in every pixel.
                    const ImageDifference difference = compareImages(expected, actual, 0);
                    EXPECT_TRUE(difference.matches())
                        << drawing.name << ", " << placement.name << ", alpha " << look.alpha << ", blend "
                        << static_cast<int>(look.blend) << (look.inTree ? ", in the tree" : ", free")
                        << ", view scale " << view.m11() << ": " << difference.describe().toStdString();
                }
}
