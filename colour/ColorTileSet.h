// SPDX-License-Identifier: MIT
#pragma once

#include "platform/store/StoreRecord.h"
#include "ui/ColorPreviewTile.h"
#include "ui/Interface.h"

#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorel {

// The palette of remembered drawing colours: a grid of colour tiles, each with a colour and an
// opacity. A tap chooses a tile's colour; a long press (or middle click) chooses it and asks the
// owner to open the colour selector, whose result the owner writes back through color and
// alphaValue.
//
// The palette colours and the selected tile number are shared by every palette of the process.
// The colours live in the settings store ("sr3netsetting", section "ColorTileSetv3"), so they
// survive a restart; the selected number is read from there once and then only kept in memory.
class ColorTileSet : public Interface {
public:
    static inline const QString SECTION = QStringLiteral("ColorTileSetv3");
    static inline const QString COLOR_SETTINGS_KEY = QStringLiteral("colorSettings_1");
    static inline const QString SELECTED_ID_KEY = QStringLiteral("selectedID");

    // One palette entry: color's low 24 bits are the colour (the top byte may carry an opacity
    // that came from the selector and is never read), alpha is the opacity, 0 to 1.
    struct Entry {
        std::uint32_t color = 0;
        double alpha = 1;
    };
    // Where a tile sits: tile number = column x portraitCount + row.
    struct TileID {
        int column = 0;
        int row = 0;
        int number = 0;
    };

    // Lays the palette out once, which creates its tiles.
    ColorTileSet();
    ~ColorTileSet() override;

    int landscapeCount = 2; // columns
    int portraitCount = 4;  // rows
    int tileMargine = 4;    // gap around and between tiles

    std::function<void(std::uint32_t color)> onColorChosen;
    std::function<void(const std::shared_ptr<ColorPreviewTile>& tile, int number)> onTileMiddleClick;

    // The active tile's colour and opacity (0 to 255). Writing a new value shows it on the active
    // tile and stores it in that tile's palette entry.
    std::uint32_t color() const { return _color; }
    void setColor(std::uint32_t value);
    std::uint32_t alphaValue() const { return _alphaValue; }
    void setAlphaValue(std::uint32_t value);

    std::shared_ptr<ColorPreviewTile> activeTile() const { return _activeTile; }
    std::shared_ptr<ColorPreviewTile> tileAt(int column, int row) const;
    // None for a tile of another palette.
    std::optional<TileID> getTileID(const std::shared_ptr<ColorPreviewTile>& tile) const;

    void update() override;
    void dispose() override;

    // The tile number the palettes start on; the first read takes it from the store. Writing a
    // different number also stores it.
    static int selectedID();
    static void setSelectedID(int id);
    // The palette list in the store, set to the eight default colours when it is missing.
    static QVariantList colorSettings();
    static std::optional<Entry> entry(int number);
    static const std::vector<Entry>& defaultEntries();

private:
    std::shared_ptr<ColorPreviewTile> _createTile(int number);
    void _chooseTile(const std::shared_ptr<ColorPreviewTile>& tile);
    void _takeTileColour(const std::shared_ptr<ColorPreviewTile>& tile);
    void _disconnectTiles();
    // Changes the active tile's entry, creating it (and any missing one before it) first.
    void _changeActiveEntry(const std::function<void(QVariantMap&)>& change);

    static platform::StoreRecord _section();

    // Columns of rows.
    std::vector<std::vector<std::shared_ptr<ColorPreviewTile>>> _tiles;
    std::shared_ptr<ColorPreviewTile> _activeTile;
    std::uint32_t _color = 0;
    std::uint32_t _alphaValue = 255;
};

} // namespace vorel
