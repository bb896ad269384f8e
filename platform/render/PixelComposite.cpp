// SPDX-License-Identifier: MIT
#include "platform/render/PixelComposite.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorel::platform {

namespace {

// Does pixel arithmetic on premultiplied ARGB images: two blends, a colour transform and the
// blurred silhouette behind a shadow. The blends and the shadow's final colouring use rounded
// integer maths, while the blur runs on float coverage so that repeated passes do not pile up byte
// rounding. Each public function works alone and keeps nothing between calls.
inline int div255(int value) {
    // Exact rounding of value / 255 for 0 <= value <= 255 * 255 * 2.
    value += 128;
    return (value + (value >> 8)) >> 8;
}

// Rounds before clamping, halves away from zero: 127.5 gives 128, -3 gives 0 and 300 gives 255.
inline int clampByte(double value) {
    return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
}

// Premultiplied channels of one pixel, 0..255.
struct Channels {
    int a, r, g, b;
};

inline Channels unpack(QRgb pixel) {
    return {qAlpha(pixel), qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

// Channels are rounded separately, so a colour could end up above its alpha; capping it keeps the
// pixel valid as premultiplied.
inline QRgb pack(int a, int r, int g, int b) {
    return qRgba(std::min(r, a), std::min(g, a), std::min(b, a), a);
}

// cs (1 - ab) + cb (1 - as) + max(0, as cb - ab cs): the separable-blend composite of
// B(Cb, Cs) = max(0, Cb - Cs) written on premultiplied channels.
inline int subtractChannel(int cs, int as, int cb, int ab) {
    // With both pixels opaque only the last term is left: cs 100 and cb 180 give (45900 - 25500) /
    // 255 = 80.
    return div255(cs * (255 - ab) + cb * (255 - as) + std::max(0, as * cb - ab * cs));
}

inline QRgb subtractPixel(Channels s, Channels d) {
    // Joint coverage of both layers: 128 over 128 gives 256 - 64 = 192.
    const int a = s.a + d.a - div255(s.a * d.a);
    return pack(a, subtractChannel(s.r, s.a, d.r, d.a), subtractChannel(s.g, s.a, d.g, d.a),
                subtractChannel(s.b, s.a, d.b, d.a));
}

// cb (1 - as) + as (ab - cb): the inverted backdrop colour where the source covers, coverage kept.
inline QRgb invertPixel(Channels s, Channels d) {
    // A premultiplied cb never exceeds d.a, so the sum stays non-negative as div255 needs. On an
    // opaque backdrop, cb 200 becomes 55 under full source alpha and 127 under alpha 128.
    auto channel = [&](int cb) { return div255(cb * (255 - s.a) + s.a * (d.a - cb)); };
    return pack(d.a, channel(d.r), channel(d.g), channel(d.b));
}

// One horizontal box-blur pass of `width` taps over rows of `coverage` (stride `stride`).
void boxBlurRows(std::vector<float>& coverage, int columns, int rows, int width) {
    if (width <= 1)
        return;
    // An even width leans towards lower indices: width 4 covers x - 2 to x + 1, width 5 covers x -
    // 2 to x + 2.
    const int before = width / 2;
    const int after = width - 1 - before;
    // Results go to a separate line because the sliding sum still has to subtract original samples
    // already passed.
    std::vector<float> line(columns);
    for (int y = 0; y < rows; ++y) {
        float* row = coverage.data() + static_cast<std::size_t>(y) * columns;
        double sum = 0;
        for (int x = 0; x <= std::min(after, columns - 1); ++x)
            sum += row[x];
        for (int x = 0; x < columns; ++x) {
            // Divides by the full width even at the edges, where taps outside the row count as 0.
            // A row of ones blurred with width 3 therefore starts at 2/3.
            line[x] = static_cast<float>(sum / width);
            const int entering = x + after + 1;
            const int leaving = x - before;
            // Slides the window on to x + 1, so each pixel costs the same whatever the width.
            if (entering < columns)
                sum += row[entering];
            if (leaving >= 0)
                sum -= row[leaving];
        }
        std::copy(line.begin(), line.end(), row);
    }
}

// The sizes describe the input; the result has them swapped, so a second call with swapped
// arguments restores the layout.
std::vector<float> transposed(const std::vector<float>& coverage, int columns, int rows) {
    std::vector<float> result(coverage.size());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            result[static_cast<std::size_t>(x) * rows + y] =
                coverage[static_cast<std::size_t>(y) * columns + x];
    return result;
}

} // namespace

void compositePixels(QImage& target, const QImage& source, QPoint at, double opacity, PixelBlend blend,
                     const QRect& clip) {
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    const QImage src = source.format() == QImage::Format_ARGB32_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Keeps every access below inside both images: with at.x() = -5, painting starts at target
    // column 0 and reads source column 5.
    const QRect area = QRect(at, src.size()).intersected(clip).intersected(target.rect());
    if (area.isEmpty())
        return;
    const int coverageScale = clampByte(opacity * 255);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y()));
        for (int x = area.left(); x <= area.right(); ++x) {
            Channels s = unpack(in[x - at.x()]);
            // Both blends leave the backdrop as it is under an empty source pixel.
            if (s.a == 0)
                continue;
            // Colour is scaled along with alpha, so the source stays premultiplied.
            if (coverageScale != 255)
                s = {div255(s.a * coverageScale), div255(s.r * coverageScale), div255(s.g * coverageScale),
                     div255(s.b * coverageScale)};
            const Channels d = unpack(out[x]);
            out[x] = blend == PixelBlend::Subtract ? subtractPixel(s, d) : invertPixel(s, d);
        }
    }
}

