// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <optional>

class QPainter;

namespace vorel::platform {

// Paints one colour at a coverage per pixel (0 to 255) through a painter, row by row: straight into
// its image when the painter composes source over onto a premultiplied image inside one clip
// rectangle, else as a picture of the box that the painter composes with its own clip, opacity and
// composition.
class CoveragePainter {
public:
    CoveragePainter(QPainter& painter, QRgb colour);

    // The device pixels worth covering: those the painter lets through, or its whole device.
    QRect area() const { return _area; }
    // The pixels of area() that the device extent from (left, top) to (right, bottom) reaches;
    // empty when it misses them (or holds no point: left > right).
    QRect pixelsWithin(double left, double top, double right, double bottom) const;

    // Asks the processor to bring the image's pixels of a box (inside area()) near while the caller
    // works out their coverage: a drawing's rows lie far apart in memory, and composing mostly
    // waits for them. Does nothing for a picture, or a box too large to stay near.
    void prefetch(const QRect& box) const;
    // Painting goes to the pixels of `box` (inside area()), a row at a time, and is composed by
    // finish().
    void begin(const QRect& box);
    void paintRow(int row, int first, int last, const std::uint8_t* levels);
    void finish();

private:
    // Puts a row of levels into pixels: composed onto the image, or into the picture.
    using RowComposer = void (*)(quint32* pixels, const std::uint8_t* levels, int count, quint32 colour,
                                 quint32 opacity);

    QPainter& _painter;
    RowComposer _composeRow = nullptr;
    quint32 _colour;
    quint32 _opacity = 255;
    QImage* _image = nullptr;
    // The image's pixels, taken once: every scanLine() call would check whether to detach.
    uchar* _pixels = nullptr;
    qsizetype _bytesPerLine = 0;
    QRect _area;
    QRect _box;
    std::optional<QImage> _picture;
};

} // namespace vorel::platform
