// SPDX-License-Identifier: MIT
#pragma once

#include <QPainterPath>
#include <QPointF>

#include <cstdint>
#include <vector>

namespace vorel::platform {

// Straight lines through points, as a drawing keeps a person's strokes: eight bytes a point, in
// single precision (a paper as large as a room's keeps a thousandth of a unit), where a path keeps
// twenty-four. A new line begins at every move. Unlike a path it keeps a segment that ends where it
// starts, which a round pen paints as a dot.
class Polyline {
public:
    // A move right after a move replaces it.
    void moveTo(QPointF point);
    // Without a move first, the line starts at the origin.
    void lineTo(QPointF point);
    // Room for `count` more points, so that a line of known length is kept without slack.
    void reserve(std::size_t count);
    // Gives back the room kept for more points.
    void squeeze();

    bool isEmpty() const { return _coordinates.empty(); }
    std::size_t size() const { return _coordinates.size() / 2; }
    QPointF point(std::size_t index) const { return {_coordinates[2 * index], _coordinates[2 * index + 1]}; }
    // Whether the point at index begins a line (a move) rather than ends a segment.
    bool startsLine(std::size_t index) const;
    // Calls visit(point, startsLine) for every point in order.
    template <typename Visit> void forEachPoint(Visit&& visit) const {
        std::size_t nextBreak = 0;
        for (std::size_t i = 0; i < size(); ++i) {
            const bool starts = i == 0 || (nextBreak < _breaks.size() && _breaks[nextBreak] == i);
            if (i > 0 && starts)
                ++nextBreak;
            visit(point(i), starts);
        }
    }
    // Calls segment(from, to) for every segment in order.
    template <typename Segment> void forEachSegment(Segment&& segment) const {
        std::size_t nextBreak = 0;
        for (std::size_t i = 1; i < size(); ++i) {
            if (nextBreak < _breaks.size() && _breaks[nextBreak] == i) {
                ++nextBreak;
                continue;
            }
            segment(point(i - 1), point(i));
        }
    }
    // The same lines as a path, for what only a painter draws.
    QPainterPath toPath() const;

private:
    std::vector<float> _coordinates;
    // The indices of the moves after the first point, ascending.
    std::vector<std::uint32_t> _breaks;
};

// Appends a straight segment to a path; unlike QPainterPath::lineTo it keeps one that ends where
// the path stands, so that a round pen paints its dot.
void appendSegment(QPainterPath& path, QPointF to);

} // namespace vorel::platform
