// SPDX-License-Identifier: MIT
#include "colour/HSVColorSelector.h"

#include "locale/Localizer.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "platform/text/TextField.h"
#include "tests/support/TestSupport.h"
#include "ui/CrystalButton.h"
#include "ui/Dialog.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>

namespace vorel {
namespace {

using platform::Stage;

constexpr double PI = std::numbers::pi;

// A 170 x 170 selector, as the room screen shows it, at (100, 50) on a larger stage.
class HSVColorSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage->addChild(selector);
        selector->setGrid(100, 50, 170, 170);
        selector->update();
        selector->onColorChange = [this] { ++changes; };
    }

    // A stage point at a screen angle (degrees) and distance from the selector's centre.
    static QPointF around(double degrees, double distance) {
        const double radians = degrees * PI / 180;
        return CENTRE + QPointF(std::cos(radians), std::sin(radians)) * distance;
    }

    QImage render() const {
        QImage image(stage->stageWidth(), stage->stageHeight(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        platform::Renderer::render(*stage, image);
        return image;
    }

    static QRgb pixelAt(const QImage& image, QPointF point) {
        return image.pixel(static_cast<int>(point.x()), static_cast<int>(point.y()));
    }

    static inline const QPointF CENTRE{185, 135};
    test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 300);
    std::shared_ptr<HSVColorSelector> selector = std::make_shared<HSVColorSelector>();
    int changes = 0;
};

void expectColourNear(QRgb actual, QRgb expected, int tolerance = 24) {
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << std::hex << actual << " vs " << expected;
}

TEST_F(HSVColorSelectorTest, RadiiFollowTheSize) {
    EXPECT_EQ(selector->ringRadius(), 75);
    EXPECT_EQ(selector->pickerRadius(), 73);
    selector->setGrid(0, 0, 300, 200);
    EXPECT_EQ(selector->ringRadius(), 90);
    EXPECT_EQ(selector->pickerRadius(), 88);
}

TEST_F(HSVColorSelectorTest, ColourFromRgbTurnsTheTriangleAndPlacesThePicker) {
    selector->setColorFromRGB(0xFFFF0000);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(selector->h, 0);
    EXPECT_EQ(selector->s, 255);
    EXPECT_EQ(selector->v, 255);
    EXPECT_EQ(selector->a, 255);
    EXPECT_EQ(selector->getColorToRGB(), 0xFFFF0000u);
    // The picker sits on the hue corner, which points right.
    const QPointF picker = selector->pickerPosition() + QPointF(100, 50);
    EXPECT_NEAR(picker.x(), around(0, 73).x(), 1e-9);
    EXPECT_NEAR(picker.y(), around(0, 73).y(), 1e-9);

    QImage image = render();
    image.save(test::artifactPath(QStringLiteral("colour-selector-red.png")));
    // Vector parts stay crisp on a dense screen.
    QImage dense(440, 440, QImage::Format_ARGB32_Premultiplied);
    dense.fill(Qt::white);
    platform::RenderOptions doubled;
    doubled.transform = QTransform::fromScale(2, 2).translate(-75, -25);
    platform::Renderer::render(*stage, dense, doubled);
    dense.save(test::artifactPath(QStringLiteral("colour-selector-red@2x.png")));
    expectColourNear(pixelAt(image, around(0, 58)), 0xFF0000);    // hue corner of the triangle
    expectColourNear(pixelAt(image, around(120, 58)), 0x000000);  // black corner
    expectColourNear(pixelAt(image, around(240, 58)), 0xFFFFFF);  // white corner
    expectColourNear(pixelAt(image, picker), 0x00FFFF);           // the mark inverts the red ring
    expectColourNear(pixelAt(image, around(90, 70)), 0x8AFF00);   // ring: hue 63 below the centre
    expectColourNear(pixelAt(image, around(180, 70)), 0x00FFFF);  // ring: cyan on the left
    expectColourNear(pixelAt(image, around(33, 86.5)), 0xFF0000); // opaque end of the arc
    expectColourNear(pixelAt(image, around(90, 50)), 0xFF0000);   // the disc shows the colour

    // Blue turns the hue corner to 240 degrees; black and white follow.
    selector->setColorFromRGB(0xFF0000FF);
    image = render();
    image.save(test::artifactPath(QStringLiteral("colour-selector-blue.png")));
    expectColourNear(pixelAt(image, around(240, 58)), 0x0000FF);
    expectColourNear(pixelAt(image, around(0, 58)), 0x000000);
    expectColourNear(pixelAt(image, around(120, 58)), 0xFFFFFF);
}

TEST_F(HSVColorSelectorTest, OpacityCarriesThroughThePackedForms) {
    selector->setColorFromHSV(0x80000000);
    EXPECT_EQ(selector->getColorToRGB(), 0x80000000u);
    selector->setColorFromRGB(0x40336699);
    EXPECT_EQ(selector->getColorToHSV(), 0x4094AA99u);
    EXPECT_EQ(selector->getColorToRGB(), 0x40336899u);
    EXPECT_EQ(selector->colorCodeText(), QStringLiteral("#336899"));
    selector->setColorFromRGB(0xFF0000FF);
    EXPECT_EQ(selector->colorCodeText(), QStringLiteral("#0000FF"));
}

TEST_F(HSVColorSelectorTest, HueDragFollowsThePointerAnywhereUntilRelease) {
    stage->pointerDown(around(90, 70)); // on the ring, straight below the centre
    EXPECT_DOUBLE_EQ(selector->h, 63.75);
    EXPECT_EQ((selector->getColorToHSV() >> 16) & 0xFF, 63u);
    EXPECT_EQ(changes, 1);

    // Far outside the selector the angle still counts.
    stage->pointerMove(QPointF(0, CENTRE.y()));
    EXPECT_DOUBLE_EQ(selector->h, 127.5);
    stage->pointerMove(around(-90, 5));
    EXPECT_DOUBLE_EQ(selector->h, 191.25);
    EXPECT_EQ(changes, 3);
    stage->pointerUp(around(-90, 5));
    EXPECT_EQ(changes, 4);

    stage->pointerMove(around(0, 70));
    EXPECT_DOUBLE_EQ(selector->h, 191.25);
    EXPECT_EQ(changes, 4);

    // The disc between the triangle and the ring starts a hue drag as well.
    stage->pointerDown(around(180, 62));
    EXPECT_DOUBLE_EQ(selector->h, 127.5);
    stage->pointerUp(around(180, 62));

    // A finger drags the same way.
    stage->touchBegin(7, around(90, 70));
    EXPECT_DOUBLE_EQ(selector->h, 63.75);
    stage->touchMove(7, around(0, 200));
    EXPECT_DOUBLE_EQ(selector->h, 0);
    stage->touchEnd(7, around(0, 200));
    stage->touchBegin(8, QPointF(5, 5));
    stage->touchMove(8, around(90, 70));
    EXPECT_DOUBLE_EQ(selector->h, 0);
}

TEST_F(HSVColorSelectorTest, SaturationAndValueFollowTheBlackCornerAngleAndDistance) {
    // Hue 0: the triangle is not turned. The pointer maps onto a triangle of circumradius 73.
    const double r = 73;
    // On the black corner itself the angle, and so the saturation, is undefined.
    const double ANY = std::nan("");
    stage->pointerDown(CENTRE);
    EXPECT_DOUBLE_EQ(selector->s, 127.5);
    EXPECT_NEAR(selector->v, 170, 1e-9);
    EXPECT_EQ(changes, 1);

    const struct {
        QPointF point;
        double s, v;
    } cases[] = {
        {around(120, r), ANY, 0},                  // on the black corner
        {around(240, r), 0, 255},                  // on the white corner, already outside the drawn triangle
        {around(240, r + 40), 0, 255},             // beyond it on the same line
        {around(0, r), 255, 255},                  // on the hue corner
        {around(300, r / 2), 127.5, 255},          // the middle of the white-hue edge
        {around(120, r) + QPointF(0, 30), 255, 0}, // below the black corner, past the hue edge
    };
    for (const auto& c : cases) {
        stage->pointerMove(c.point);
        if (!std::isnan(c.s)) {
            EXPECT_NEAR(selector->s, c.s, 1e-9) << c.point.x() << "," << c.point.y();
        }
        EXPECT_NEAR(selector->v, c.v, 1e-9) << c.point.x() << "," << c.point.y();
    }
    stage->pointerUp(QPointF(0, 0));

    // On the edges through the black corner, and on its altitude, the mark sits under the pointer.
    selector->setColorFromRGB(0xFF0000FF); // turned by 240 degrees: the black corner is at 0
    const QPointF black = around(0, r);
    const QPointF hue = around(240, r);
    const QPointF white = around(120, r);
    stage->pointerDown(CENTRE);
    for (const QPointF& point : {black + 0.25 * (hue - black), black + 0.6 * (white - black),
                                 black + 0.5 * ((hue + white) / 2 - black)}) {
        stage->pointerMove(point);
        const QPointF mark = selector->pickerPosition() + QPointF(100, 50);
        EXPECT_NEAR(mark.x(), point.x(), 1e-9);
        EXPECT_NEAR(mark.y(), point.y(), 1e-9);
    }
    stage->pointerMove(black);
    EXPECT_EQ(selector->v, 0);
    stage->pointerUp(black);
}

TEST_F(HSVColorSelectorTest, OpacityDragHoldsTheNearestEnd) {
    // Hue 0: the arc's middle points right, opacity 0 at -36 degrees, 255 at +36.
    stage->pointerDown(around(0, 86.5));
    EXPECT_DOUBLE_EQ(selector->a, 127.5);
    const struct {
        double degrees, a;
    } cases[] = {
        {-36, 0}, {36, 255}, {18, 191.25}, {90, 255}, {170, 255}, {-170, 0}, {-90, 0},
    };
    for (const auto& c : cases) {
        stage->pointerMove(around(c.degrees, 120));
        EXPECT_NEAR(selector->a, c.a, 1e-9) << c.degrees;
    }
    stage->pointerUp(around(0, 86.5));
    EXPECT_EQ(changes, 1 + static_cast<int>(std::size(cases)) + 1);
    // The other channels stayed.
    EXPECT_EQ(selector->h, 0);
    EXPECT_EQ(selector->s, 0);
    EXPECT_EQ(selector->v, 0);
}

TEST_F(HSVColorSelectorTest, OpacityArcShowsTheBackdropAtItsTransparentEnd) {
    selector->setColorFromRGB(0xFF1030C0);
    const QImage image = render();
    // Near the opacity-255 end the colour covers the backdrop, near the other end the backdrop
    // (white and light grey squares) shows through.
    const QPointF opaqueEnd = around(selector->h * 360 / 255 + 33, 86.5);
    const QPointF clearEnd = around(selector->h * 360 / 255 - 33, 86.5);
    expectColourNear(pixelAt(image, opaqueEnd), 0x1030C0, 40);
    EXPECT_GT(qRed(pixelAt(image, clearEnd)), 190);
    EXPECT_GT(qGreen(pixelAt(image, clearEnd)), 190);
}

TEST_F(HSVColorSelectorTest, ARemovedSelectorStopsFollowingThePointer) {
    stage->pointerDown(around(90, 70));
    stage->removeChild(selector);
    const double before = selector->h;
    stage->pointerMove(QPointF(0, 0));
    stage->pointerUp(QPointF(0, 0));
    EXPECT_EQ(selector->h, before);
}

TEST_F(HSVColorSelectorTest, TypedColourCodeComesThroughTheMenuDialog) {
    selector->setColorFromRGB(0x80FF0000);
    ASSERT_EQ(selector->contextMenu()->customItems.size(), 1u);
    const auto entry = selector->contextMenu()->customItems[0];
    const auto openDialog = [&] {
        entry->select();
        auto dialog = std::dynamic_pointer_cast<Dialog>(stage->getChildAt(stage->numChildren() - 1));
        time->advanceFrames(2 * Dialog::FADE_IN_FRAMES);
        return dialog;
    };

    const auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    const auto field = std::dynamic_pointer_cast<platform::TextField>(stage->focus());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->selectedText(), QStringLiteral("#FF0000"));
    changes = 0;
    stage->textInput(QStringLiteral("00ff00"));
    stage->keyDown(platform::KeyEvent::KEY_ENTER);
    EXPECT_EQ(selector->getColorToRGB(), 0xFF00FF00u); // typed colours are opaque
    EXPECT_EQ(changes, 3);
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_NE(dialog->parent(), stage);

