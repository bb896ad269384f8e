// SPDX-License-Identifier: MIT
#include "platform/display/CoveragePainter.h"

#include "platform/display/VectorUnits.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorel::platform {

namespace {

// The helpers below take and return vectors by value; they are always inlined, so no call of
// theirs crosses the ABI that the compiler warns about for code without AVX (it warns at the end of
// the file, so the warning stays off to there).
#pragma GCC diagnostic ignored "-Wpsabi"

// x * a / 255 on the four channels of a premultiplied pixel, rounded the way the painter rounds;
// on one pixel or on a vector of them.
template <typename Pixel> [[gnu::always_inline]] inline Pixel byteMul(Pixel x, Pixel a) {
    Pixel t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// Pixels composed together, as one vector: eight lanes are one register of the widest units and
// two of the baseline's. A block of levels that is all 0 (beside a line) or all 255 (inside one) is
// common enough to be worth a test.
constexpr int BLOCK = 8;
using Lanes = quint32 __attribute__((vector_size(BLOCK * sizeof(quint32))));
using LevelLanes = std::uint8_t __attribute__((vector_size(BLOCK)));

// The colour at one level, composed source over onto a pixel, under an opacity (0 to 255). Level 0
// leaves the pixel as it was, and an opaque colour at level 255 replaces it, exactly. The level
// under the opacity is (level * opacity + 127) / 255, worked out without a division, which gives the
// same for every product of two levels.
template <typename Pixel>
[[gnu::always_inline]] inline Pixel over(Pixel pixel, Pixel level, quint32 colour, quint32 opacity) {
    const Pixel scaled = level * opacity + 127;
    const Pixel source = byteMul(Pixel{} + colour, (scaled + (scaled >> 8) + 1) >> 8);
    return source + byteMul(pixel, 255 - (source >> 24));
}

// The colour at each level composed onto the pixels, a block at a time. Blocks that the formula
// would leave as they are or replace by the colour are skipped or filled, which gives the same
// pixels.
[[gnu::always_inline]] inline void composeOver(quint32* pixels, const std::uint8_t* levels, int count,
                                               quint32 colour, quint32 opacity) {
    const bool replaces = (colour >> 24) == 255 && opacity == 255;
    int i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        std::uint64_t word;
        std::memcpy(&word, levels + i, sizeof word);
        if (word == 0)
            continue;
        if (word == ~std::uint64_t{0} && replaces) {
            std::fill(pixels + i, pixels + i + BLOCK, colour);
            continue;
        }
        LevelLanes blockLevels;
        std::memcpy(&blockLevels, levels + i, sizeof blockLevels);
        Lanes block;
        std::memcpy(&block, pixels + i, sizeof block);
        block = over(block, __builtin_convertvector(blockLevels, Lanes), colour, opacity);
        std::memcpy(pixels + i, &block, sizeof block);
    }
    for (; i < count; ++i)
        pixels[i] = over<quint32>(pixels[i], levels[i], colour, opacity);
}

// The colour at each level, for a picture that the painter composes later.
[[gnu::always_inline]] inline void coverRow(quint32* pixels, const std::uint8_t* levels, int count,
                                            quint32 colour, quint32) {
    for (int i = 0; i < count; ++i)
        pixels[i] = byteMul<quint32>(colour, levels[i]);
}

[[gnu::target("avx2")]] void composeOverAvx2(quint32* pixels, const std::uint8_t* levels, int count,
                                             quint32 colour, quint32 opacity) {
    composeOver(pixels, levels, count, colour, opacity);
}
void composeOverBaseline(quint32* pixels, const std::uint8_t* levels, int count, quint32 colour,
                         quint32 opacity) {
    composeOver(pixels, levels, count, colour, opacity);
}
[[gnu::target("avx2")]] void coverRowAvx2(quint32* pixels, const std::uint8_t* levels, int count,
                                          quint32 colour, quint32 opacity) {
    coverRow(pixels, levels, count, colour, opacity);
}
void coverRowBaseline(quint32* pixels, const std::uint8_t* levels, int count, quint32 colour,
                      quint32 opacity) {
    coverRow(pixels, levels, count, colour, opacity);
}

// The painter's image when it composes source over onto premultiplied pixels, with the one
// rectangle its clip lets through; nothing for any other device, clip or composition.
QImage* directImage(QPainter& painter, QRect& area) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    area = image->rect();
    if (painter.hasClipping()) {
        // The clip comes in logical coordinates; without a world transform they are the device's,
        // unless a view transform is set (then the painter composes). Saving and restoring the
        // painter instead would copy its whole state for every drawing.
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(QTransform());
        const bool inDevicePixels = painter.deviceTransform().isIdentity();
        const QRegion clip = inDevicePixels ? painter.clipRegion() : QRegion();
        painter.setWorldTransform(world);
        if (!inDevicePixels || clip.rectCount() > 1)
            return nullptr;
        area &= clip.boundingRect();
    }
    return image;
}

} // namespace

