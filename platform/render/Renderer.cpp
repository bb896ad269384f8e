// SPDX-License-Identifier: MIT
#include "platform/render/Renderer.h"

#include "platform/display/Container.h"
#include "platform/display/DisplayObject.h"
#include "platform/display/Shape.h"
#include "platform/render/BandPainter.h"
#include "platform/render/PixelComposite.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>
#include <vector>

namespace vorel::platform {

namespace {

using MaskSet = std::unordered_set<const DisplayObject*>;

// Where the painting of one group goes.
struct Target {
    QPainter& painter;
    // The painter's device when it is a premultiplied image (device pixels are its pixels).
    QImage* image;
    // Device pixels that may change.
    QRect clip;
};

bool isPixelBlend(BlendMode mode) {
    return mode == BlendMode::SUBTRACT || mode == BlendMode::INVERT;
}

// Modes whose arithmetic QPainter does itself. LAYER and SHADER composite like NORMAL once the
// object is isolated (this system never supplies a shader).
QPainter::CompositionMode compositionMode(BlendMode mode) {
    switch (mode) {
    case BlendMode::MULTIPLY:
        return QPainter::CompositionMode_Multiply;
    case BlendMode::SCREEN:
        return QPainter::CompositionMode_Screen;
    case BlendMode::LIGHTEN:
        return QPainter::CompositionMode_Lighten;
    case BlendMode::DARKEN:
        return QPainter::CompositionMode_Darken;
    case BlendMode::DIFFERENCE:
        return QPainter::CompositionMode_Difference;
    case BlendMode::ADD:
        return QPainter::CompositionMode_Plus;
    case BlendMode::ALPHA:
        return QPainter::CompositionMode_DestinationIn;
    case BlendMode::ERASE:
        return QPainter::CompositionMode_DestinationOut;
    case BlendMode::OVERLAY:
        return QPainter::CompositionMode_Overlay;
    case BlendMode::HARDLIGHT:
        return QPainter::CompositionMode_HardLight;
    case BlendMode::NORMAL:
    case BlendMode::LAYER:
    case BlendMode::SUBTRACT:
    case BlendMode::INVERT:
    case BlendMode::SHADER:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

bool needsGroup(BlendMode blend, const ColorTransform& colorTransform) {
    return (blend != BlendMode::NORMAL && blend != BlendMode::SHADER) || !colorTransform.isIdentity();
}

bool needsGroup(const DisplayObject& node) {
    return needsGroup(node.blendMode(), node.colorTransform()) || !node.filters().empty() || node.mask();
}

// The target pixels a local box can touch. Antialiasing, and hairlines that are one device pixel
// wide at any scale, can reach just beyond the exact box.
QRect deviceArea(const QRectF& local, const QTransform& transform) {
    if (local.isNull())
        return {};
    return Renderer::pixelsOf(transform.mapRect(local)).adjusted(-1, -1, 1, 1);
}

// How far a node's shadows reach beyond its painted pixels.
int filterMargin(const std::vector<DropShadowFilter>& filters) {
    double margin = 0;
    for (const DropShadowFilter& filter : filters)
        margin = std::max(margin, std::abs(filter.distance) +
                                      std::max(1, filter.quality) * std::max(filter.blurX, filter.blurY) / 2);
    return static_cast<int>(std::ceil(margin)) + 1;
}

// The device pixels a mask covers when it is an opaque rectangle landing on whole pixels: such a
// mask keeps exactly those pixels, so a clip does its work without a coverage image. Anything else
// (a drawing of another shape, turned or fractional edges) has partly covered pixels.
std::optional<QRect> pixelAlignedMask(const DisplayObject& mask, const QTransform& maskToDevice) {
    const auto* shape = dynamic_cast<const Shape*>(&mask);
    if (!shape || maskToDevice.type() > QTransform::TxScale)
        return std::nullopt;
    const std::optional<QRectF> solid = shape->graphics().solidRect();
    if (!solid)
        return std::nullopt;
    const QRectF mapped = maskToDevice.mapRect(*solid);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.right()) || !whole(mapped.bottom()))
        return std::nullopt;
    return QRect(
        QPoint(static_cast<int>(std::round(mapped.left())), static_cast<int>(std::round(mapped.top()))),
        QPoint(static_cast<int>(std::round(mapped.right())) - 1,
               static_cast<int>(std::round(mapped.bottom())) - 1));
}

QImage blankImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Applies one drop shadow to the isolated pixels of an object.
void applyShadow(QImage& object, const DropShadowFilter& filter) {
    const double radians = filter.angle * std::numbers::pi / 180;
    const QPointF offset(filter.distance * std::cos(radians), filter.distance * std::sin(radians));
    QImage source = object;
    if (filter.inner) {
        // An inner shadow is cast by the outside of the shape onto its inside.
        source = blankImage(object.size());
        QPainter p(&source);
        p.fillRect(source.rect(), Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawImage(0, 0, object);
    }
    const QImage shadow = shadowOf(source, filter.color, filter.alpha, filter.blurX, filter.blurY,
                                   filter.quality, filter.strength);
    QImage result = blankImage(object.size());
    QPainter p(&result);
    if (filter.inner) {
        if (!filter.hideObject && !filter.knockout)
            p.drawImage(0, 0, object);
        p.setCompositionMode(filter.hideObject || filter.knockout ? QPainter::CompositionMode_SourceOver
                                                                  : QPainter::CompositionMode_SourceAtop);
        p.drawImage(offset, shadow);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, object);
    } else {
        p.drawImage(offset, shadow);
        if (filter.knockout) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.drawImage(0, 0, object);
        } else if (!filter.hideObject) {
            p.drawImage(0, 0, object);
        }
    }
    p.end();
    object = std::move(result);
}

class Walker {
public:
    Walker(const DisplayObject& root, const QTransform& rootToDevice, bool smoothing, const MaskSet& masks)
        : _root(root), _rootToDevice(rootToDevice), _smoothing(smoothing), _masks(masks) {}

