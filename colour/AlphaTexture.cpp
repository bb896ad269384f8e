// SPDX-License-Identifier: MIT
#include "colour/AlphaTexture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace vorel {

// Drawn once, on the first call; later calls return the same shared image. The SVG is painted over
// white, so its transparent parts come out white, and the painter ends before any caller sees the
// image.
const std::shared_ptr<const QImage>& AlphaTexture::image() {
    static const std::shared_ptr<const QImage> texture = [] {
        auto picture = std::make_shared<QImage>(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
        picture->fill(Qt::white);
        QSvgRenderer renderer(QStringLiteral(":/vorel/colour/alphaTexture.svg"));
        QPainter painter(picture.get());
        renderer.render(&painter);
        return std::shared_ptr<const QImage>(std::move(picture));
    }();
    return texture;
}

} // namespace vorel
