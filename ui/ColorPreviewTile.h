// SPDX-License-Identifier: MIT
#pragma once

#include "ui/TileObject.h"

#include <QImage>

#include <memory>

namespace vorel {

// A tile that shows a colour with its transparency: the tile is drawn over a repeated backdrop
// texture, which tilts with it. Set tileColor and tileAlpha, then update.
class ColorPreviewTile : public TileObject {
public:
    // The backdrop every preview tile shows under its colour; the palette installs its
    // transparency pattern here. None: the tile is drawn over whatever lies behind it.
    static std::shared_ptr<const QImage> backdropTexture();
    static void setBackdropTexture(std::shared_ptr<const QImage> texture);

    void update() override;
};

} // namespace vorel
