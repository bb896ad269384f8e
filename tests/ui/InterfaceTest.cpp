// SPDX-License-Identifier: MIT
#include "ui/Interface.h"
#include "ui/CustomMenu.h"
#include "ui/InterfaceClip.h"
#include "ui/ScalingClip.h"
#include "ui/Square.h"

#include "platform/display/Bitmap.h"
#include "platform/display/Shape.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using vorel::Interface;
using vorel::InterfaceClip;
using vorel::ScalingClip;
using vorel::Square;
using vorel::platform::Stage;

namespace {

// Exposes the stage an element believes it is on, and records the order of disposal.
struct ProbeElement : Interface {
    explicit ProbeElement(QString label = {}, std::vector<QString>* disposals = nullptr)
        : label(std::move(label)), disposals(disposals) {}
    std::shared_ptr<Stage> onStage() const { return _onStage.lock(); }
    void dispose() override {
        if (disposals)
            disposals->push_back(label);
        Interface::dispose();
    }
    QString label;
    std::vector<QString>* disposals;
};

QImage render(const vorel::platform::DisplayObject& root, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    vorel::platform::Renderer::render(root, image);
    return image;
}

// Premultiplied channels of one pixel, for comparisons with a tolerance of rounding.
void expectPixel(const QImage& image, int x, int y, QRgb expected, int tolerance = 2) {
    const QRgb actual = image.pixel(x, y);
    const int deltas[] = {qAlpha(actual) - qAlpha(expected), qRed(actual) - qRed(expected),
                          qGreen(actual) - qGreen(expected), qBlue(actual) - qBlue(expected)};
    for (int delta : deltas)
        EXPECT_LE(std::abs(delta), tolerance)
            << "at " << x << "," << y << ": " << std::hex << actual << " vs " << expected;
}

constexpr QRgb TRANSPARENT = 0x00000000;
constexpr QRgb OPAQUE_RED = 0xFFFF0000;

} // namespace

TEST(Interface, KnowsItsStageBetweenTheNotifications) {
    auto stage = std::make_shared<Stage>(800, 500);
    auto outer = std::make_shared<ProbeElement>();
    auto inner = outer->addChild(std::make_shared<ProbeElement>());
    std::vector<std::string> events;
    outer->onAddedStage = [&] { events.push_back("outer added"); };
    inner->onAddedStage = [&] {
        events.push_back(std::string("inner added, on stage: ") + (inner->onStage() ? "yes" : "no"));
    };
    outer->onRemovedStage = [&] { events.push_back("outer removed"); };
    inner->onRemovedStage = [&] {
        events.push_back(std::string("inner removed, still knows stage: ") +
                         (inner->onStage() ? "yes" : "no"));
    };

    EXPECT_EQ(inner->onStage(), nullptr);
    stage->addChild(outer);
    EXPECT_EQ(inner->onStage(), stage);
    EXPECT_EQ(outer->onStage(), stage);
    stage->removeChild(outer);
    EXPECT_EQ(inner->onStage(), nullptr);
    EXPECT_EQ(outer->onStage(), nullptr);

    std::sort(events.begin(), events.end());
    EXPECT_EQ(events,
              (std::vector<std::string>{"inner added, on stage: yes", "inner removed, still knows stage: yes",
                                        "outer added", "outer removed"}));
}

TEST(Interface, DisposeEmptiesNestedElementsDepthFirst) {
    std::vector<QString> disposals;
    auto root = std::make_shared<ProbeElement>("root", &disposals);
    auto first = root->addChild(std::make_shared<ProbeElement>("first", &disposals));
    auto nested = first->addChild(std::make_shared<ProbeElement>("nested", &disposals));
    root->addChild(std::make_shared<vorel::platform::Shape>());
    auto last = root->addChild(std::make_shared<ProbeElement>("last", &disposals));
    nested->addChild(std::make_shared<vorel::platform::Shape>());

    root->dispose();
    EXPECT_EQ(disposals, (std::vector<QString>{"root", "first", "nested", "last"}));
    EXPECT_EQ(root->numChildren(), 0);
    EXPECT_EQ(first->numChildren(), 0);
    EXPECT_EQ(nested->numChildren(), 0);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(root->contextMenu(), nullptr);
    EXPECT_EQ(root->addCustomeMenu(QStringLiteral("late")), nullptr);
}

