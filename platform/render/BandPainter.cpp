// SPDX-License-Identifier: MIT
#include "platform/render/BandPainter.h"

#include "platform/codec/PoolRuns.h"

#include <algorithm>
#include <thread>

namespace vorel::platform {

void BandPainter::paint(QImage& target, const QRect& area, int threads,
                        const std::function<void(QImage& pixels, const QRect& band)>& paintBand) {
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect clip = area.intersected(target.rect());
    if (clip.isEmpty())
        return;
    const int cores =
        threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = std::clamp(clip.height() / MINIMUM_BAND_HEIGHT, 1, cores);
    // Taken once here: bits() may detach, which is not safe from several threads at a time.
    uchar* const pixels = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const auto paintOne = [&](int index) {
        const int top = clip.top() + clip.height() * index / bands;
        const int bottom = clip.top() + clip.height() * (index + 1) / bands;
        QImage view(pixels + top * stride + clip.left() * 4, clip.width(), bottom - top, stride,
                    QImage::Format_ARGB32_Premultiplied);
        paintBand(view, QRect(clip.left(), top, clip.width(), bottom - top));
    };
    // A band that finds no free thread is painted here, so the call never waits on a busy pool.
    runOnPool(static_cast<std::size_t>(bands), [&](std::size_t index) { paintOne(static_cast<int>(index)); });
}

} // namespace vorel::platform
