// SPDX-License-Identifier: MIT
#include "platform/display/RoundStroke.h"

#include "platform/display/CoveragePainter.h"
#include "platform/display/Polyline.h"
#include "platform/display/VectorUnits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <immintrin.h>

namespace vorel::platform {

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

struct Segment {
    QPointF from;
    QPointF to;
};

// The part of a segment inside a box (Liang and Barsky's clip); nothing when it misses the box.
std::optional<Segment> clipped(const Segment& segment, const QRectF& box) {
    // Most segments lie inside; QRectF::contains would be a call for each end.
    const auto inside = [&box](QPointF point) {
        return point.x() >= box.left() && point.x() <= box.right() && point.y() >= box.top() &&
               point.y() <= box.bottom();
    };
    if (inside(segment.from) && inside(segment.to))
        return segment;
    const double dx = segment.to.x() - segment.from.x(), dy = segment.to.y() - segment.from.y();
    double enter = 0, leave = 1;
    const auto limit = [&](double towards, double room) {
        if (towards == 0)
            return room >= 0;
        const double t = room / towards;
        if (towards < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        return enter <= leave;
    };
    if (!limit(-dx, segment.from.x() - box.left()) || !limit(dx, box.right() - segment.from.x()) ||
        !limit(-dy, segment.from.y() - box.top()) || !limit(dy, box.bottom() - segment.from.y()))
        return std::nullopt;
    return Segment{segment.from + enter * QPointF(dx, dy), segment.from + leave * QPointF(dx, dy)};
}

// Pixels go through the rasteriser in blocks of this many along a row, counted from the left of
// the stroke's box: loops of a fixed length run on vector units without a remainder, and a row of
// a person's line is about as wide as one or two blocks.
constexpr int BLOCK = 8;

// A block's pixels as one vector of the compiler's: one register of the widest units, two of the
// baseline's. Vectors go only to inlined code, so no call crosses the ABI that the compiler warns
// about for code without AVX (it warns at the end of the file, so the warning stays off to there).
#pragma GCC diagnostic ignored "-Wpsabi"
using Floats = float __attribute__((vector_size(BLOCK * sizeof(float))));
constexpr Floats LANES = {0, 1, 2, 3, 4, 5, 6, 7};
static_assert(sizeof LANES == BLOCK * sizeof(float), "one lane a pixel");

int blockOf(int offset) {
    return offset / BLOCK;
}

// The squared distance from each pixel centre of a box to the nearest segment drawn so far, and
// the stretch of each row that any segment came near. Rows are stored in whole blocks; a segment
// measures the whole blocks its stretch of a row touches, which is exact (a distance is a distance)
// and leaves the pixels it did not need at no coverage. The storage is kept at "far" between
// strokes, so a stroke resets only the blocks it touched.
class DistanceField {
public:
    static constexpr float FAR = std::numeric_limits<float>::max();
    static constexpr std::size_t KEPT_CELLS = std::size_t{1} << 20;

    void reset(const QRect& box) {
        _box = box;
        _stride = static_cast<std::size_t>(blockOf(box.width() + BLOCK - 1) * BLOCK);
        const auto cells = _stride * static_cast<std::size_t>(box.height());
        if (_cells.size() < cells)
            _cells.resize(cells, FAR);
        else if (_cells.size() > std::max(cells, KEPT_CELLS))
            // One huge stroke should not keep its storage for good.
            std::vector<float>(cells, FAR).swap(_cells);
        _spans.assign(static_cast<std::size_t>(box.height()), {INT_MAX, INT_MIN});
    }

    // Measures the pixels whose centres may lie within `reach` of the segment. Rows are set up in
    // single precision: a short segment near the box keeps that exact enough, and a busy canvas's
    // rows are short, so their set-up costs as much as their pixels.
    [[gnu::always_inline]] void add(const Segment& whole, float reach) {
        // Only the part near the box can come within reach of its pixels, and a short segment keeps
        // the single-precision arithmetic below exact enough whatever the coordinates.
        const auto segment =
            clipped(whole, QRectF(_box).adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1));
        if (!segment)
            return;
        const auto originX = static_cast<float>(segment->from.x()),
                   originY = static_cast<float>(segment->from.y());
        const auto endX = static_cast<float>(segment->to.x()), endY = static_cast<float>(segment->to.y());
        const float dx = endX - originX, dy = endY - originY;
        const float lengthSquared = dx * dx + dy * dy;
        const float inverseLengthSquared = lengthSquared > 0 ? 1 / lengthSquared : 0;
        // A row meets the points within reach inside the band along the segment's line, however
        // the segment leans; only a level segment has none narrower than its box.
        const bool level = dy == 0;
        const float slope = level ? 0 : dx / dy;
        const float bandHalfWidth = level ? 0 : reach * std::sqrt(lengthSquared) / std::abs(dy);
        const float left = std::min(originX, endX) - reach, right = std::max(originX, endX) + reach;
        const float top = std::min(originY, endY), bottom = std::max(originY, endY);
        const auto leftmost = static_cast<float>(_box.left()), rightmost = static_cast<float>(_box.right());
        // The centre of the box's first column, seen from the segment's start.
        const float firstAcross = leftmost + 0.5f - originX;
        const int lastRow = rowAtOrBefore(bottom + reach - 0.5);
        for (int row = rowAtOrAfter(top - reach - 0.5); row <= lastRow; ++row) {
            const float centreY = static_cast<float>(row) + 0.5f;
            float low = left, high = right;
            if (!level) {
                const float middle = originX + (centreY - originY) * slope;
                low = std::max(low, middle - bandHalfWidth);
                high = std::min(high, middle + bandHalfWidth);
            }
            // Pixel centres sit half a pixel into their cells.
            const int first = columnAtOrAfter(std::clamp(low - 0.5f, leftmost, rightmost + 1));
            const int last = columnAtOrBefore(std::clamp(high - 0.5f, leftmost - 1, rightmost));
            if (first > last)
                continue;
            auto& [spanFirst, spanLast] = _spans[static_cast<std::size_t>(row - _box.top())];
            spanFirst = std::min(spanFirst, first);
            spanLast = std::max(spanLast, last);
            float* cells = rowCells(row);
            const float rise = centreY - originY;
            const float riseAlong = rise * dy;
            const int lastBlock = blockOf(last - _box.left());
            for (int block = blockOf(first - _box.left()); block <= lastBlock; ++block) {
                float* blockCells = cells + block * BLOCK;
                const Floats across = firstAcross + static_cast<float>(block * BLOCK) + LANES;
                const Floats projection = (across * dx + riseAlong) * inverseLengthSquared;
                const Floats nonNegative = projection > 0.0f ? projection : Floats{};
                const Floats t = nonNegative < 1.0f ? nonNegative : Floats{} + 1.0f;
                const Floats ex = across - t * dx, ey = rise - t * dy;
                const Floats distanceSquared = ex * ex + ey * ey;
                Floats nearest;
                std::memcpy(&nearest, blockCells, sizeof nearest);
                nearest = distanceSquared < nearest ? distanceSquared : nearest;
                std::memcpy(blockCells, &nearest, sizeof nearest);
            }
        }
    }

    // The measured pixels' box widened to whole blocks, within the box: what drain() hands out.
    QRect drained() const {
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (int row = _box.top(); row <= _box.bottom(); ++row)
            if (const auto [first, last] = _spans[static_cast<std::size_t>(row - _box.top())];
                first <= last) {
                left = std::min(left, blockStart(first));
                right = std::max(right, blockEnd(last));
                top = std::min(top, row);
                bottom = row;
            }
        return left <= right ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
    }

    // Calls paint(row, firstColumn, lastColumn, cells) for the whole blocks of every row that was
    // measured (lastColumn held to the box; the cells run on to the block's end), and resets them.
    template <typename Paint> [[gnu::always_inline]] void drain(Paint&& paint) {
        for (int row = _box.top(); row <= _box.bottom(); ++row) {
            const auto [first, last] = _spans[static_cast<std::size_t>(row - _box.top())];
            if (first > last)
                continue;
            const int start = blockStart(first);
            float* cells = rowCells(row) + (start - _box.left());
            const auto count = static_cast<std::size_t>(blockStart(last) + BLOCK - start);
            paint(row, start, blockEnd(last), static_cast<const float*>(cells));
            std::fill(cells, cells + count, FAR);
        }
    }

private:
    static int clampedIndex(double value, int least, int most) {
        return static_cast<int>(
            std::clamp(value, static_cast<double>(least) - 1, static_cast<double>(most) + 1));
    }
    int rowAtOrAfter(double y) const {
        return std::max(_box.top(), clampedIndex(std::ceil(y), _box.top(), _box.bottom()));
    }
    int rowAtOrBefore(double y) const {
        return std::min(_box.bottom(), clampedIndex(std::floor(y), _box.top(), _box.bottom()));
    }
    // The first and last column whose centre is at or past x, for x within a column of the box's
    // (never below -1): by truncation, which the vector units and every processor do alike.
    static int columnAtOrAfter(float x) {
        const int below = static_cast<int>(x + 2) - 2;
        return below + (static_cast<float>(below) < x ? 1 : 0);
    }
    static int columnAtOrBefore(float x) { return static_cast<int>(x + 2) - 2; }
    // The first and last column of the block that holds a column, the last held to the box.
    int blockStart(int column) const { return _box.left() + blockOf(column - _box.left()) * BLOCK; }
    int blockEnd(int column) const { return std::min(_box.right(), blockStart(column) + BLOCK - 1); }
    float* rowCells(int row) { return _cells.data() + static_cast<std::size_t>(row - _box.top()) * _stride; }

    QRect _box;
    std::size_t _stride = 0;
    std::vector<float> _cells;
    std::vector<std::pair<int, int>> _spans;
};

// What a pixel at a squared distance from the line gets of a stroke whose points lie within
// halfWidth of it, from 0 to 255: the part of the pixel inside the stroke, as its distance tells.
class Coverage {
public:
    explicit Coverage(double halfWidth)
        : _reach(static_cast<float>(halfWidth + 0.5)),
          // A line thinner than a pixel covers at most its width of the pixel it crosses.
          _most(static_cast<float>(std::min(1.0, 2 * halfWidth))) {}

