// SPDX-License-Identifier: MIT
#include "colour/ColorTileSet.h"

#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "platform/store/Store.h"
#include "room/Setting.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <vector>

namespace vorel {
namespace {

using platform::Stage;

// Every palette of the process shares one palette list in the default store, and one selected
// tile number. Each test starts from a first run: no palette list and tile 0 selected.
class ColorTileSetTest : public ::testing::Test {
protected:
    // The store directory is set once for the whole suite, so the tests share one folder and SetUp
    // has to undo what the test before left in it. The folder must live until the last test has
    // run.
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        platform::Store::setStoreDirectory(folder->path());
    }
    // Destroying the QTemporaryDir also removes the folder and the store files in it.
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override {
        platform::StoreRecord section = Setting::getSetting(ColorTileSet::SECTION);
        for (const QString& key : section.keys())
            section.remove(key);
        // The selected number exists twice: in memory for the run and in the store. Both are
        // reset, because a tap changes the first and leaves the second alone, and the number in
        // memory would otherwise carry over into the next test.
        ColorTileSet::setSelectedID(0);
        section.setValue(ColorTileSet::SELECTED_ID_KEY, 0);
    }

    // Builds a palette of the given number of columns, four tiles each, on the stage. The grid is
    // set and update() called before it is returned, so tileAt() can be used at once. A second
    // palette of the same test gets the same place on the stage.
    std::shared_ptr<ColorTileSet> makePalette(int columns = 2) {
        auto palette = std::make_shared<ColorTileSet>();
        palette->landscapeCount = columns;
        palette->setGrid(0, 0, 200, 400);
        palette->update();
        stage->addChild(palette);
        palette->onColorChosen = [this](std::uint32_t color) {
            // Colours are logged in hexadecimal without leading zeros: 0xFF0000 becomes "ff0000",
            // but blue, 0x0000FF, just "ff".
            events.push_back(QString::number(color, 16));
        };
        palette->onTileMiddleClick = [this](const std::shared_ptr<ColorPreviewTile>&, int number) {
            events.push_back(QStringLiteral("middle %1").arg(number));
        };
        return palette;
    }

    // Pointer and touch calls take stage points, so the tile's middle is converted from its own
    // coordinates. Tile (0, 3) lies at (4, 301) and measures 94 by 95, which gives (51, 348.5).
    static QPointF centreOf(const std::shared_ptr<ColorPreviewTile>& tile) {
        return tile->localToGlobal(QPointF(tile->interfaceWidth / 2.0, tile->interfaceHeight / 2.0));
    }

    void tap(const std::shared_ptr<ColorPreviewTile>& tile) {
        stage->pointerDown(centreOf(tile));
        stage->pointerUp(centreOf(tile));
    }

    // Reads the list from the store and not from a palette, so a test can tell a written value
    // from one that is merely shown. A missing list reads as empty.
    static QVariantList storedList() {
        return Setting::getSetting(ColorTileSet::SECTION).value(ColorTileSet::COLOR_SETTINGS_KEY).toList();
    }

    static inline QTemporaryDir* folder = nullptr;
    // Long presses are timed by this clock, which moves only when a test advances it. It is
    // declared before the stage and so is built before it and destroyed after it.
    test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 500);
    std::vector<QString> events;
};

