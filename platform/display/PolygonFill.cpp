// SPDX-License-Identifier: MIT
#include "platform/display/PolygonFill.h"

#include "platform/display/CoveragePainter.h"
#include "platform/display/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vorel::platform {

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Signed areas of a box's cells, one spare cell at the end of each row for edges on its right
// border. The storage is kept zeroed between fills, so a fill clears only the cells it touched.
class AreaAccumulator {
public:
    static constexpr std::size_t KEPT_CELLS = std::size_t{1} << 20;

    void reset(const QRect& box) {
        _width = box.width();
        _height = box.height();
        const auto cells = static_cast<std::size_t>(_width + 2) * static_cast<std::size_t>(_height);
        if (_cells.size() < cells)
            _cells.resize(cells, 0.0f);
        else if (_cells.size() > std::max(cells, KEPT_CELLS))
            // One huge fill should not keep its storage for good.
            std::vector<float>(cells, 0.0f).swap(_cells);
        _touched.assign(static_cast<std::size_t>(_height), {_width + 2, -1});
    }

    // An edge in the box's coordinates: x from 0 to width, y from 0 to height.
    void addEdge(QPointF from, QPointF to) {
        if (from.y() == to.y() || !std::isfinite(from.x()) || !std::isfinite(to.x()))
            return;
        const double direction = from.y() < to.y() ? 1 : -1;
        if (from.y() > to.y())
            std::swap(from, to);
        const double top = std::max(from.y(), 0.0), bottom = std::min(to.y(), double(_height));
        if (top >= bottom)
            return;
        const double slope = (to.x() - from.x()) / (to.y() - from.y());
        double x = from.x() + slope * (top - from.y());
        for (int row = static_cast<int>(top); row < bottom; ++row) {
            const double rise = std::min(double(row + 1), bottom) - std::max(double(row), top);
            const double next = x + slope * rise;
            addAcrossRow(row, x, next, rise * direction);
            x = next;
        }
    }

    // Calls paint(row, first, last, levels) for each row the fill reaches, with the coverage that
    // `rule` makes of each pixel's winding, and clears the row.
    template <typename Rule, typename Paint> [[gnu::always_inline]] void drain(Rule&& rule, Paint&& paint) {
        thread_local std::vector<float> windings;
        thread_local std::vector<std::uint8_t> levels;
        windings.resize(static_cast<std::size_t>(_width));
        levels.resize(static_cast<std::size_t>(_width));
        for (int row = 0; row < _height; ++row) {
            const auto [first, lastTouched] = _touched[static_cast<std::size_t>(row)];
            if (first > lastTouched)
                continue;
            float* cells = rowCells(row);
            const int end = std::min(lastTouched + 1, _width);
            // The running sum first, the levels after: without the sum in it, the rule's loop runs
            // on vector units.
            float winding = 0;
            float* rowWindings = windings.data();
            for (int column = first; column < end; ++column) {
                winding += cells[column];
                rowWindings[column] = winding;
            }
            std::uint8_t* rowLevels = levels.data();
            for (int column = first; column < end; ++column)
                rowLevels[column] = rule(rowWindings[column]);
            int last = end - 1;
            while (last >= first && rowLevels[last] == 0)
                --last;
            // Past the last edge the winding holds: nothing for a shape inside the box, the
            // inside of one that the box cuts off on the right.
            if (const std::uint8_t rest = end < _width ? rule(winding) : 0; rest != 0) {
                std::fill(levels.begin() + end, levels.begin() + _width, rest);
                last = _width - 1;
            }
            std::fill(cells + first, cells + lastTouched + 1, 0.0f);
            const int start = std::min(first, _width);
            if (last >= start)
                paint(row, start, last, levels.data() + start);
        }
    }

private:
    // Adds the part of an edge inside one row, from x to next, of height `rise` (signed).
    void addAcrossRow(int row, double x, double next, double rise) {
        // Whatever lies left of the box covers the whole row from its first pixel; what lies right
        // of it covers nothing the box holds.
        const double width = _width;
        if (x > next) {
            // Only the order along the row matters for the areas below.
            std::swap(x, next);
        }
        if (next <= 0) {
            accumulate(row, 0, 0, rise);
            return;
        }
        if (x >= width) {
            accumulate(row, width, width, rise);
            return;
        }
        const double span = next - x;
        if (x < 0) {
            const double share = -x / span;
            accumulate(row, 0, 0, rise * share);
            rise *= 1 - share;
            x = 0;
        }
        if (next > width) {
            const double share = (next - width) / (next - x);
            accumulate(row, width, width, rise * share);
            rise *= 1 - share;
            next = width;
        }
        accumulate(row, x, next, rise);
    }

