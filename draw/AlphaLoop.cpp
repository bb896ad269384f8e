// SPDX-License-Identifier: MIT
#include "draw/AlphaLoop.h"

namespace vorel {

const std::shared_ptr<const QImage>& AlphaLoop::bitmap() {
    static const std::shared_ptr<const QImage> pattern = [] {
        // Two 8-pixel squares of light greys per side: fine enough to read as "transparent" at
        // any zoom, coarse enough not to shimmer when scaled.
        constexpr int square = 8;
        auto image = std::make_shared<QImage>(square * 2, square * 2, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                image->setPixel(x, y, ((x / square + y / square) % 2 == 0) ? 0xFFFFFFFF : 0xFFCCCCCC);
        return std::shared_ptr<const QImage>(std::move(image));
    }();
    return pattern;
}

} // namespace vorel