    float reach() const { return _reach; }

    // The levels of a block of pixels from their squared distances, four lanes at a time on the
    // baseline's vector instructions, which every x86-64 processor has: the same operations as one
    // pixel at a time, rounded alike (the compiler does not vectorise the narrowing to bytes well).
    [[gnu::always_inline]] void levels(const float* distancesSquared, std::uint8_t* levels) const {
        const __m128 reach = _mm_set1_ps(_reach), most = _mm_set1_ps(_most), none = _mm_setzero_ps();
        const __m128 scale = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
        const auto quarter = [&](const float* squared) {
            // Beyond the reach the difference is not positive: no coverage, without a branch.
            const __m128 inside = _mm_min_ps(_mm_sub_ps(reach, _mm_sqrt_ps(_mm_loadu_ps(squared))), most);
            const __m128 covered = _mm_max_ps(inside, none);
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(covered, scale), half));
        };
        static_assert(BLOCK == 8, "a block is two quarters of four lanes");
        const __m128i words = _mm_packs_epi32(quarter(distancesSquared), quarter(distancesSquared + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(levels), _mm_packus_epi16(words, words));
    }

private:
    float _reach;
    float _most;
};

// Measures every segment, then paints each measured row at the coverage of its pixels: the work of
// a stroke, compiled once for each kind of vector units (the same loops, wider instructions).
[[gnu::always_inline]] inline void rasterise(const QRect& area, const std::vector<Segment>& segments,
                                             const Coverage& coverage, CoveragePainter& output) {
    output.prefetch(area);
    thread_local DistanceField field;
    field.reset(area);
    for (const Segment& segment : segments)
        field.add(segment, coverage.reach());
    thread_local std::vector<std::uint8_t> levels;
    output.begin(field.drained());
    field.drain([&](int row, int first, int last, const float* cells) {
        const auto count = static_cast<std::size_t>(last - first + BLOCK) / BLOCK * BLOCK;
        if (levels.size() < count)
            levels.resize(count);
        std::uint8_t* level = levels.data();
        for (std::size_t block = 0; block < count; block += BLOCK)
            coverage.levels(cells + block, level + block);
        output.paintRow(row, first, last, level);
    });
    output.finish();
}