    void paintRoot(Target& target, const RenderOptions& options) {
        if (needsGroup(options.blendMode, options.colorTransform))
            paintGroup(_root, target, _rootToDevice, _rootToDevice, 1.0,
                       {options.blendMode, options.colorTransform, {}, nullptr});
        else
            paintContent(_root, target, _rootToDevice, 1.0);
    }

private:
    struct Compositing {
        BlendMode blend;
        ColorTransform colorTransform;
        std::vector<DropShadowFilter> filters;
        const DisplayObject* mask;
    };

    void prepare(QPainter& painter) const {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, _smoothing);
    }

    void paintNode(const DisplayObject& node, Target& target, const QTransform& parentToDevice,
                   double opacity) {
        if (!node.visible() || _masks.contains(&node))
            return;
        const double alpha = opacity * node.alpha();
        if (alpha <= 0)
            return;
        const QTransform toDevice = node.displayTransform() * parentToDevice;
        if (needsGroup(node))
            paintGroup(node, target, toDevice, parentToDevice, alpha,
                       {node.blendMode(), node.colorTransform(), node.filters(), node.mask().get()});
        else
            paintContent(node, target, toDevice, alpha);
    }

    // The node's own paint and its children, straight into the target.
    void paintContent(const DisplayObject& node, Target& target, const QTransform& toDevice, double opacity) {
        if (!deviceArea(node.getBounds(&node), toDevice).intersects(target.clip))
            return;
        target.painter.setTransform(toDevice);
        target.painter.setOpacity(opacity);
        node._paintContent(target.painter);
        if (const Container* container = node.asContainer())
            for (const auto& child : container->children())
                paintNode(*child, target, toDevice, opacity);
    }

    // The node isolated in an offscreen image, then composited onto the target.
    void paintGroup(const DisplayObject& node, Target& target, const QTransform& toDevice,
                    const QTransform& parentToDevice, double opacity, const Compositing& how) {
        const int margin = how.filters.empty() ? 0 : filterMargin(how.filters);
        // Shadows need the object's pixels just outside the clip, so the blur comes out the same
        // whatever the clip is (banded rendering relies on that).
        const QRect reach = target.clip.adjusted(-margin, -margin, margin, margin);
        QRect area = how.blend == BlendMode::ALPHA
                         ? target.clip // destination-in clears what the object does not cover
                         : deviceArea(node.getBounds(&node), toDevice)
                               .adjusted(-margin, -margin, margin, margin)
                               .intersected(reach);
        // Shadows are cast before the mask cuts the object, so they need the plain mask.
        const std::optional<QRect> maskClip =
            how.mask && how.filters.empty()
                ? pixelAlignedMask(*how.mask, maskToDevice(*how.mask, parentToDevice))
                : std::nullopt;
        // Nothing outside the mask survives, so the group need not be larger than the mask (but
        // destination-in must still clear the whole clip).
        if (how.mask && how.blend != BlendMode::ALPHA)
            area = area.intersected(
                maskClip ? *maskClip
                         : deviceArea(how.mask->getBounds(how.mask), maskToDevice(*how.mask, parentToDevice))
                               .adjusted(-1, -1, 1, 1));
        if (area.isEmpty())
            return;
        const QTransform toGroup = toDevice * QTransform::fromTranslate(-area.left(), -area.top());
        QImage group = blankImage(area.size());
        {
            QPainter painter(&group);
            prepare(painter);
            Target inner{painter, &group, group.rect()};
            if (maskClip) {
                inner.clip = inner.clip.intersected(maskClip->translated(-area.topLeft()));
                painter.setClipRect(inner.clip);
            }
            if (!inner.clip.isEmpty())
                paintContent(node, inner, toGroup, 1.0);
        }
        for (const DropShadowFilter& filter : how.filters)
            applyShadow(group, filter);
        applyColorTransform(group, how.colorTransform);
        if (how.mask && !maskClip)
            applyMask(group, *how.mask, parentToDevice * QTransform::fromTranslate(-area.left(), -area.top()),
                      QPoint(area.left(), area.top()));
        composite(target, group, area.topLeft(), opacity, how.blend);
    }

