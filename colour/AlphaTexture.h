// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <memory>

namespace vorel {

// The small tileable checkerboard drawn under translucent colours so that their opacity shows.
// One image for the whole process, made from the picture shipped in the resources on first use.
class AlphaTexture {
public:
    static constexpr int SIZE = 16;

    static const std::shared_ptr<const QImage>& image();
};

} // namespace vorel
