// SPDX-License-Identifier: MIT
#include "draw/StrokeIndex.h"

#include <algorithm>
#include <cmath>

namespace vorel {

// Sorts rectangles into a grid of square cells and looks them up by the cells an area covers.
// reset() must come first, because _cells starts empty while insert() and query() index into it.
// Both turn rectangles into cells through _cellsOf(), so they clamp alike and an entry beyond the
// paper is still found from the border cells.
void StrokeIndex::reset(double paperWidth, double paperHeight) {
    _columns = std::max(1, static_cast<int>(std::ceil(std::max(0.0, paperWidth) / CELL_SIZE)));
    _rows = std::max(1, static_cast<int>(std::ceil(std::max(0.0, paperHeight) / CELL_SIZE)));
    _cells.assign(static_cast<std::size_t>(_columns) * static_cast<std::size_t>(_rows), {});
    _everywhere.clear();
    _count = 0;
}

StrokeIndex::CellRange StrokeIndex::_cellsOf(const QRectF& area) const {
    // Coordinates beyond the paper (or not numbers at all) land in the border cells.
    const auto cell = [](double value, int cells) {
        // With 64-unit cells, an extent from 60 to 130 covers cells 0 to 2. The comparisons are
        // made on the double, so a huge value is clamped before the conversion to int could
        // overflow.
        const double index = std::floor(value / CELL_SIZE);
        if (!(index >= 0))
            return 0;
        return index >= cells - 1 ? cells - 1 : static_cast<int>(index);
    };
    return {cell(area.left(), _columns), cell(area.top(), _rows), cell(area.right(), _columns),
            cell(area.bottom(), _rows)};
}

std::uint32_t StrokeIndex::insert(const QRectF& bounds, bool everywhere) {
    // The id is taken before the branch, so both kinds of entry share one numbering.
    const std::uint32_t id = _count++;
    const CellRange range = _cellsOf(bounds);
    // A range of 20 by 20 cells is 400, above the limit, so one push replaces 400 and every query
    // returns the id.
    if (everywhere || range.cells() > MAX_CELLS_PER_ENTRY) {
        _everywhere.push_back(id);
        return id;
    }
    for (int row = range.top; row <= range.bottom; ++row)
        for (int column = range.left; column <= range.right; ++column)
            _cells[static_cast<std::size_t>(row) * _columns + column].push_back(id);
    return id;
}

std::vector<std::uint32_t> StrokeIndex::query(const QRectF& area) const {
    std::vector<std::uint32_t> found = _everywhere;
    const CellRange range = _cellsOf(area);
    for (int row = range.top; row <= range.bottom; ++row)
        for (int column = range.left; column <= range.right; ++column) {
            const auto& cell = _cells[static_cast<std::size_t>(row) * _columns + column];
            found.insert(found.end(), cell.begin(), cell.end());
        }
    // An entry spanning several cells is collected once per cell. Sorting puts the copies side by
    // side, as std::unique needs, and merges the everywhere ids into paint order.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace vorel
