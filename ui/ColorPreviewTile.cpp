// SPDX-License-Identifier: MIT
#include "ui/ColorPreviewTile.h"

namespace vorel {

namespace {
// Keeps one backdrop image for all preview tiles and paints it beneath each tile's colour. The
// function-local static is created on first use and starts null. Installing another texture
// redraws nothing by itself; each tile picks it up at its next update().
std::shared_ptr<const QImage>& sharedBackdrop() {
    static std::shared_ptr<const QImage> texture;
    return texture;
}
} // namespace

std::shared_ptr<const QImage> ColorPreviewTile::backdropTexture() {
    return sharedBackdrop();
}

void ColorPreviewTile::setBackdropTexture(std::shared_ptr<const QImage> texture) {
    sharedBackdrop() = std::move(texture);
}

void ColorPreviewTile::update() {
    // The container's origin is the tile's centre.
    platform::Graphics& g = _container3D->graphics();
    g.clear();
    if (const auto texture = sharedBackdrop(); texture && !texture->isNull()) {
        g.beginBitmapFill(texture);
        g.drawRect(-(interfaceWidth / 2.0), -(interfaceHeight / 2.0), interfaceWidth, interfaceHeight);
        g.endFill();
    }
    TileObject::update();
}

} // namespace vorel
