// SPDX-License-Identifier: MIT
#include "ui/ListItem.h"

#include "ui/ControlSkin.h"

#include <algorithm>

namespace vorel {

namespace {

// A list shows many rows at once, so their looks are plain fills drawn at the row's size.
const ControlSkin::Style NORMAL{.fill = ControlSkin::SURFACE, .borderWidth = 0};
const ControlSkin::Style OVER{.fill = 0xEDF3FC, .borderWidth = 0};
const ControlSkin::Style PRESS{.fill = 0xD8E5F8, .border = ControlSkin::ACCENT};

} // namespace

ListItem::ListItem() {
    _buttonActive = std::make_shared<platform::Sprite>();
    _buttonOver = std::make_shared<platform::Sprite>();
    _buttonPress = std::make_shared<platform::Sprite>();
    _setButtonSprite(_buttonActive);
}

void ListItem::update() {
    const double width = interfaceWidth;
    const double height = interfaceHeight;
    // Drawn at the size the button stretches them to, so they keep a scale of 1.
    const std::pair<const std::shared_ptr<platform::DisplayObject>&, const ControlSkin::Style&> looks[] = {
        {_buttonActive, NORMAL}, {_buttonOver, OVER}, {_buttonPress, PRESS}};
    for (const auto& [look, style] : looks) {
        auto& picture = static_cast<platform::Sprite&>(*look);
        picture.setScaleX(1);
        picture.setScaleY(1);
        ControlSkin::draw(picture.graphics(), width, height, style);
    }
    FlatButton::update();
    // The outlines go over the skin, which would hide them below it.
    platform::Graphics& g = _contentLayer->graphics();
    g.clear();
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
        ControlSkin::outline(g, x, 0, cell.interfaceWidth, height, 0xCCCCCC, 0.5);
        x += cell.interfaceWidth;
        cell.update();
    }
    // Cells of columns that are gone.
    for (std::size_t i = columns.size(); i < _cells.size(); ++i)
        _cells[i]->setVisible(false);
}

} // namespace vorel
