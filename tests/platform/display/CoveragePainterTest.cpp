// SPDX-License-Identifier: MIT
#include "platform/display/CoveragePainter.h"

#include "platform/display/VectorUnits.h"

#include "platform/render/ImageCompare.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdint>
#include <vector>

using namespace vorel::platform;

namespace {

constexpr int WIDTH = 61;

// Rows of levels that a stroke or fill hands over: stretches of no coverage and of full coverage
// long enough to fill whole blocks, edges in between, and lengths that leave a remainder.
std::vector<std::vector<std::uint8_t>> levelRows() {
    std::vector<std::vector<std::uint8_t>> rows;
    rows.emplace_back(WIDTH, 0);
    rows.emplace_back(WIDTH, 255);
    std::vector<std::uint8_t> ramp;
    for (int x = 0; x < WIDTH; ++x)
        ramp.push_back(static_cast<std::uint8_t>(x * 255 / (WIDTH - 1)));
    rows.push_back(ramp);
    std::vector<std::uint8_t> line(WIDTH, 0);
    for (int x = 9; x < 40; ++x)
        line[x] = x < 12 || x > 36 ? static_cast<std::uint8_t>(60 * (x % 4)) : 255;
    rows.push_back(line);
    for (const int length : {1, 7, 8, 9, 17})
        rows.emplace_back(length, 255);
    return rows;
}

QImage ground(int height) {
    QImage image(WIDTH, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < WIDTH; ++x)
            image.setPixel(x, y, qPremultiply(qRgba(x * 4, y * 20, 200 - x, (x * 7 + y * 31) % 256)));
    return image;
}

// Each row painted from column `offset` on, in one call or one pixel per call.
QImage painted(QRgb colour, double opacity, bool pixelByPixel) {
    const auto rows = levelRows();
    QImage image = ground(static_cast<int>(rows.size()));
    QPainter painter(&image);
    painter.setOpacity(opacity);
    CoveragePainter output(painter, colour);
    output.begin(image.rect());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& levels = rows[row];
        const int offset = static_cast<int>(row % 3);
        const int count = std::min(static_cast<int>(levels.size()), WIDTH - offset);
        const int y = static_cast<int>(row);
        if (pixelByPixel)
            for (int i = 0; i < count; ++i)
                output.paintRow(y, offset + i, offset + i, &levels[static_cast<std::size_t>(i)]);
        else
            output.paintRow(y, offset, offset + count - 1, levels.data());
    }
    output.finish();
    return image;
}

} // namespace

// A row is composed a block of pixels at a time, blocks of no coverage skipped and blocks of an
// opaque colour at full coverage filled: every vector unit gives the pixels that composing one
// pixel at a time gives.
TEST(CoveragePainter, RowsComposeAsTheirPixelsOneByOne) {
    const VectorUnits widest = vectorUnits();
    for (const VectorUnits units : {VectorUnits::BASELINE, VectorUnits::AVX2}) {
        if (!vectorUnitsAvailable(units))
            continue;
        setVectorUnits(units);
        for (const QRgb colour : {qRgba(20, 90, 200, 255), qRgba(250, 10, 90, 120)})
            for (const double opacity : {1.0, 0.6}) {
                const ImageDifference difference =
                    compareImages(painted(colour, opacity, true), painted(colour, opacity, false), 0);
                EXPECT_TRUE(difference.matches())
                    << "units " << static_cast<int>(units) << ", colour " << std::hex << colour << std::dec
                    << ", opacity " << opacity << ": " << difference.describe().toStdString();
            }
    }
    setVectorUnits(widest);
}
