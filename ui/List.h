// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Shape.h"
#include "ui/ListItem.h"
#include "ui/ScrollBar.h"

#include <QHash>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace vorel {

// A single-selection table: a header row of column titles, then one row per data record showing
// its fields by column key, with a vertical scroll bar that shows only when the rows do not fit.
// A filter can hide rows. Rows are created as needed and never destroyed; extra ones are hidden.
class List : public Interface {
public:
    static constexpr int SCROLL_V_WIDTH = 14;
    static constexpr int ITEM_HEIGHT = 20;
    static constexpr int MARGINE = 2;

    // Whether a data row is shown; one per data row, matched by position.
    struct RowProperty {
        bool visible = true;
    };

    List();

    QStringList columns;
    std::vector<quint32> columnsWidth;
    QHash<QString, QString> titles;

    // The rows. Replacing it wholesale leaves the row properties as they are.
    std::vector<QVariantMap> dataProvider;
    std::vector<RowProperty> propertys;

    std::function<void(int index)> onSelected;
    std::function<void(int index)> onDoubleSelected;
    std::function<void(int index)> onMiddleSelected;
    std::function<void(int index)> onEnterSelected;

    void addColumn(const QString& key, const QString& title = QString(), quint32 width = 50);
    // Appends a row, writing "_index" = its position + 1 into it; returns its 0-based index. No
    // relayout.
    int addData(QVariantMap data);
    // None when index is not below the row count.
    std::optional<QVariantMap> getDataAt(int index) const;
    // The removed row as a list of one (empty for an index out of range). Other rows keep their
    // "_index". No relayout.
    std::vector<QVariantMap> removeDataAt(int index);
    // The number of row views.
    int length() const { return static_cast<int>(_items.size()); }
    int selectedIndex() const { return _selectedIndex; }

    using Filter = std::function<bool(const QVariantMap& row)>;
    const Filter& filterFunction() const { return _filterFunction; }
    // Each row's visibility becomes the filter's verdict (all visible without one), then update.
    void setFilterFunction(Filter filter);

    const std::shared_ptr<ListItem>& header() const { return _header; }
    const std::shared_ptr<ScrollBar>& scrollBar() const { return _scrollBar; }
    // The view of row index, if it was created.
    std::shared_ptr<ListItem> itemAt(int index) const;

    void update() override;
    void dispose() override;

    // The text a cell shows for a field value.
    static QString cellText(const QVariant& value);

private:
    std::shared_ptr<ListItem> _createItem(int index);
    void _select(int index);
    void _onKeyDown(platform::KeyEvent& event);
    int _nextVisibleRow(int from, int direction) const;

    const std::shared_ptr<platform::Sprite> _background;
    const std::shared_ptr<ListItem> _header;
    const std::shared_ptr<platform::Sprite> _rowsHolder;
    const std::shared_ptr<platform::Shape> _rowsMask;
    const std::shared_ptr<ScrollBar> _scrollBar;
    std::vector<std::shared_ptr<ListItem>> _items;
    int _selectedIndex = -1;
    Filter _filterFunction;
    platform::Listener _keyListener;
};

} // namespace vorel
