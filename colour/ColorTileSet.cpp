// SPDX-License-Identifier: MIT
#include "colour/ColorTileSet.h"

#include "colour/ColorTray.h"
#include "platform/codec/NumberText.h"
#include "room/Setting.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel {

namespace {

// Lays out a grid of colour tiles and keeps their colours in step with one list in the settings
// store. update() creates missing tiles, places them and paints each from the list entry with its
// number. A click only reads: it makes the tile active, takes over its colour and tells the owner.
// setColor() and setAlphaValue() go the other way, from the owner to the active tile and on to its
// stored entry, which getTileID() finds. The chosen number is one static value for all palettes,
// so it decides the starting tile of palettes created later.
const QString COLOR = QStringLiteral("color");
const QString ALPHA = QStringLiteral("alpha");

// The tile the palettes start on; -1 until the store has been read.
int& sharedSelectedID() {
    // Handed out by reference, so callers can set the number without the store write that
    // setSelectedID() adds.
    static int id = -1;
    return id;
}

QVariantMap toVariant(const ColorTileSet::Entry& entry) {
    return {{COLOR, entry.color}, {ALPHA, entry.alpha}};
}

// Store content may come from an older or damaged file: any member that is no number reads as
// the default of its field.
ColorTileSet::Entry fromVariant(const QVariantMap& map) {
    ColorTileSet::Entry entry;
    entry.color = static_cast<std::uint32_t>(platform::readInteger(map.value(COLOR)));
    bool isNumber = false;
    const double alpha = map.value(ALPHA).toDouble(&isNumber);
    // NaN has to be turned away first, because std::clamp would pass it through. Finite values
    // outside the range are pulled in, so 1.5 reads as 1.
    if (isNumber && std::isfinite(alpha))
        entry.alpha = std::clamp(alpha, 0.0, 1.0);
    return entry;
}

// The fraction is dropped, so 0.5 gives 127. Nothing is clamped here: the opacity has to be within
// 0 to 1 already.
std::uint32_t toAlphaValue(double opacity) {
    return static_cast<std::uint32_t>(opacity * 255);
}

} // namespace

// --- shared palette

platform::StoreRecord ColorTileSet::_section() {
    return Setting::getSetting(SECTION);
}

const std::vector<ColorTileSet::Entry>& ColorTileSet::defaultEntries() {
    static const std::vector<Entry> entries = {
        {0x000000, 1}, {0x888888, 1}, {0xFFFFFF, 1}, {0xFF0000, 1},
        {0x00FF00, 1}, {0x0000FF, 1}, {0x00FFFF, 1}, {0xFFAA00, 1},
    };
    return entries;
}

QVariantList ColorTileSet::colorSettings() {
    platform::StoreRecord section = _section();
    const QVariant stored = section.value(COLOR_SETTINGS_KEY);
    // A stored value of any other type is replaced like a missing one. An empty list is kept as it
    // is, and the tiles then have no entries.
    if (stored.typeId() == QMetaType::QVariantList)
        return stored.toList();
    QVariantList entries;
    for (const Entry& entry : defaultEntries())
        entries.push_back(toVariant(entry));
    section.setValue(COLOR_SETTINGS_KEY, entries);
    return entries;
}

