// SPDX-License-Identifier: MIT
#include "colour/ColorTray.h"

#include "locale/Localizer.h"
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "tests/support/TestSupport.h"
#include "ui/ColorPreviewTile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace vorel {
namespace {

QImage render(const platform::DisplayObject& node, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // An opaque white ground gives the pixel checks a known colour wherever the node draws
    // nothing.
    image.fill(Qt::white);
    platform::Renderer::render(node, image);
    return image;
}

TEST(ColorTray, LockEntriesHoldTheColour) {
    // The text table is loaded before the tray is built, so that the captions and the texts they
    // are compared with come from the same table.
    Localizer::setFromCSV(Localizer::embeddedTable());
    const auto trayNode = std::make_shared<ColorTray>();
    ColorTray& tray = *trayNode;
    int lockChanges = 0;
    tray.onChangeLockColor = [&] { ++lockChanges; };
    const auto& entries = tray.contextMenu()->customItems;
    ASSERT_EQ(entries.size(), 2u);
    const auto lock = entries[0];
    const auto unlock = entries[1];
    EXPECT_EQ(lock->caption, Localizer::from(QStringLiteral("LOCK")));
    EXPECT_EQ(unlock->caption, Localizer::from(QStringLiteral("UNLOCK")));
    EXPECT_TRUE(lock->enabled);
    // A new tray is unlocked, so just the entry that would change something is enabled. The two
    // swap with each change of the lock.
    EXPECT_FALSE(unlock->enabled);

    tray.setColor(0xFF112233);
    lock->select();
    EXPECT_TRUE(tray.lockColor());
    EXPECT_FALSE(lock->enabled);
    EXPECT_TRUE(unlock->enabled);
    EXPECT_EQ(lockChanges, 1);
    tray.setColor(0xFF445566);
    // While the lock holds, a new colour is dropped without an error and the old one stays.
    EXPECT_EQ(tray.color(), 0xFF112233u);
    tray.setLockColor(true);
    // Setting the lock to the state it already has does not call the handler again.
    EXPECT_EQ(lockChanges, 1);
    lock->select(); // disabled now: nothing happens
    EXPECT_EQ(lockChanges, 1);

    unlock->select();
    EXPECT_FALSE(tray.lockColor());
    EXPECT_EQ(lockChanges, 2);
    tray.setColor(0xFF445566);
    EXPECT_EQ(tray.color(), 0xFF445566u);
}

TEST(ColorTray, DrawsTheColourOverTheBackdropWithAnInvertingBlendIcon) {
    auto stage = std::make_shared<platform::Stage>(400, 100);
    auto tray = stage->addChild(std::make_shared<ColorTray>());
    tray->setGrid(0, 0, 80, 80);
    // With no outline, points as close to the edge as (2, 2) can be compared with the bare
    // backdrop further down.
    tray->outlineSize = 0;
    tray->setColor(0xFFFFFFFF);
    tray->update();
    QImage image = render(*tray, 80, 80);
    // The normal icon, a filled square, sits in the lower right quarter and inverts the white.
    EXPECT_EQ(image.pixel(60, 60) & 0xFFFFFF, 0x000000u);
    // The icon covers neither of these two quarters, so the white swatch stays as it is.
    EXPECT_EQ(image.pixel(20, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(60, 20) & 0xFFFFFF, 0xFFFFFFu);

    // A blend without an icon shows the bare swatch; a clear colour shows the backdrop squares.
    tray->blend = QStringLiteral("alpha");
    tray->setColor(0x00000000);
    tray->update();
    image = render(*tray, 80, 80);
    const QImage& texture = *ColorTray::alphaTexutureBitmapData();
    // The texture repeats, so each point is taken modulo its size: with a width of 16, x = 68
    // reads column 4. The last two points lie where the icon was, which shows that it is gone.
    for (QPoint p : {QPoint(2, 2), QPoint(10, 2), QPoint(60, 60), QPoint(68, 60)})
        EXPECT_EQ(image.pixel(p), texture.pixel(p.x() % texture.width(), p.y() % texture.height()));
    // If both squares had one colour, the comparison above would prove little.
    EXPECT_NE(texture.pixel(2, 2), texture.pixel(10, 2));

    // Pressing the icon presses the tray.
    tray->blend = QStringLiteral("normal");
    tray->update();
    int presses = 0;
    tray->onPress = [&] { ++presses; };
    // The press is reported on pointer down, with no release needed. The tray has to be on the
    // stage for the pointer to reach it.
    stage->pointerDown(QPointF(60, 60));
    EXPECT_EQ(presses, 1);
}

TEST(ColorTray, EveryBlendIconShowsAndTheTilesShareTheBackdrop) {
    // A strip of every icon over a half-transparent orange, for a person to look at.
    QImage strip(ColorTray::BLEND_ICONS.size() * 64, 64, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (int i = 0; i < ColorTray::BLEND_ICONS.size(); ++i) {
        const auto tray = std::make_shared<ColorTray>();
        tray->setGrid(0, 0, 64, 64);
        // At half opacity the backdrop squares show through the swatch, so the comparison below
        // has to allow for them.
        tray->setColor(0x80FFAA00);
        tray->blend = ColorTray::BLEND_ICONS[i];
        tray->update();
        const QImage one = render(*tray, 64, 64);
        // Every icon changes the lower right quarter against the same backdrop squares of the
        // upper left one.
        int changed = 0;
        // Compares 24 * 24 = 576 pixels with those 32 further up and left. 32 is twice the
        // texture's width of 16, so the backdrop is the same at both places and a difference comes
        // from the icon.
        for (int y = 36; y < 60; ++y) {
            for (int x = 36; x < 60; ++x)
                changed += one.pixel(x, y) != one.pixel(x - 32, y - 32) ? 1 : 0;
        }
        EXPECT_GT(changed, 20) << ColorTray::BLEND_ICONS[i].toStdString();
        painter.drawImage(i * 64, 0, one);
    }
    painter.end();
    strip.save(test::artifactPath(QStringLiteral("colour-tray-blends.png")));

    // Both calls hand out pointers, so equality means one shared image and not just two that look
    // alike.
    EXPECT_EQ(ColorPreviewTile::backdropTexture(), ColorTray::alphaTexutureBitmapData());
    EXPECT_EQ(ColorTray::alphaTexutureBitmapData()->width(), 16);
}

} // namespace
} // namespace vorel