CoveragePainter::CoveragePainter(QPainter& painter, QRgb colour)
    : _painter(painter), _colour(qPremultiply(colour)) {
    _image = directImage(painter, _area);
    const bool avx2 = vectorUnits() == VectorUnits::AVX2;
    if (_image) {
        _pixels = _image->bits();
        _bytesPerLine = _image->bytesPerLine();
        _opacity = static_cast<quint32>(std::lround(std::clamp(painter.opacity(), 0.0, 1.0) * 255));
        _composeRow = avx2 ? composeOverAvx2 : composeOverBaseline;
    } else {
        _composeRow = avx2 ? coverRowAvx2 : coverRowBaseline;
        if (const QPaintDevice* device = painter.device())
            _area = QRect(0, 0, device->width(), device->height());
    }
}

QRect CoveragePainter::pixelsWithin(double left, double top, double right, double bottom) const {
    if (!(right >= _area.left() && left <= _area.right() + 1 && bottom >= _area.top() &&
          top <= _area.bottom() + 1))
        return {};
    return _area & QRect(QPoint(static_cast<int>(std::max(std::floor(left), double(_area.left()))),
                                static_cast<int>(std::max(std::floor(top), double(_area.top())))),
                         QPoint(static_cast<int>(std::min(std::ceil(right), double(_area.right()))),
                                static_cast<int>(std::min(std::ceil(bottom), double(_area.bottom())))));
}

void CoveragePainter::prefetch(const QRect& box) const {
    // About what the processor's nearest caches hold beside the rasteriser's own cells.
    constexpr qsizetype MOST_BYTES = 64 * 1024;
    constexpr qsizetype LINE_BYTES = 64;
    const qsizetype rowBytes = qsizetype{box.width()} * 4;
    if (!_pixels || box.isEmpty() || rowBytes * box.height() > MOST_BYTES)
        return;
    for (int row = box.top(); row <= box.bottom(); ++row) {
        const uchar* start = _pixels + row * _bytesPerLine + qsizetype{box.left()} * 4;
        for (qsizetype offset = 0; offset < rowBytes + LINE_BYTES - 1; offset += LINE_BYTES)
            __builtin_prefetch(start + std::min(offset, rowBytes - 1), 1);
    }
}

void CoveragePainter::begin(const QRect& box) {
    _box = box;
    if (!_image) {
        _picture.emplace(box.size(), QImage::Format_ARGB32_Premultiplied);
        _picture->fill(Qt::transparent);
    }
}

void CoveragePainter::paintRow(int row, int first, int last, const std::uint8_t* levels) {
    if (!_image) {
        auto* pixels =
            reinterpret_cast<quint32*>(_picture->scanLine(row - _box.top())) + (first - _box.left());
        _composeRow(pixels, levels, last - first + 1, _colour, _opacity);
        return;
    }
    auto* pixels = reinterpret_cast<quint32*>(_pixels + row * _bytesPerLine) + first;
    _composeRow(pixels, levels, last - first + 1, _colour, _opacity);
}

void CoveragePainter::finish() {
    if (!_picture)
        return;
    _painter.save();
    _painter.resetTransform();
    _painter.drawImage(_box.topLeft(), *_picture);
    _painter.restore();
    _picture.reset();
}

} // namespace vorel::platform