TEST_F(ColorTileSetTest, FirstRunShowsTheDefaultColoursColumnByColumn) {
    const auto palette = makePalette();
    // SetUp emptied the section, so these eight entries have come with the first palette.
    EXPECT_EQ(storedList().size(), 8);
    EXPECT_EQ(palette->activeTile(), palette->tileAt(0, 0));
    EXPECT_EQ(palette->color(), 0u);
    EXPECT_EQ(palette->alphaValue(), 255u);

    const std::uint32_t expected[2][4] = {{0x000000, 0x888888, 0xFFFFFF, 0xFF0000},
                                          {0x00FF00, 0x0000FF, 0x00FFFF, 0xFFAA00}};
    // Margins of 4 surround the tiles: two columns of 94 and three margins fill the width of 200,
    // four rows of 95 and five margins the height of 400. The second column therefore starts at 4
    // + 94 + 4 = 102.
    const double lefts[] = {4, 102};
    const double tops[] = {4, 103, 202, 301};
    QImage image(200, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    platform::Renderer::render(*palette, image);
    image.save(test::artifactPath(QStringLiteral("colour-palette.png")));
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 4; ++r) {
            const auto tile = palette->tileAt(c, r);
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->tileColor, expected[c][r]);
            EXPECT_EQ(tile->tileAlpha, 1);
            EXPECT_EQ(tile->x(), lefts[c]);
            EXPECT_EQ(tile->y(), tops[r]);
            EXPECT_EQ(tile->interfaceWidth, 94u);
            EXPECT_EQ(tile->interfaceHeight, 95u);
            const std::optional<ColorTileSet::TileID> id = palette->getTileID(tile);
            ASSERT_TRUE(id);
            // Numbers run down each column before going on to the next: column 1, row 1 is tile 5.
            EXPECT_EQ(id->number, c * 4 + r);
            // Below the gloss the tile shows its colour as it is.
            const QRgb shown = image.pixel(int(lefts[c]) + 47, int(tops[r]) + 80);
            EXPECT_NEAR(qRed(shown), int(expected[c][r] >> 16), 3) << c << "," << r;
            EXPECT_NEAR(qGreen(shown), int((expected[c][r] >> 8) & 0xFF), 3) << c << "," << r;
            EXPECT_NEAR(qBlue(shown), int(expected[c][r] & 0xFF), 3) << c << "," << r;
        }
    }
    // The palette's own background shows in the margins.
    const QRgb margin = image.pixel(100, 200);
    // The point lies between the columns, which end at 98 and start again at 102. The image was
    // filled with white, so 0xF3 in place of 0xFF shows that the palette painted there.
    EXPECT_NEAR(qRed(margin), 0xF3, 3);
    // A tile that belongs to no palette has no number, rather than a default one.
    EXPECT_EQ(palette->getTileID(std::make_shared<ColorPreviewTile>()), std::nullopt);
}

TEST_F(ColorTileSetTest, TapChoosesATileWithoutWritingAnything) {
    const auto palette = makePalette();
    const QVariantList before = storedList();
    tap(palette->tileAt(0, 3));
    EXPECT_EQ(events, (std::vector<QString>{"ff0000"}));
    EXPECT_EQ(palette->color(), 0xFF0000u);
    EXPECT_EQ(palette->alphaValue(), 255u);
    EXPECT_EQ(palette->activeTile(), palette->tileAt(0, 3));
    EXPECT_EQ(storedList(), before);
    // The choice is remembered for this run only.
    EXPECT_EQ(ColorTileSet::selectedID(), 3);
    EXPECT_EQ(Setting::getSetting(ColorTileSet::SECTION).value(ColorTileSet::SELECTED_ID_KEY), 0);
    // A palette built later in the run starts on the same tile.
    EXPECT_EQ(makePalette()->activeTile()->tileColor, 0xFF0000u);
}

TEST_F(ColorTileSetTest, WrittenOpacityAndColourReachTheStoreAndTheNextPalette) {
    const auto palette = makePalette();
    tap(palette->tileAt(0, 3));
    palette->setAlphaValue(128);
    palette->setColor(0xFFCC2200); // as the selector hands it over, opacity in the top byte
    // Opacity is kept as a fraction of 255, here about 0.502. The 0xFF in the top byte of the new
    // colour does not replace it.
    EXPECT_DOUBLE_EQ(palette->activeTile()->tileAlpha, 128 / 255.0);
    const QVariantMap stored = storedList()[3].toMap();
    EXPECT_DOUBLE_EQ(stored.value("alpha").toDouble(), 128 / 255.0);
    EXPECT_EQ(stored.value("color").toUInt(), 0xFFCC2200u);

    const auto later = makePalette();
    EXPECT_EQ(later->activeTile(), later->tileAt(0, 3));
    EXPECT_EQ(later->alphaValue(), 128u);
    EXPECT_EQ(later->color(), 0xFFCC2200u);
    EXPECT_DOUBLE_EQ(later->tileAt(0, 3)->tileAlpha, 128 / 255.0);

    // What is written to the device is what the next start reads.
    ASSERT_TRUE(platform::Store::flushAll());
    platform::Store::setStoreDirectory(folder->path());
    const QVariantMap onDisk =
        platform::Store::open(Setting::DEFAULT_STORE)->root().value(ColorTileSet::SECTION).toMap();
    const QVariantMap entry = onDisk.value(ColorTileSet::COLOR_SETTINGS_KEY).toList()[3].toMap();
    EXPECT_DOUBLE_EQ(entry.value("alpha").toDouble(), 128 / 255.0);
    // 0xFFCC2200 is 4291568128, too large for a signed 32-bit integer, so it is read as 64 bits
    // and then narrowed.
    EXPECT_EQ(static_cast<std::uint32_t>(entry.value("color").toLongLong()), 0xFFCC2200u);
}