[[gnu::target("avx2")]] void rasteriseAvx2(const QRect& area, const std::vector<Segment>& segments,
                                           const Coverage& coverage, CoveragePainter& output) {
    rasterise(area, segments, coverage, output);
}

void rasteriseBaseline(const QRect& area, const std::vector<Segment>& segments, const Coverage& coverage,
                       CoveragePainter& output) {
    rasterise(area, segments, coverage, output);
}

// Segments mapped to the device, each point once: a segment mostly starts where the one before it
// ended. A segment with an end that is not a finite point is left out.
class SegmentMapper {
public:
    SegmentMapper(const QTransform& toDevice, std::size_t expected) : _toDevice(toDevice) {
        _segments.reserve(expected);
    }

    void add(QPointF from, QPointF to) {
        const QPointF start = _haveEnd && from == _end ? _mappedEnd : _toDevice.map(from);
        _end = to;
        _mappedEnd = _toDevice.map(to);
        _haveEnd = true;
        if (std::isfinite(start.x()) && std::isfinite(start.y()) && std::isfinite(_mappedEnd.x()) &&
            std::isfinite(_mappedEnd.y()))
            _segments.push_back({start, _mappedEnd});
    }
    std::vector<Segment> take() { return std::move(_segments); }

private:
    const QTransform& _toDevice;
    std::vector<Segment> _segments;
    QPointF _end, _mappedEnd;
    bool _haveEnd = false;
};