void applyColorTransform(QImage& image, const ColorTransform& t) {
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    if (t.isIdentity())
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // Multipliers and offsets apply to the plain colour, which is then premultiplied with
            // the new alpha. Applied to the stored values, an offset would tint thinly covered
            // pixels too strongly.
            const QRgb plain = qUnpremultiply(pixel);
            row[x] = qPremultiply(qRgba(clampByte(qRed(plain) * t.redMultiplier + t.redOffset),
                                        clampByte(qGreen(plain) * t.greenMultiplier + t.greenOffset),
                                        clampByte(qBlue(plain) * t.blueMultiplier + t.blueOffset),
                                        clampByte(alpha * t.alphaMultiplier + t.alphaOffset)));
        }
    }
}

QImage shadowOf(const QImage& image, unsigned color, double alpha, double blurX, double blurY, int passes,
                double strength) {
    const int columns = image.width();
    const int rows = image.height();
    std::vector<float> coverage(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < columns; ++x)
            coverage[static_cast<std::size_t>(y) * columns + x] = static_cast<float>(qAlpha(row[x]) / 255.0);
    }
    // Widths are whole pixels of at least 1, and 1 means no blur on that axis.
    const int widthX = std::max(1, static_cast<int>(std::lround(blurX)));
    const int widthY = std::max(1, static_cast<int>(std::lround(blurY)));
    for (int pass = 0; pass < std::max(1, passes); ++pass) {
        boxBlurRows(coverage, columns, rows, widthX);
        // Turning columns into rows lets the row blur do the vertical pass; a width of 1 skips
        // both copies.
        if (widthY > 1) {
            std::vector<float> columnsFirst = transposed(coverage, columns, rows);
            boxBlurRows(columnsFirst, rows, columns, widthY);
            coverage = transposed(columnsFirst, rows, columns);
        }
    }
    // Starts with undefined pixels, which the loop below overwrites completely.
    QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
    const int red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
    for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < columns; ++x) {
            // Strength is capped before alpha applies, so alpha limits the shadow: coverage 0.6 at
            // strength 2 and alpha 0.5 gives 0.5, not 0.6.
            const double a =
                std::min(1.0, coverage[static_cast<std::size_t>(y) * columns + x] * strength) * alpha;
            const int a8 = clampByte(a * 255);
            row[x] = qRgba(div255(red * a8), div255(green * a8), div255(blue * a8), a8);
        }
    }
    return shadow;
}

} // namespace vorel::platform
