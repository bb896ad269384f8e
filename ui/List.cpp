// SPDX-License-Identifier: MIT
#include "ui/List.h"

#include "platform/codec/NumberText.h"
#include "platform/codec/NumberValue.h"
#include "platform/display/KeyEvent.h"
#include "ui/ControlSkin.h"

namespace vorel {

namespace {

// Lays out a table whose records, visibility flags and row views are vectors matched by index.
// Adding or removing data touches only the first two; update then creates missing views, fills
// them and stacks the visible ones below the header. Scrolling moves the holder of the rows behind
// a fixed mask instead of laying the rows out again. Pointer, focus and arrow keys all select
// through _select, which keeps one row toggled.
constexpr int ROW_PITCH = List::ITEM_HEIGHT + List::MARGINE;

} // namespace

List::List()
    : _background(std::make_shared<platform::Sprite>()), _header(std::make_shared<ListItem>()),
      _rowsHolder(std::make_shared<platform::Sprite>()), _rowsMask(std::make_shared<platform::Shape>()),
      _scrollBar(std::make_shared<ScrollBar>()) {
    addChild(_background);
    addChild(_header);
    addChild(_rowsHolder);
    // The mask is a sibling of the rows' holder, not its child, so it stays in place while the
    // holder scrolls.
    addChild(_rowsMask);
    addChild(_scrollBar);
    _header->setTabEnabled(false);
    _header->buttonEnable = false;
    _rowsHolder->setMask(_rowsMask);
    _scrollBar->minValue = 0;
    // Scroll values are pixels: a top value of 44 lifts the rows by two pitches of 22.
    _scrollBar->onValueChanged = [this] { _rowsHolder->setY(-_scrollBar->valueTop); };
    _keyListener = on(platform::KeyEvent::DOWN, [this](platform::KeyEvent& event) { _onKeyDown(event); });
}

QString List::cellText(const QVariant& value) {
    return platform::isNumber(value) ? platform::shortestNumberText(value.toDouble()) : value.toString();
}

void List::addColumn(const QString& key, const QString& title, quint32 width) {
    columns << key;
    columnsWidth.push_back(width);
    titles.insert(key, title);
}

int List::addData(QVariantMap data) {
    const int index = static_cast<int>(dataProvider.size());
    data.insert(QStringLiteral("_index"), index + 1);
    // The filter sees the record with "_index" already in it, and must run before the record is
    // moved away on the next line.
    propertys.push_back({!_filterFunction || _filterFunction(data)});
    dataProvider.push_back(std::move(data));
    return index;
}

std::optional<QVariantMap> List::getDataAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= dataProvider.size())
        return std::nullopt;
    return dataProvider[index];
}

std::vector<QVariantMap> List::removeDataAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= dataProvider.size())
        return {};
    std::vector<QVariantMap> removed{std::move(dataProvider[index])};
    dataProvider.erase(dataProvider.begin() + index);
    // There can be fewer flags than records, because dataProvider is public and may be filled
    // directly; update adds the absent ones as visible.
    if (static_cast<std::size_t>(index) < propertys.size())
        propertys.erase(propertys.begin() + index);
    return removed;
}

void List::setFilterFunction(Filter filter) {
    _filterFunction = std::move(filter);
    propertys.resize(std::max(propertys.size(), dataProvider.size()));
    for (std::size_t i = 0; i < dataProvider.size(); ++i)
        propertys[i].visible = !_filterFunction || _filterFunction(dataProvider[i]);
    update();
}

std::shared_ptr<ListItem> List::itemAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= _items.size())
        return nullptr;
    return _items[index];
}

void List::update() {
    Interface::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    const int rows = static_cast<int>(dataProvider.size());

    // The header counts as one more row. At a height of 110, four rows need 5 * 22 = 110 and
    // already scroll, while three need 88 and do not.
    const bool scrolling = static_cast<double>(rows + 1) * ROW_PITCH >= height;
    const double rowWidth = scrolling ? width - SCROLL_V_WIDTH : width;
    _scrollBar->setVisible(scrolling);
    if (!scrolling) {
        // Without a bar nothing could bring back rows left at an earlier offset, so they return to
        // the top.
        _scrollBar->valueTop = 0;
        _rowsHolder->setY(0);
    }

    if (!columns.isEmpty()) {
        _header->columns.clear();
        for (const QString& key : columns)
            _header->columns << titles.value(key);
        _header->columnWidth = columnsWidth;
        _header->setGrid(MARGINE, 0, width - 2 * MARGINE, ITEM_HEIGHT);
        _header->update();
    }

    if (propertys.size() < dataProvider.size())
        propertys.resize(dataProvider.size());
    int shown = 0;
    for (int i = 0; i < rows; ++i) {
        if (!propertys[i].visible) {
            // A filtered row gets no view of its own just to be hidden; only an existing one is
            // switched off.
            if (const auto item = itemAt(i))
                item->setVisible(false);
            continue;
        }
        std::shared_ptr<ListItem> item = itemAt(i);
        if (!item)
            item = _createItem(i);
        item->setVisible(true);
        // The place comes from the count of rows shown so far, not from the index, so filtered
        // rows leave no gap. The first visible row lands at 22 + 2 = 24, the second at 46.
        item->setGrid(MARGINE, static_cast<double>(shown + 1) * ROW_PITCH + MARGINE, rowWidth - 2 * MARGINE,
                      ITEM_HEIGHT);
        item->columns.clear();
        for (const QString& key : columns)
            item->columns << cellText(dataProvider[i].value(key));
        item->columnWidth = columnsWidth;
        item->update();
        ++shown;
    }
    // Views left over from a longer table are hidden and kept for reuse.
    for (std::size_t i = rows; i < _items.size(); ++i)
        _items[i]->setVisible(false);

    platform::Graphics& mask = _rowsMask->graphics();
    mask.clear();
    mask.beginFill(0);
    // The visible window starts one pitch down, so rows scrolled upwards vanish at the header
    // instead of covering it.
    mask.drawRect(0, ROW_PITCH, width, height - ROW_PITCH);
    mask.endFill();

    ControlSkin::draw(_background->graphics(), width, height, {});

    _scrollBar->setGrid(width - SCROLL_V_WIDTH - 1, ITEM_HEIGHT + 1, SCROLL_V_WIDTH,
                        height - ITEM_HEIGHT - MARGINE);
    // The range is the height of the rows and valueLength that of the window below the header: ten
    // rows at a height of 110 give 220 against 88.
    _scrollBar->maxValue = static_cast<double>(ROW_PITCH) * rows;
    _scrollBar->valueLength = height - ROW_PITCH;
    _scrollBar->update();
}