TEST(Interface, OwnMenuWithoutBuiltInEntries) {
    const vorel::platform::ContextMenu::BuiltInItems none{false, false, false, false,
                                                          false, false, false, false};
    EXPECT_EQ(vorel::CustomMenu::contextMenu()->builtInItems, none);

    auto stage = std::make_shared<Stage>(800, 500);
    auto element = stage->addChild(std::make_shared<Square>());
    element->setGrid(0, 0, 100, 100);
    element->update();
    auto other = std::make_shared<Interface>();
    ASSERT_NE(element->contextMenu(), nullptr);
    EXPECT_NE(element->contextMenu(), other->contextMenu());
    EXPECT_EQ(element->contextMenu()->builtInItems, none);

    int opened = 0;
    int zoomed = 0;
    element->onContextMenu = [&] { ++opened; };
    const auto item =
        element->addCustomeMenu(QStringLiteral("ズームイン"), false, true, true, [&] { ++zoomed; });
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->caption, QStringLiteral("ズームイン"));
    EXPECT_TRUE(element->addCustomeMenu(QStringLiteral("next"))->separatorBefore);
    EXPECT_TRUE(other->contextMenu()->customItems.empty());

    const auto menu = stage->contextMenuAt(QPointF(50, 50));
    EXPECT_EQ(menu, element->contextMenu());
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(menu->customItems.size(), 2u);
    menu->customItems.front()->select();
    EXPECT_EQ(zoomed, 1);
}

TEST(Square, PaintsItsLogicalSize) {
    auto root = std::make_shared<Interface>();
    auto filled = root->addChild(std::make_shared<Square>());
    filled->fillColor = 0xFF0000;
    filled->fillAlpha = 1;
    filled->setGrid(10, 10, 40.8, 20);
    filled->update();
    auto outlined = root->addChild(std::make_shared<Square>());
    outlined->fill = false;
    outlined->line = true;
    outlined->lineSize = 2;
    outlined->lineColor = 0x0000FF;
    outlined->setGrid(60, 10, 30, 30);
    outlined->update();
    auto plain = root->addChild(std::make_shared<Square>());
    plain->setGrid(10, 40, 20, 20);
    plain->update();

    const QImage image = render(*root, 100, 70);
    image.save(vorel::test::artifactPath(QStringLiteral("ui-squares.png")));
    expectPixel(image, 11, 11, OPAQUE_RED);
    expectPixel(image, 49, 29, OPAQUE_RED);
    expectPixel(image, 51, 20, TRANSPARENT); // the width's fraction is cut off
    expectPixel(image, 9, 20, TRANSPARENT);
    expectPixel(image, 60, 25, 0xFF0000FF);
    expectPixel(image, 89, 25, 0xFF0000FF);
    expectPixel(image, 75, 25, TRANSPARENT);
    expectPixel(image, 15, 45, qPremultiply(qRgba(0x44, 0x66, 0x88, 128)));

    // A new logical size shows only after update.
    filled->setGrid(10, 10, 20, 20);
    expectPixel(render(*root, 100, 70), 40, 20, OPAQUE_RED);
    filled->update();
    const QImage resized = render(*root, 100, 70);
    expectPixel(resized, 40, 20, TRANSPARENT);
    expectPixel(resized, 25, 25, OPAQUE_RED);
}

