// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/BlendMode.h"
#include "platform/display/ColorTransform.h"

#include <QImage>
#include <QRectF>
#include <QTransform>

#include <optional>

class QPainter;

namespace vorel::platform {

class DisplayObject;

// How one subtree is drawn: the root's own placement, opacity, visibility, blend, colour
// transform, filters and mask are replaced by these, so a hidden container can still be drawn into
// an image ("draw this container into that image with this matrix").
struct RenderOptions {
    // From the root's space to the target's pixels.
    QTransform transform;
    // Only these target pixels change (target coordinates); none: the whole target.
    std::optional<QRectF> clip;
    ColorTransform colorTransform;
    BlendMode blendMode = BlendMode::NORMAL;
    // Whether scaled images may be filtered; a bitmap's own smoothing setting still decides.
    bool smoothing = true;
};

// Paints display trees with QPainter. Below the root, every node is drawn with its visibility,
// opacity, transform (perspective for 3D nodes), colour transform, blend, mask and drop shadows.
// A node that needs compositing of its own (a blend other than normal, a colour transform, a
// filter or a mask) is painted into an offscreen image as large as its bounds on the target and
// then composited; every other node paints straight into the target.
//
// Nodes are only read. Subtract and invert blend pixel by pixel and therefore need a painter on a
// Format_ARGB32_Premultiplied image; on another device they fall back to normal blending.
class Renderer {
public:
    // Paints root into painter, whose current transform is applied after options.transform.
    static void render(const DisplayObject& root, QPainter& painter, const RenderOptions& options = {});
    // Paints root into target (Format_ARGB32_Premultiplied).
    static void render(const DisplayObject& root, QImage& target, const RenderOptions& options = {});
    // The same picture as render(root, target, options), painted as horizontal bands on up to
    // `threads` worker threads (0: one per core) and joined before returning. Every node's
    // _paintContent then runs on several threads at once, so the subtree must hold only nodes
    // that paint from their own state without changing it (vector drawings and images); text
    // fields belong to render().
    static void renderBanded(const DisplayObject& root, QImage& target, const RenderOptions& options = {},
                             int threads = 0);
    // The whole pixels a box in device coordinates touches, held well inside the range of int:
    // drawings from other people can lie billions of pixels away, and no device is that large,
    // so the rectangle can still be grown by a margin.
    static QRect pixelsOf(const QRectF& deviceBox);
};

} // namespace vorel::platform