// Straight segments only; a path with curves is left to the painter.
std::optional<std::vector<Segment>> segmentsOf(const QPainterPath& path, const QTransform& toDevice) {
    SegmentMapper segments(toDevice, static_cast<std::size_t>(path.elementCount()));
    QPointF pen;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& element = path.elementAt(i);
        if (element.type == QPainterPath::LineToElement)
            segments.add(pen, element);
        else if (element.type != QPainterPath::MoveToElement)
            return std::nullopt;
        pen = element;
    }
    return segments.take();
}

std::vector<Segment> segmentsOf(const Polyline& line, const QTransform& toDevice) {
    SegmentMapper segments(toDevice, line.size());
    line.forEachSegment([&](QPointF from, QPointF to) { segments.add(from, to); });
    return segments.take();
}

// The factor by which a transform that keeps angles scales lengths; nothing for one that stretches
// an axis or bends perspective, under which a round pen is no longer round.
std::optional<double> uniformScale(const QTransform& transform) {
    if (!transform.isAffine())
        return std::nullopt;
    const double a = transform.m11(), b = transform.m12(), c = transform.m21(), d = transform.m22();
    const double scale = std::sqrt(std::abs(a * d - b * c));
    const double tolerance = 1e-9 * std::max(1.0, scale);
    const bool turns = std::abs(a - d) <= tolerance && std::abs(b + c) <= tolerance;
    const bool mirrors = std::abs(a + d) <= tolerance && std::abs(b - c) <= tolerance;
    if (!turns && !mirrors)
        return std::nullopt;
    return scale;
}

// Whether the distance field paints strokes of this pen.
bool paintsWith(const QPen& pen) {
    return pen.style() == Qt::SolidLine && pen.capStyle() == Qt::RoundCap &&
           pen.joinStyle() == Qt::RoundJoin && pen.brush().style() == Qt::SolidPattern && !pen.isCosmetic() &&
           pen.widthF() > 0;
}

// Paints segments in device pixels with the pen scaled by `scale`.
void paintSegments(QPainter& painter, const std::vector<Segment>& segments, const QPen& pen, double scale) {
    const double halfWidth = pen.widthF() * scale / 2;
    CoveragePainter output(painter, pen.color().rgba());
    double left = INFINITE, top = INFINITE, right = -INFINITE, bottom = -INFINITE;
    for (const Segment& segment : segments)
        for (const QPointF end : {segment.from, segment.to}) {
            left = std::min(left, end.x());
            right = std::max(right, end.x());
            top = std::min(top, end.y());
            bottom = std::max(bottom, end.y());
        }
    const double reach = halfWidth + 1;
    const QRect area = output.pixelsWithin(left - reach, top - reach, right + reach, bottom + reach);
    if (area.isEmpty())
        return;

    const Coverage coverage(halfWidth);
    if (vectorUnits() == VectorUnits::AVX2)
        rasteriseAvx2(area, segments, coverage, output);
    else
        rasteriseBaseline(area, segments, coverage, output);
}

} // namespace

bool paintRoundStroke(QPainter& painter, const QPainterPath& path, const QPen& pen,
                      const QTransform& toDevice) {
    const auto scale = uniformScale(toDevice);
    if (!paintsWith(pen) || !scale)
        return false;
    const auto segments = segmentsOf(path, toDevice);
    if (!segments)
        return false;
    paintSegments(painter, *segments, pen, *scale);
    return true;
}

bool paintRoundStroke(QPainter& painter, const Polyline& line, const QPen& pen, const QTransform& toDevice) {
    const auto scale = uniformScale(toDevice);
    if (!paintsWith(pen) || !scale)
        return false;
    paintSegments(painter, segmentsOf(line, toDevice), pen, *scale);
    return true;
}

} // namespace vorel::platform
