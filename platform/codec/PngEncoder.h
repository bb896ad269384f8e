// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>

namespace vorel::platform {

// Encodes an image as an 8-bit RGBA PNG, trading size for speed: screenshots and room thumbnails
// are made while the user draws. Premultiplied pixels are un-premultiplied with correct rounding;
// other formats are converted first. A null image gives an empty result.
class PngEncoder {
public:
    static QByteArray encode(const QImage& image);
};

} // namespace vorel::platform