    // Cancelling closes the dialog and changes nothing.
    const auto cancelled = openDialog();
    std::shared_ptr<CrystalButton> suspend;
    for (const auto& child : cancelled->panel()->children()) {
        if (auto button = std::dynamic_pointer_cast<CrystalButton>(child))
            suspend = button; // the last of the two buttons
    }
    ASSERT_TRUE(suspend);
    const QPointF centre =
        suspend->localToGlobal({suspend->interfaceWidth / 2.0, suspend->interfaceHeight / 2.0});
    stage->pointerDown(centre);
    stage->pointerUp(centre);
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_NE(cancelled->parent(), stage);
    EXPECT_EQ(selector->getColorToRGB(), 0xFF00FF00u);
    EXPECT_EQ(changes, 3);

    // A dialog that outlives its selector changes nothing.
    const auto orphan = openDialog();
    stage->removeChild(selector);
    selector.reset();
    stage->textInput(QStringLiteral("123456"));
    stage->keyDown(platform::KeyEvent::KEY_ENTER);
    EXPECT_TRUE(orphan->closing());
}

TEST(HSVColorSelector, MenuEntryIsCaptionedFromTheTextTable) {
    Localizer::setFromCSV(Localizer::embeddedTable());
    const auto selector = std::make_shared<HSVColorSelector>();
    const auto& entries = selector->contextMenu()->customItems;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->caption, QStringLiteral("RGBカラーコードを入力"));
}

TEST(HSVColorSelector, TypedCodesReadAsOpaqueColours) {
    const struct {
        QString typed;
        std::uint32_t argb;
    } cases[] = {
        {"#00ff00", 0xFF00FF00},
        {"ff8000", 0xFFFF8000},
        {"#1234567", 0xFF234567}, // only the last six digits count
        {"xyz", 0xFF000000},
        {"F80", 0xFF000F80}, // short codes are not expanded
        {"#  AbC123 tail", 0xFFABC123},
        {"12zz34", 0xFF000012},
        {"##123456", 0xFF000000}, // only one "#" is dropped
        {"", 0xFF000000},
        {"#", 0xFF000000},
        {"0x12", 0xFF000000},
        {"-12", 0xFF000000},
        {QString::fromUtf8("١٢٣"), 0xFF000000}, // digits of other scripts are no hexadecimal digits
        {QString(100000, u'f') + "123456", 0xFF123456},
        {QString(100000, u' '), 0xFF000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HSVColorSelector::colorFromTypedCode(c.typed), c.argb) << c.typed.left(20).toStdString();
}

} // namespace
} // namespace vorel