    // The exact areas a straight piece from x0 to x1 (x0 <= x1, both within 0 and width) of
    // height `rise` leaves to its right in each cell it crosses.
    void accumulate(int row, double x0, double x1, double rise) {
        float* cells = rowCells(row);
        const int first = static_cast<int>(std::floor(x0));
        const int last = std::max(first + 1, static_cast<int>(std::ceil(x1)));
        auto& [firstTouched, lastTouched] = _touched[static_cast<std::size_t>(row)];
        firstTouched = std::min(firstTouched, first);
        lastTouched = std::max(lastTouched, last);
        if (last <= first + 1) {
            // Within one cell: the part right of the piece's middle in this cell, the rest next.
            const double middle = (x0 + x1) / 2 - first;
            cells[first] += static_cast<float>(rise * (1 - middle));
            cells[first + 1] += static_cast<float>(rise * middle);
            return;
        }
        const double perColumn = 1 / (x1 - x0);
        const double startFraction = x0 - first;
        const double firstArea = 0.5 * perColumn * (1 - startFraction) * (1 - startFraction);
        const double endFraction = x1 - last + 1;
        const double lastArea = 0.5 * perColumn * endFraction * endFraction;
        cells[first] += static_cast<float>(rise * firstArea);
        if (last == first + 2) {
            cells[first + 1] += static_cast<float>(rise * (1 - firstArea - lastArea));
        } else {
            const double secondArea = perColumn * (1.5 - startFraction);
            cells[first + 1] += static_cast<float>(rise * (secondArea - firstArea));
            for (int column = first + 2; column < last - 1; ++column)
                cells[column] += static_cast<float>(rise * perColumn);
            const double beforeLast = secondArea + (last - first - 3) * perColumn;
            cells[last - 1] += static_cast<float>(rise * (1 - beforeLast - lastArea));
        }
        cells[last] += static_cast<float>(rise * lastArea);
    }

    float* rowCells(int row) {
        return _cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(_width + 2);
    }

    int _width = 0;
    int _height = 0;
    std::vector<float> _cells;
    // The first and last cell of each row that an edge reached.
    std::vector<std::pair<int, int>> _touched;
};

// A coverage from 0 to 1 (or more, where windings add up) as a level from 0 to 255.
[[gnu::always_inline]] inline std::uint8_t level(double coverage) {
    return static_cast<std::uint8_t>(std::min(1.0, coverage) * 255 + 0.5);
}

// A fill's points in device coordinates, as runs of closed sub-paths.
struct Outline {
    const std::vector<QPointF>& points;
    const std::vector<std::pair<std::size_t, std::size_t>>& subpaths;
    Qt::FillRule rule;
};

// Accumulates the edges and paints each row at the coverage the fill rule makes of its winding:
// the work of a fill, compiled once for each kind of vector units.
[[gnu::always_inline]] inline void fill(const QRect& box, const Outline& outline, CoveragePainter& output) {
    thread_local AreaAccumulator accumulator;
    accumulator.reset(box);
    const QPointF origin = box.topLeft();
    for (const auto& [start, end] : outline.subpaths) {
        if (end - start < 2)
            continue;
        // Every sub-path is closed: its last point joins its first.
        for (std::size_t i = start; i < end; ++i)
            accumulator.addEdge(outline.points[i] - origin,
                                outline.points[i + 1 < end ? i + 1 : start] - origin);
    }
    output.begin(box);
    const auto paint = [&](int row, int first, int last, const std::uint8_t* levels) {
        output.paintRow(box.top() + row, box.left() + first, box.left() + last, levels);
    };
    if (outline.rule == Qt::OddEvenFill)
        accumulator.drain(
            [](float winding) {
                // Odd windings are inside, even ones outside; a pixel an edge crosses is shaded by
                // its share of each.
                const double magnitude = std::abs(double(winding));
                const double folded = magnitude - 2 * std::floor(magnitude / 2);
                return level(folded > 1 ? 2 - folded : folded);
            },
            paint);
    else
        accumulator.drain([](float winding) { return level(std::abs(double(winding))); }, paint);
    output.finish();
}

[[gnu::target("avx2")]] void fillAvx2(const QRect& box, const Outline& outline, CoveragePainter& output) {
    fill(box, outline, output);
}

void fillBaseline(const QRect& box, const Outline& outline, CoveragePainter& output) {
    fill(box, outline, output);
}

} // namespace

bool paintPolygonFill(QPainter& painter, const QPainterPath& path, const QBrush& brush,
                      const QTransform& toDevice) {
    if (brush.style() != Qt::SolidPattern || !toDevice.isAffine())
        return false;
    std::vector<QPointF> points;
    std::vector<std::pair<std::size_t, std::size_t>> subpaths;
    points.reserve(static_cast<std::size_t>(path.elementCount()));
    double left = INFINITE, top = INFINITE, right = -INFINITE, bottom = -INFINITE;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& element = path.elementAt(i);
        if (element.type == QPainterPath::MoveToElement)
            subpaths.emplace_back(points.size(), points.size());
        else if (element.type != QPainterPath::LineToElement)
            return false;
        const QPointF point = toDevice.map(QPointF(element.x, element.y));
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            continue;
        points.push_back(point);
        subpaths.back().second = points.size();
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    CoveragePainter output(painter, brush.color().rgba());
    const QRect box = output.pixelsWithin(left, top, right, bottom);
    if (box.isEmpty())
        return true;

    output.prefetch(box);
    const Outline outline{points, subpaths, path.fillRule()};
    if (vectorUnits() == VectorUnits::AVX2)
        fillAvx2(box, outline, output);
    else
        fillBaseline(box, outline, output);
    return true;
}

} // namespace vorel::platform
