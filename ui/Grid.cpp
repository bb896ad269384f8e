// SPDX-License-Identifier: MIT
#include "ui/Grid.h"

#include "ui/GridError.h"

#include <algorithm>

namespace vorel {

// Keeps contents anchored to the corners of an area that changes size. addContent turns a
// content's current position and size into four distances, measured against the grid's size at
// that moment, and update turns them back against the size the grid has by then. The two are
// inverses, so a change to a branch in one needs its counterpart in the other. Grid and content
// must have their design sizes before anchoring, since the distances are not measured again later.
void Grid::appendWithGrid(const std::shared_ptr<Interface>& content, const QString& from, const QString& to) {
    addChild(content);
    addContent(content, from, to);
}

void Grid::addContent(const std::shared_ptr<Interface>& content, const QString& from, const QString& to) {
    const double gridWidth = interfaceWidth;
    const double gridHeight = interfaceHeight;
    const double x = content->x();
    const double y = content->y();
    const double w = content->interfaceWidth;
    const double h = content->interfaceHeight;

    // Stays local until both anchors are resolved, so a throw from either chain leaves
    // _contentList untouched.
    GridItem item{content, from, to};
    if (from == TOP_LEFT) {
        item.x1 = x;
        item.y1 = y;
    } else if (from == TOP_RIGHT) {
        // In a grid 800 wide, a content at x 700 stores 100; once the grid is 1000 wide, update
        // puts it at 900.
        item.x1 = gridWidth - x;
        item.y1 = y;
    } else if (from == BOTTOM_LEFT) {
        item.x1 = x;
        item.y1 = gridHeight - y;
    } else if (from == BOTTOM_RIGHT) {
        item.x1 = gridWidth - x;
        item.y1 = gridHeight - y;
    } else {
        throw GridError(QStringLiteral("Fromの値が正しくないようです->"), from);
    }

    if (to == TOP_LEFT) {
        // For this anchor x2 and y2 hold a plain size; in the other branches one or both hold the
        // gap to the grid's far edge.
        item.x2 = w;
        item.y2 = h;
    } else if (to == TOP_RIGHT) {
        // A content at x 20 and 760 wide in a grid 800 wide stores a gap of 20. Anchored from the
        // left, it becomes 1000 - 20 - 20 = 960 wide in a grid of 1000: it stretches instead of
        // moving.
        item.x2 = gridWidth - w - x;
        item.y2 = h;
    } else if (to == BOTTOM_LEFT) {
        item.x2 = w;
        item.y2 = gridHeight - h - y;
    } else if (to == BOTTOM_RIGHT) {
        item.x2 = gridWidth - w - x;
        item.y2 = gridHeight - h - y;
    } else {
        throw GridError(QStringLiteral("Toの値が正しくないようです->"), to);
    }
    _contentList.push_back(std::move(item));
}

std::shared_ptr<Interface> Grid::removeContent(const std::shared_ptr<Interface>& content) {
    const auto found = std::find_if(_contentList.begin(), _contentList.end(),
                                    [&](const GridItem& item) { return item.content == content; });
    if (found == _contentList.end())
        return nullptr;
    // Copied out first, because erase destroys the item and invalidates the iterator.
    auto removed = found->content;
    _contentList.erase(found);
    return removed;
}

void Grid::refresh() {
    _contentList.clear();
    update();
}

void Grid::update() {
    Interface::update();
    const double gridWidth = interfaceWidth;
    const double gridHeight = interfaceHeight;
    // A content's update may change the list (a nested layout pass); walk a snapshot.
    const std::vector<GridItem> items = _contentList;
    // The copied items share ownership, so a content removed from the list during the walk stays
    // alive and is still laid out in this pass.
    for (const GridItem& item : items) {
        Interface& content = *item.content;
        if (item.from == TOP_LEFT)
            content.setPosition(item.x1, item.y1);
        else if (item.from == TOP_RIGHT)
            content.setPosition(gridWidth - item.x1, item.y1);
        else if (item.from == BOTTOM_LEFT)
            content.setPosition(item.x1, gridHeight - item.y1);
        else if (item.from == BOTTOM_RIGHT)
            content.setPosition(gridWidth - item.x1, gridHeight - item.y1);
        else
            throw GridError(QStringLiteral("有効なFromの値ではありません->"), item.from);

        // The new position is read back because the gaps to the far edges are subtracted from it,
        // so positioning must come before sizing.
        const double x = content.x();
        const double y = content.y();
        double width = 0;
        double height = 0;
        if (item.to == TOP_LEFT) {
            width = item.x2;
            height = item.y2;
        } else if (item.to == TOP_RIGHT) {
            width = gridWidth - item.x2 - x;
            height = item.y2;
        } else if (item.to == BOTTOM_LEFT) {
            width = item.x2;
            height = gridHeight - item.y2 - y;
        } else if (item.to == BOTTOM_RIGHT) {
            width = gridWidth - item.x2 - x;
            height = gridHeight - item.y2 - y;
        } else {
            throw GridError(QStringLiteral("有効なToの値ではありません->"), item.to);
        }
        // Both sizes are set before the content's own update, which then lays out for the new
        // size.
        content.interfaceWidth = toLogicalSize(width);
        content.interfaceHeight = toLogicalSize(height);
        content.update();
    }
}

void Grid::dispose() {
    Interface::dispose();
    _contentList.clear();
}

} // namespace vorel
