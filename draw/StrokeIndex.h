// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>

#include <cstdint>
#include <vector>

namespace vorel {

// Finds the strokes of one layer that touch an area, so a change can be repainted where it
// happened instead of over the whole layer. A uniform grid over the paper (canvas coordinates);
// whatever lies beyond the paper falls into the border cells. Entries are numbered in paint order
// and a query answers in that order.
class StrokeIndex {
public:
    static constexpr double CELL_SIZE = 64;
    // An entry spanning more cells than this is kept with the "everywhere" entries instead.
    static constexpr int MAX_CELLS_PER_ENTRY = 256;

    // Drops every entry and lays a grid over a paper of that size.
    void reset(double paperWidth, double paperHeight);
    // Adds the next entry (ids count from 0). everywhere: the entry reaches every area.
    std::uint32_t insert(const QRectF& bounds, bool everywhere);
    // Ids of the entries that may touch area, ascending, each once.
    std::vector<std::uint32_t> query(const QRectF& area) const;
    std::uint32_t size() const { return _count; }

private:
    struct CellRange {
        int left, top, right, bottom;
        int cells() const { return (right - left + 1) * (bottom - top + 1); }
    };
    CellRange _cellsOf(const QRectF& area) const;

    int _columns = 1;
    int _rows = 1;
    std::uint32_t _count = 0;
    std::vector<std::vector<std::uint32_t>> _cells;
    std::vector<std::uint32_t> _everywhere;
};

} // namespace vorel
