// SPDX-License-Identifier: MIT
#include "platform/codec/PngEncoder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

using namespace vorel::platform;

namespace {

// Opaque, translucent and fully transparent areas, with soft edges.
QImage samplePicture(int width, int height) {
    // The constructor leaves the pixels uninitialised. The fill makes the parts outside the shapes
    // transparent, and without it two calls could give different pictures.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(255, 0, 0, 255));
    gradient.setColorAt(0.5, QColor(20, 200, 90, 128));
    gradient.setColorAt(1, QColor(0, 0, 255, 3));
    // The rectangle and the ellipse both stop short of the right and bottom edges, so strips of
    // full transparency remain there. At 1 x 1 they cover only part of the single pixel.
    painter.fillRect(QRectF(0, 0, width * 0.8, height * 0.8), gradient);
    painter.setBrush(QColor(250, 250, 10, 77));
    painter.drawEllipse(QRectF(width * 0.3, height * 0.3, width * 0.6, height * 0.6));
    return image;
}

} // namespace

TEST(PngEncoder, DecodesToTheSamePremultipliedPixels) {
    for (const QSize size : {QSize(1, 1), QSize(533, 300), QSize(37, 5)}) {
        const QImage source = samplePicture(size.width(), size.height());
        const QByteArray png = PngEncoder::encode(source);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(png, "PNG")) << size.width();
        EXPECT_TRUE(decoded.hasAlphaChannel());
        // PNG stores colours without premultiplied alpha, so the decoded image is converted back
        // before comparing. QImage equality also takes the format into account, and no rounding
        // loss is tolerated, even where alpha is as low as 3.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), source) << size.width();
    }
    QFile artifact(vorel::test::artifactPath("png-encoder-sample.png"));
    ASSERT_TRUE(artifact.open(QIODevice::WriteOnly));
    artifact.write(PngEncoder::encode(samplePicture(533, 300)));
}

TEST(PngEncoder, ConvertsOtherFormatsAndSkipsNullImages) {
    QImage opaque(20, 10, QImage::Format_RGB32);
    opaque.fill(QColor(12, 34, 56));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(PngEncoder::encode(opaque), "PNG"));
    EXPECT_EQ(decoded.size(), opaque.size());
    // The last column of the last row, which would be wrong if rows were cut short or shifted.
    // RGB32 has no alpha, so the pixel must come back as fully opaque.
    EXPECT_EQ(decoded.pixel(19, 9), qRgba(12, 34, 56, 255));
    EXPECT_TRUE(PngEncoder::encode(QImage()).isEmpty());
}
