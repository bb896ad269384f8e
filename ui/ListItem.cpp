// SPDX-License-Identifier: MIT
#include "ui/ListItem.h"

#include <algorithm>

namespace vorel {

ListItem::ListItem() {
    _setButtonSprite(_buttonActive);
}

void ListItem::update() {
    FlatButton::update();
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    // The outlines go over the skin, which would hide them below it.
    platform::Graphics& g = _contentLayer->graphics();
    g.clear();
    g.lineStyle(0, 0xCCCCCC, 0.5);
    double x = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (static_cast<std::size_t>(i) == _cells.size()) {
            _cells.push_back(_contentLayer->addChild(std::make_shared<Label>()));
            _cells.back()->setMouseEnabled(false);
            _cells.back()->setMouseChildren(false);
        }
        Label& cell = *_cells[i];
        cell.setVisible(true);
        cell.setText(columns[i].isEmpty() ? QStringLiteral(" ") : columns[i]);
        const double columnWidthI = static_cast<std::size_t>(i) < columnWidth.size() ? columnWidth[i] : 0;
        cell.setGrid(x, 0, std::max(0.0, std::min(columnWidthI, width - x)), height);
        g.drawRect(x, 0, cell.interfaceWidth, height);
        x += cell.interfaceWidth;
        cell.update();
    }
    // Cells of columns that are gone.
    for (std::size_t i = columns.size(); i < _cells.size(); ++i)
        _cells[i]->setVisible(false);
}

} // namespace vorel
