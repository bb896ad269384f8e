// SPDX-License-Identifier: MIT
#include "colour/ColorTray.h"

#include "colour/AlphaTexture.h"
#include "locale/Localizer.h"
#include "ui/ColorPreviewTile.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace vorel {

namespace {

// A blend mode's icon, painted from its vector picture at whatever scale the stage is shown.
class BlendIcon : public platform::DisplayObject {
public:
    // The renderer is shared with the cache in blendPicture(), so icons of one mode use the same
    // loaded picture.
    BlendIcon(std::shared_ptr<QSvgRenderer> picture, QSizeF size)
        : _picture(std::move(picture)), _size(size) {}

    void _paintContent(QPainter& painter) const override { _picture->render(&painter, _contentBounds()); }
    QRectF _contentBounds() const override { return {QPointF(0, 0), _size}; }
    QRectF _contentRect() const override { return _contentBounds(); }

private:
    std::shared_ptr<QSvgRenderer> _picture;
    QSizeF _size;
};

std::shared_ptr<QSvgRenderer> blendPicture(const QString& blend) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> pictures;
    // A new name gets an empty slot, which is filled through this reference, so each picture is
    // loaded once. The name goes into a resource path; update() passes on only names from
    // BLEND_ICONS.
    std::shared_ptr<QSvgRenderer>& picture = pictures[blend];
    if (!picture)
        picture = std::make_shared<QSvgRenderer>(QStringLiteral(":/vorel/colour/blend/%1.svg").arg(blend));
    return picture;
}

} // namespace

// Each name is also a file name, "multiply" standing for multiply.svg, so a new one needs its
// picture in the resources.
const QStringList ColorTray::BLEND_ICONS = {
    QStringLiteral("normal"),     QStringLiteral("layer"),   QStringLiteral("multiply"),
    QStringLiteral("screen"),     QStringLiteral("lighten"), QStringLiteral("darken"),
    QStringLiteral("difference"), QStringLiteral("add"),     QStringLiteral("subtract"),
    QStringLiteral("invert"),     QStringLiteral("overlay"), QStringLiteral("hardlight"),
};

ColorTray::ColorTray() {
    installTileBackdrop();
    // A new tray is unlocked, so the two items start in opposite states, and setLockColor() keeps
    // them opposite.
    _lockItem = addCustomeMenu(Localizer::from(QStringLiteral("LOCK")), true, true, true,
                               [this] { setLockColor(true); });
    _unlockItem = addCustomeMenu(Localizer::from(QStringLiteral("UNLOCK")), false, false, true,
                                 [this] { setLockColor(false); });
}

ColorTray::~ColorTray() = default;

const std::shared_ptr<const QImage>& ColorTray::alphaTexutureBitmapData() {
    return AlphaTexture::image();
}

void ColorTray::installTileBackdrop() {
    if (ColorPreviewTile::backdropTexture() != alphaTexutureBitmapData())
        ColorPreviewTile::setBackdropTexture(alphaTexutureBitmapData());
}

void ColorTray::setColor(std::uint32_t value) {
    // A colour refused here is not remembered for the time after unlocking. An accepted one is
    // painted by the next update().
    if (!_lockColor)
        _color = value;
}

void ColorTray::setLockColor(bool value) {
    if (value == _lockColor)
        return;
    _lockColor = value;
    // dispose() lets go of both items, so either can be null here.
    if (_lockItem)
        _lockItem->enabled = !value;
    if (_unlockItem)
        _unlockItem->enabled = value;
    // Called last, so the owner already sees the new state.
    if (onChangeLockColor)
        onChangeLockColor();
}

void ColorTray::update() {
    Interactive::update();
    const double W = interfaceWidth;
    const double H = interfaceHeight;
    platform::Graphics& swatch = _interfaceLayer->graphics();
    swatch.clear();
    // The checkerboard goes down first, so the colour painted over it lets it show through. The
    // outline starts with the second rectangle and is drawn once.
    swatch.beginBitmapFill(alphaTexutureBitmapData());
    swatch.drawRect(0, 0, W, H);
    swatch.endFill();
    swatch.lineStyle(outlineSize, outlineColor, outlineAlpha);
    // 0x80FF0000 fills with 0xFF0000 at 128 / 255, about half opacity.
    swatch.beginFill(_color & 0xFFFFFF, (_color >> 24) / 255.0);
    swatch.drawRect(0, 0, W, H);
    swatch.endFill();

    // Size and picture depend on the current bounds and blend, so the icon is built anew each
    // time.
    if (_blendIcon)
        _contentLayer->removeChild(_blendIcon);
    _blendIcon.reset();
    if (!BLEND_ICONS.contains(blend))
        return;
    _blendIcon =
        _contentLayer->addChild(std::make_shared<BlendIcon>(blendPicture(blend), QSizeF(W / 2, H / 2)));
    _blendIcon->setPosition(W / 2, H / 2);
    _blendIcon->setBlendMode(platform::BlendMode::INVERT);
}

void ColorTray::dispose() {
    _lockItem.reset();
    _unlockItem.reset();
    _blendIcon.reset();
    Interactive::dispose();
}

} // namespace vorel