// Each byte is stored as a fraction and turned back by a new palette. A conversion that simply cut
// off the decimals could come out one too low wherever the product falls just under a whole
// number.
TEST_F(ColorTileSetTest, EveryOpacityByteSurvivesTheRoundTrip) {
    const auto palette = makePalette();
    for (std::uint32_t alpha = 0; alpha <= 255; ++alpha) {
        palette->setAlphaValue(alpha);
        const auto reread = makePalette();
        ASSERT_EQ(reread->alphaValue(), alpha);
        // Without this the stage would gather 256 palettes on top of one another.
        stage->removeChild(reread);
    }
}

TEST_F(ColorTileSetTest, WritingTheSameValueWritesNothing) {
    // Three columns: tiles 8 to 11 have no entry and show some random colour.
    const auto palette = makePalette(3);
    // Column 2, row 0 is number 2 * 4 + 0 = 8, the first one past the eight stored entries.
    const auto extra = palette->tileAt(2, 0);
    ASSERT_TRUE(extra);
    EXPECT_LT(extra->tileColor, 0xFFFFFFu);
    tap(extra);
    // The tile already has this colour and full opacity, so neither call may add an entry for it.
    palette->setColor(extra->tileColor);
    palette->setAlphaValue(255);
    EXPECT_EQ(storedList().size(), 8);

    palette->setColor(0x123456);
    const QVariantList entries = storedList();
    // The first value that differs creates entry 8, directly after the existing ones, with the
    // opacity filled in as 1.
    ASSERT_EQ(entries.size(), 9);
    EXPECT_EQ(entries[8].toMap().value("color").toUInt(), 0x123456u);
    EXPECT_EQ(entries[8].toMap().value("alpha").toDouble(), 1.0);
    EXPECT_EQ(extra->tileColor, 0x123456u);
}

TEST_F(ColorTileSetTest, LongPressChoosesAndAsksForTheSelector) {
    const auto palette = makePalette();
    const auto blue = palette->tileAt(1, 1);
    stage->touchBegin(1, centreOf(blue));
    // The press counts at exactly 800 ms. Until then not even the colour is chosen.
    time->advance(799);
    EXPECT_EQ(events.size(), 0u);
    time->advance(1);
    // The order matters: the colour is chosen before the selector is asked for, so the handler
    // finds the pressed tile already selected.
    EXPECT_EQ(events, (std::vector<QString>{"ff", "middle 5"}));
    EXPECT_EQ(palette->color(), 0x0000FFu);
    EXPECT_EQ(ColorTileSet::selectedID(), 5);

    // A middle click does the same.
    events.clear();
    stage->pointerDown(centreOf(palette->tileAt(1, 3)), Qt::MiddleButton);
    stage->pointerUp(centreOf(palette->tileAt(1, 3)), Qt::MiddleButton);
    EXPECT_EQ(events, (std::vector<QString>{"ffaa00", "middle 7"}));
}

TEST_F(ColorTileSetTest, DamagedStoreContentReadsAsSomething) {
    platform::StoreRecord section = Setting::getSetting(ColorTileSet::SECTION);
    section.setValue(ColorTileSet::COLOR_SETTINGS_KEY,
                     QVariantList{QVariantMap{{"color", "garbage"}, {"alpha", 7}}, 5, QVariantMap{}});
    // The palette is built after the damage is stored, since it has to read it. Unreadable colour
    // text gives 0, and an opacity of 7, outside 0 to 1, gives 1, as does a missing one.
    const auto palette = makePalette();
    EXPECT_EQ(palette->tileAt(0, 0)->tileColor, 0u);
    EXPECT_EQ(palette->tileAt(0, 0)->tileAlpha, 1);
    EXPECT_EQ(palette->tileAt(0, 2)->tileAlpha, 1);
    section.setValue(ColorTileSet::COLOR_SETTINGS_KEY, QStringLiteral("no list"));
    // A value that is no list at all counts as no list, and the eight defaults take its place.
    EXPECT_EQ(ColorTileSet::colorSettings().size(), 8);
}

} // namespace
} // namespace vorel
