// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/ContextMenu.h"
#include "ui/Interactive.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorel {

// A single colour swatch over the transparency backdrop, with a lockable colour and the icon of a
// canvas blend mode in its lower right quarter. Its context menu locks and unlocks the colour.
class ColorTray : public Interactive {
public:
    // Blend modes that have an icon; any other name shows none.
    static const QStringList BLEND_ICONS;

    ColorTray();
    ~ColorTray() override;

    // ARGB; the top byte is the opacity. Writing is ignored while the colour is locked.
    std::uint32_t color() const { return _color; }
    void setColor(std::uint32_t value);
    bool lockColor() const { return _lockColor; }
    void setLockColor(bool value);

    QString blend = QStringLiteral("normal");
    std::uint32_t id = 0; // free for the owner
    std::uint32_t outlineColor = 0;
    double outlineSize = 1;
    double outlineAlpha = 1;

    std::function<void()> onChangeLockColor;

    void update() override;
    void dispose() override;

    // The one transparency backdrop image of the process, tiled under translucent colours.
    static const std::shared_ptr<const QImage>& alphaTexutureBitmapData();
    // Hands the backdrop to the colour preview tiles (once; later calls change nothing).
    static void installTileBackdrop();

private:
    std::uint32_t _color = 0;
    bool _lockColor = false;
    std::shared_ptr<platform::ContextMenuItem> _lockItem;
    std::shared_ptr<platform::ContextMenuItem> _unlockItem;
    std::shared_ptr<platform::DisplayObject> _blendIcon;
};

} // namespace vorel