    // A mask in a tree keeps its own place; a free one sits in the masked node's parent space.
    QTransform maskToDevice(const DisplayObject& mask, const QTransform& parentToDevice) const {
        if (mask.parent())
            return mask.concatenatedTransform() * _root.concatenatedTransform().inverted() * _rootToDevice;
        return mask.displayTransform() * parentToDevice;
    }

    // Keeps the group's pixels only where the mask paints.
    void applyMask(QImage& group, const DisplayObject& mask, const QTransform& parentToGroup,
                   QPoint groupOrigin) {
        QTransform maskToGroup = mask.displayTransform() * parentToGroup;
        if (mask.parent()) {
            const QTransform rootToGroup =
                _rootToDevice * QTransform::fromTranslate(-groupOrigin.x(), -groupOrigin.y());
            maskToGroup =
                mask.concatenatedTransform() * _root.concatenatedTransform().inverted() * rootToGroup;
        }
        QImage coverage = blankImage(group.size());
        {
            QPainter painter(&coverage);
            prepare(painter);
            Target inner{painter, &coverage, coverage.rect()};
            paintContent(mask, inner, maskToGroup, 1.0);
        }
        QPainter painter(&group);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, coverage);
    }

    void composite(Target& target, const QImage& group, QPoint at, double opacity, BlendMode blend) {
        if (isPixelBlend(blend) && target.image) {
            compositePixels(*target.image, group, at, opacity,
                            blend == BlendMode::SUBTRACT ? PixelBlend::Subtract : PixelBlend::Invert,
                            target.clip);
            return;
        }
        QPainter& painter = target.painter;
        painter.save();
        painter.resetTransform();
        painter.setOpacity(opacity);
        painter.setCompositionMode(compositionMode(blend));
        painter.setClipRect(target.clip, Qt::IntersectClip);
        painter.drawImage(at, group);
        painter.restore();
    }

    const DisplayObject& _root;
    QTransform _rootToDevice;
    bool _smoothing;
    const MaskSet& _masks;
};

// Nodes that serve as masks are not painted themselves. The walk also fills the bounds cache of
// every node that may be painted, so worker threads afterwards only read the tree; hidden subtrees
// are only searched for masks, so a hidden layer of thousands of drawn objects costs little.
void collectMasks(const DisplayObject& node, MaskSet& masks, bool shown = true) {
    if (shown)
        node.getBounds(&node);
    if (const auto& mask = node.mask()) {
        masks.insert(mask.get());
        collectMasks(*mask, masks);
        mask->concatenatedTransform();
    }
    if (const Container* container = node.asContainer())
        for (const auto& child : container->children())
            collectMasks(*child, masks, shown && child->visible());
}

QImage* premultipliedImage(QPaintDevice* device) {
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

void renderWith(const DisplayObject& root, QPainter& painter, const RenderOptions& options,
                const MaskSet& masks, QRect clip, QTransform rootToDevice) {
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, options.smoothing);
    Target target{painter, premultipliedImage(painter.device()), clip};
    Walker(root, rootToDevice, options.smoothing, masks).paintRoot(target, options);
    painter.restore();
}

QRect clipOf(const RenderOptions& options, QRect deviceRect) {
    return options.clip ? options.clip->toAlignedRect().intersected(deviceRect) : deviceRect;
}

} // namespace

QRect Renderer::pixelsOf(const QRectF& deviceBox) {
    const auto held = [](double coordinate) {
        constexpr double reach = 1 << 30;
        return std::clamp(coordinate, -reach, reach);
    };
    return QRectF(QPointF(held(deviceBox.left()), held(deviceBox.top())),
                  QPointF(held(deviceBox.right()), held(deviceBox.bottom())))
        .toAlignedRect();
}

void Renderer::render(const DisplayObject& root, QPainter& painter, const RenderOptions& options) {
    MaskSet masks;
    collectMasks(root, masks);
    const QPaintDevice* device = painter.device();
    const QRect deviceRect = device ? QRect(0, 0, device->width(), device->height()) : QRect();
    const QRect clip = clipOf(options, deviceRect);
    if (clip.isEmpty())
        return;
    renderWith(root, painter, options, masks, clip, options.transform * painter.worldTransform());
}

void Renderer::render(const DisplayObject& root, QImage& target, const RenderOptions& options) {
    QPainter painter(&target);
    render(root, painter, options);
}

void Renderer::renderBanded(const DisplayObject& root, QImage& target, const RenderOptions& options,
                            int threads) {
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    MaskSet masks;
    collectMasks(root, masks);
    if (!masks.empty())
        root.concatenatedTransform(); // cached now, so placing masks in the bands only reads it
    // The bands run on Qt's global pool, so QPainter does not split their runs of spans again.
    BandPainter::paint(
        target, clipOf(options, target.rect()), threads, [&](QImage& pixels, const QRect& band) {
            QPainter painter(&pixels);
            renderWith(root, painter, options, masks, band.translated(-band.topLeft()),
                       options.transform * QTransform::fromTranslate(-band.left(), -band.top()));
        });
}

} // namespace vorel::platform
