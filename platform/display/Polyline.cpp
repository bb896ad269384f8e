// SPDX-License-Identifier: MIT
#include "platform/display/Polyline.h"

#include <algorithm>
#include <limits>

namespace vorel::platform {

namespace {

// A coordinate beyond single precision's range is kept at its end (a plain conversion would be
// undefined); a drawing that far out shows nothing of it anyway.
float stored(double coordinate) {
    constexpr double LARGEST = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(coordinate, -LARGEST, LARGEST));
}

} // namespace

void Polyline::moveTo(QPointF point) {
    // The last point still only begins a line, so it is overwritten: moves to (1,1) and (5,5),
    // then a line to (9,5), store two points and no break.
    if (!isEmpty() && startsLine(size() - 1)) {
        _coordinates[_coordinates.size() - 2] = stored(point.x());
        _coordinates.back() = stored(point.y());
        return;
    }
    // Taken before the point is appended, size() is the new point's index: after three points, 3
    // is recorded. Indices therefore ascend, as the binary search in startsLine needs. The first
    // point is left out because index 0 counts as a start anyway.
    if (!isEmpty())
        _breaks.push_back(static_cast<std::uint32_t>(size()));
    _coordinates.push_back(stored(point.x()));
    _coordinates.push_back(stored(point.y()));
}

void Polyline::lineTo(QPointF point) {
    if (isEmpty())
        moveTo(QPointF());
    _coordinates.push_back(stored(point.x()));
    _coordinates.push_back(stored(point.y()));
}

void Polyline::reserve(std::size_t count) {
    // Each point takes two floats, and the count comes on top of those already stored.
    _coordinates.reserve(_coordinates.size() + 2 * count);
}

void Polyline::squeeze() {
    _coordinates.shrink_to_fit();
    _breaks.shrink_to_fit();
}

bool Polyline::startsLine(std::size_t index) const {
    return index == 0 ||
           std::binary_search(_breaks.begin(), _breaks.end(), static_cast<std::uint32_t>(index));
}

QPainterPath Polyline::toPath() const {
    QPainterPath path;
    path.reserve(static_cast<int>(size()));
    forEachPoint([&](QPointF at, bool startsLine) {
        if (startsLine)
            path.moveTo(at);
        else
            appendSegment(path, at);
    });
    return path;
}

void appendSegment(QPainterPath& path, QPointF to) {
    // QPainterPath drops a line to its current position. So the line first goes one unit right,
    // then its end is moved back: at (3,4) it is added to (4,4) and reset to (3,4).
    if (path.elementCount() > 0 && path.currentPosition() == to) {
        path.lineTo(to + QPointF(1, 0));
        path.setElementPositionAt(path.elementCount() - 1, to.x(), to.y());
        return;
    }
    path.lineTo(to);
}

} // namespace vorel::platform