// Views are made in row order, so the new one is always the next index.
std::shared_ptr<ListItem> List::_createItem(int index) {
    while (static_cast<int>(_items.size()) <= index) {
        const int row = static_cast<int>(_items.size());
        auto item = _rowsHolder->addChild(std::make_shared<ListItem>());
        item->index = static_cast<quint32>(row);
        item->setVisible(false);
        // Views are never reordered, so the row number captured here stays right for the life of
        // the view.
        item->onRelease = [this, row] { _select(row); };
        item->onFocusIn = [this, row] { _select(row); };
        item->onMiddleMouseDown = [this, row] {
            if (onMiddleSelected)
                onMiddleSelected(row);
        };
        _items.push_back(std::move(item));
    }
    return _items[index];
}

void List::_select(int index) {
    const std::shared_ptr<ListItem> item = itemAt(index);
    // No timing is involved: choosing the selected row again after any delay reports
    // onDoubleSelected and leaves the index alone.
    if (index == _selectedIndex) {
        // A release of the selected toggle has just flipped it off: it goes straight back on.
        if (item) {
            item->toggle = true;
            item->setToggleSelected(true);
        }
        if (onDoubleSelected)
            onDoubleSelected(index);
        return;
    }
    // On the first selection the index is -1, for which itemAt gives null, so there is nothing to
    // switch off.
    if (const auto previous = itemAt(_selectedIndex)) {
        previous->setToggleSelected(false);
        previous->toggle = false;
    }
    if (item) {
        item->toggle = true;
        item->setToggleSelected(true);
    }
    // Stored before the callback, so selectedIndex already names the new row inside onSelected.
    _selectedIndex = index;
    if (onSelected)
        onSelected(index);
}

// The search includes from itself and gives -1 when it runs off either end. With row 1 hidden
// among three, starting at 1 gives 2 going down and 0 going up.
int List::_nextVisibleRow(int from, int direction) const {
    const int rows = static_cast<int>(dataProvider.size());
    for (int i = from; i >= 0 && i < rows; i += direction)
        if (static_cast<std::size_t>(i) >= propertys.size() || propertys[i].visible)
            return i;
    return -1;
}

void List::_onKeyDown(platform::KeyEvent& event) {
    switch (event.keyCode) {
    case platform::KeyEvent::KEY_ENTER:
        if (_selectedIndex < 0)
            return;
        if (const auto item = itemAt(_selectedIndex)) {
            item->toggle = true;
            item->setToggleSelected(true);
        }
        if (onEnterSelected)
            onEnterSelected(_selectedIndex);
        return;
    case platform::KeyEvent::KEY_DOWN:
    case platform::KeyEvent::KEY_UP: {
        const int direction = event.keyCode == platform::KeyEvent::KEY_DOWN ? 1 : -1;
        // With nothing selected, down starts at row 0, while up starts at -1 and so finds nothing.
        // With row 3 selected, up starts at 2.
        const int start = _selectedIndex < 0 ? (direction > 0 ? 0 : -1) : _selectedIndex + direction;
        const int next = _nextVisibleRow(start, direction);
        if (next < 0)
            return;
        _select(next);
        // Reached only when a row was found, so at either end of the table the key keeps its
        // default action.
        event.preventDefault();
        return;
    }
    default:
        return;
    }
}

void List::dispose() {
    _keyListener.reset();
    // These callbacks capture this, while header users and itemAt callers may hold the parts
    // longer than the list lives, so they are emptied before the teardown.
    _scrollBar->onValueChanged = nullptr;
    for (const auto& item : _items) {
        item->onRelease = nullptr;
        item->onFocusIn = nullptr;
        item->onMiddleMouseDown = nullptr;
    }
    Interface::dispose();
}

} // namespace vorel