TEST(ScalingClip, FitsTheClipUniformlyAndCentresIt) {
    auto holder = std::make_shared<ScalingClip>();
    auto clip = holder->addChild(std::make_shared<Square>());
    clip->fillColor = 0xFF0000;
    clip->fillAlpha = 1;
    clip->setGrid(5, 5, 170, 170);
    clip->update();
    holder->setScalingClip(clip);
    holder->setGrid(0, 0, 280, 300);
    holder->update();

    EXPECT_DOUBLE_EQ(clip->scaleX(), 280.0 / 170.0);
    EXPECT_DOUBLE_EQ(clip->scaleY(), 280.0 / 170.0);
    EXPECT_NEAR(clip->x(), 0, 1e-9);
    EXPECT_NEAR(clip->y(), 10, 1e-9);
    EXPECT_EQ(clip->interfaceWidth, 170u);

    const QImage image = render(*holder, 280, 300);
    image.save(vorel::test::artifactPath(QStringLiteral("ui-scaling-clip.png")));
    expectPixel(image, 140, 8, TRANSPARENT);
    expectPixel(image, 140, 12, OPAQUE_RED);
    expectPixel(image, 140, 288, OPAQUE_RED);
    expectPixel(image, 140, 292, TRANSPARENT);
    expectPixel(image, 1, 150, OPAQUE_RED);
    expectPixel(image, 278, 150, OPAQUE_RED);

    // Wider than tall: the height decides and the clip is centred across.
    holder->setGrid(0, 0, 400, 170);
    holder->update();
    EXPECT_DOUBLE_EQ(clip->scaleX(), 1.0);
    EXPECT_DOUBLE_EQ(clip->x(), 115);
    EXPECT_DOUBLE_EQ(clip->y(), 0);
}

TEST(InterfaceClip, StretchesThePictureAndReportsDragsBeyondIt) {
    auto stage = std::make_shared<Stage>(800, 500);
    auto image = std::make_shared<QImage>(50, 40, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::red);
    for (const bool plainPicture : {false, true}) {
        std::shared_ptr<vorel::platform::DisplayObject> picture;
        if (plainPicture) {
            picture = std::make_shared<vorel::platform::Bitmap>(image);
        } else {
            auto sprite = std::make_shared<vorel::platform::Sprite>();
            sprite->graphics().beginFill(0x00FF00);
            sprite->graphics().drawRect(0, 0, 50, 40);
            picture = sprite;
        }
        auto clip = stage->addChild(std::make_shared<InterfaceClip>(picture));
        clip->setGrid(100, 100, 200, 80);
        clip->update();
        EXPECT_DOUBLE_EQ(picture->width(), 200);
        EXPECT_DOUBLE_EQ(picture->height(), 80);
        EXPECT_EQ(clip->numChildren(), 1);

        std::vector<std::string> events;
        clip->onClipMouseDown = [&] { events.push_back("down"); };
        clip->onClipMouseMove = [&] { events.push_back("move"); };
        clip->onClipMouseUp = [&] { events.push_back("up"); };

        stage->pointerDown(QPointF(150, 150));
        stage->pointerUp(QPointF(150, 150));
        EXPECT_TRUE(events.empty()) << "reports only once enabled";

        clip->setClipMouseEventEnabled(true);
        stage->pointerDown(QPointF(150, 150));
        stage->pointerMove(QPointF(600, 450));
        stage->pointerUp(QPointF(600, 450));
        stage->pointerMove(QPointF(160, 160));
        stage->pointerDown(QPointF(50, 50)); // beside the picture
        stage->pointerUp(QPointF(50, 50));
        EXPECT_EQ(events, (std::vector<std::string>{"down", "move", "up"}))
            << "plain picture: " << plainPicture;

        clip->setClipSprite(nullptr);
        EXPECT_EQ(clip->numChildren(), 0);
        events.clear();
        stage->pointerDown(QPointF(150, 150));
        EXPECT_TRUE(events.empty());
        stage->pointerUp(QPointF(150, 150));
        stage->removeChild(clip);
    }
}