std::optional<ColorTileSet::Entry> ColorTileSet::entry(int number) {
    const QVariantList entries = colorSettings();
    // Both a number outside the list and an item that is no map give no entry.
    if (number < 0 || number >= entries.size() || entries[number].typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return fromVariant(entries[number].toMap());
}

int ColorTileSet::selectedID() {
    int& id = sharedSelectedID();
    if (id < 0) {
        platform::StoreRecord section = _section();
        if (!section.contains(SELECTED_ID_KEY))
            section.setValue(SELECTED_ID_KEY, 0);
        // The lower bound also ends the reading: a negative number left here would count as not
        // read yet and send each later call back to the store.
        id = static_cast<int>(std::clamp<qint64>(platform::readInteger(section.value(SELECTED_ID_KEY)), 0,
                                                 std::numeric_limits<int>::max()));
    }
    return id;
}

void ColorTileSet::setSelectedID(int id) {
    // selectedID() loads the stored number if that has not happened yet, so an unchanged number
    // costs no write.
    if (id == selectedID())
        return;
    sharedSelectedID() = id;
    _section().setValue(SELECTED_ID_KEY, id);
}

// --- palette

ColorTileSet::ColorTileSet() {
    // update() creates and draws the tiles, so the backdrop is handed over before it.
    ColorTray::installTileBackdrop();
    update();
}

ColorTileSet::~ColorTileSet() {
    // activeTile() and tileAt() share ownership, so a tile can outlive the palette, but its
    // handlers capture this.
    _disconnectTiles();
}

void ColorTileSet::update() {
    Interface::update();
    const double W = interfaceWidth;
    const double H = interfaceHeight;
    const double m = tileMargine;
    const int columns = std::max(0, landscapeCount);
    const int rows = std::max(0, portraitCount);
    // The table only grows: tiles from an earlier layout are placed and painted again, not
    // replaced.
    if (static_cast<int>(_tiles.size()) < columns)
        _tiles.resize(columns);
    const QVariantList entries = colorSettings();

    int number = 0;
    for (int c = 0; c < columns; ++c) {
        auto& column = _tiles[c];
        if (static_cast<int>(column.size()) < rows)
            column.resize(rows);
        for (int r = 0; r < rows; ++r, ++number) {
            std::shared_ptr<ColorPreviewTile>& tile = column[r];
            if (!tile) {
                tile = _createTile(number);
                // tile refers to the slot in _tiles, which is filled by now. The setters below
                // need that, since they find the entry to change by searching _tiles for the
                // active tile.
                if (number == selectedID()) {
                    _activeTile = tile;
                    if (const std::optional<Entry> selected = entry(number)) {
                        setColor(selected->color);
                        setAlphaValue(toAlphaValue(selected->alpha));
                    }
                }
            }
            // One margin comes off the total, the rest is split evenly, and each tile gives up one
            // margin of its share. With W = 100, m = 4 and 2 columns the share is 48: tiles 44
            // wide at x = 4 and 52, with 4 left on the right.
            tile->setGrid((W - m) / columns * c + m, (H - m) / rows * r + m, (W - m) / columns - m,
                          (H - m) / rows - m);
            // Without a map at this number the tile gets a new random colour on each update() and
            // keeps its opacity.
            if (number < entries.size() && entries[number].typeId() == QMetaType::QVariantMap) {
                const Entry shown = fromVariant(entries[number].toMap());
                tile->tileColor = shown.color;
                tile->tileAlpha = shown.alpha;
            } else {
                // A tile beyond the palette list shows some colour until one is written to it.
                tile->tileColor = QRandomGenerator::global()->bounded(0xFFFFFF);
            }
            tile->update();
        }
    }

    platform::Graphics& background = graphics();
    background.clear();
    background.lineStyle(1, 0x000000, 0.4);
    background.beginFill(0xF0F0F0, 0.8);
    background.drawRect(0, 0, W, H);
    background.endFill();
}

std::shared_ptr<ColorPreviewTile> ColorTileSet::_createTile(int number) {
    auto tile = addChild(std::make_shared<ColorPreviewTile>());
    tile->setName(QString::number(number));
    // The tile lives in this palette, which clears these handlers before it goes.
    std::weak_ptr<ColorPreviewTile> weakTile = tile;
    // The tile owns this handler, so a shared pointer captured in it would keep the tile alive for
    // good.
    tile->onRelease = [this, weakTile] {
        if (const auto chosen = weakTile.lock())
            _chooseTile(chosen);
    };
    tile->onMouseMiddleClick = [this, weakTile] {
        const auto pressed = weakTile.lock();
        const std::optional<TileID> id = pressed ? getTileID(pressed) : std::nullopt;
        if (!id)
            return;
        // Done before the callbacks, so the owner reads the pressed tile's color() and
        // alphaValue(), and what it writes back lands on that tile.
        _takeTileColour(pressed);
        sharedSelectedID() = id->number;
        if (onColorChosen)
            onColorChosen(pressed->tileColor);
        if (onTileMiddleClick)
            onTileMiddleClick(pressed, id->number);
    };
    return tile;
}

void ColorTileSet::_chooseTile(const std::shared_ptr<ColorPreviewTile>& tile) {
    const std::optional<TileID> id = getTileID(tile);
    if (!id)
        return;
    _takeTileColour(tile);
    // The shared number changes only after this callback: selectedID() called inside it still
    // gives the previous tile.
    if (onColorChosen)
        onColorChosen(tile->tileColor);
    sharedSelectedID() = id->number;
}

void ColorTileSet::_takeTileColour(const std::shared_ptr<ColorPreviewTile>& tile) {
    // Choosing only reads the tile: nothing is written to the palette list.
    _activeTile = tile;
    // Assigned directly, since the setters would go on to change the entry.
    _color = tile->tileColor;
    _alphaValue = toAlphaValue(tile->tileAlpha);
}

void ColorTileSet::setColor(std::uint32_t value) {
    // The whole value is compared, top byte included, so 0xFF112233 after 0x112233 counts as a
    // change.
    if (value == _color)
        return;
    _color = value;
    if (!_activeTile)
        return;
    _activeTile->tileColor = value;
    _activeTile->update();
    _changeActiveEntry([value](QVariantMap& changed) { changed[COLOR] = value; });
}

void ColorTileSet::setAlphaValue(std::uint32_t value) {
    value = std::min<std::uint32_t>(value, 255);
    if (value == _alphaValue)
        return;
    _alphaValue = value;
    if (!_activeTile)
        return;
    // Tiles and entries hold fractions: 51 becomes 0.2.
    _activeTile->tileAlpha = value / 255.0;
    _activeTile->update();
    _changeActiveEntry([value](QVariantMap& changed) { changed[ALPHA] = value / 255.0; });
}

void ColorTileSet::_changeActiveEntry(const std::function<void(QVariantMap&)>& change) {
    const std::optional<TileID> id = getTileID(_activeTile);
    if (!id)
        return;
    // The list is a single value in the store, so it is read afresh, changed and written back
    // whole, which keeps changes made through other palettes. With 8 entries and tile 10 active,
    // entries 8, 9 and 10 are added.
    QVariantList entries = colorSettings();
    // Lists have no holes: entries missing before this one are created as well.
    while (entries.size() <= id->number)
        entries.push_back(toVariant(Entry{}));
    // An item that is no map gives way to a default entry, so the field that change leaves alone
    // has a value too.
    QVariantMap changed = entries[id->number].typeId() == QMetaType::QVariantMap ? entries[id->number].toMap()
                                                                                 : toVariant(Entry{});
    change(changed);
    entries[id->number] = changed;
    _section().setValue(COLOR_SETTINGS_KEY, entries);
}

std::shared_ptr<ColorPreviewTile> ColorTileSet::tileAt(int column, int row) const {
    // The row is checked against its own column, as columns can differ in length once the counts
    // have changed.
    if (column < 0 || column >= static_cast<int>(_tiles.size()) || row < 0 ||
        row >= static_cast<int>(_tiles[column].size()))
        return nullptr;
    return _tiles[column][row];
}

std::optional<ColorTileSet::TileID>
ColorTileSet::getTileID(const std::shared_ptr<ColorPreviewTile>& tile) const {
    if (!tile)
        return std::nullopt;
    for (int c = 0; c < static_cast<int>(_tiles.size()); ++c) {
        for (int r = 0; r < static_cast<int>(_tiles[c].size()); ++r) {
            // Has to match the counting in update(): with 4 rows, column 1, row 2 is number 6.
            if (_tiles[c][r] == tile)
                return TileID{c, r, c * portraitCount + r};
        }
    }
    return std::nullopt;
}

void ColorTileSet::_disconnectTiles() {
    for (const auto& column : _tiles) {
        for (const auto& tile : column) {
            if (tile) {
                tile->onRelease = nullptr;
                tile->onMouseMiddleClick = nullptr;
            }
        }
    }
}

void ColorTileSet::dispose() {
    // Comes first because the handlers are reached through _tiles. The destructor's later call
    // then finds no tiles.
    _disconnectTiles();
    _tiles.clear();
    _activeTile.reset();
    Interface::dispose();
}

} // namespace vorel
