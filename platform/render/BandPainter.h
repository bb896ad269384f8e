// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>

#include <functional>

namespace vorel::platform {

// Paints an area of an image as horizontal bands on Qt's global thread pool and joins them before
// returning. QPainter on separate images is thread-safe, and each band is a separate image: a view
// of the target's pixels in the band, so the bands share no pixels.
//
// Painting on a pool thread matters even for a single band: QPainter spreads long runs of spans
// over that pool unless it already runs on one of its threads, and for one drawing the hand-offs
// cost more than they gain.
class BandPainter {
public:
    // Bands thinner than this cost more in per-band setup than they gain.
    static constexpr int MINIMUM_BAND_HEIGHT = 32;

    // paintBand(pixels, band) runs once per band: band is the part of area it covers, in target
    // coordinates, and pixels a view of exactly those pixels of target (its (0, 0) is
    // band.topLeft()). A view no larger than the area also keeps the painter's work on shapes that
    // reach beyond it small. threads: at most that many bands (0: one per core). target must be
    // Format_ARGB32_Premultiplied.
    static void paint(QImage& target, const QRect& area, int threads,
                      const std::function<void(QImage& pixels, const QRect& band)>& paintBand);
};

} // namespace vorel::platform
