// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/BlendMode.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/DropShadowFilter.h"
#include "platform/display/Event.h"
#include "platform/display/Listener.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QPainter;

namespace vorel::platform {

class Container;
class ContextMenu;
class InteractiveObject;
class Stage;

namespace detail {
template <typename T> struct HandlerArgument : HandlerArgument<decltype(&T::operator())> {};
template <typename C, typename R, typename A> struct HandlerArgument<R (C::*)(A) const> { using type = A; };
template <typename C, typename R, typename A> struct HandlerArgument<R (C::*)(A)> { using type = A; };
template <typename R, typename A> struct HandlerArgument<R (*)(A)> { using type = A; };
} // namespace detail

// A node of the retained display tree. Nodes are always created with std::make_shared: events,
// parents and the stage hand out shared pointers to them.
//
// Coordinates: a node's own (local) space is mapped into its parent's space by transform():
// scale, then rotation (degrees, clockwise since y points down), then translation by (x, y).
// "Global" means the space of the root of the tree the node belongs to, the stage's space when
// the node is on stage.
//
// Any change of a property, the children or the content of a node that is on stage marks the
// stage dirty, so the host repaints only after changes.
class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    // Field of view of the perspective projection of nodes with 3D properties.
    static constexpr double FIELD_OF_VIEW = 55.0;

    DisplayObject();
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    // --- 2D placement
    double x() const { return _x; }
    void setX(double value);
    double y() const { return _y; }
    void setY(double value);
    void setPosition(double x, double y);
    double scaleX() const { return _scaleX; }
    void setScaleX(double value);
    double scaleY() const { return _scaleY; }
    void setScaleY(double value);
    // Degrees, normalised to -180..180 as it is stored.
    double rotation() const { return _rotation; }
    void setRotation(double degrees);

    // --- 3D placement. rotationZ is the same angle as rotation. A node with a non-zero z,
    // rotationX or rotationY is projected in perspective (FIELD_OF_VIEW) about its projection
    // centre, a point in the parent's space that defaults to the node's position (x, y).
    double z() const { return _rareOrDefault().z; }
    void setZ(double value);
    double rotationX() const { return _rareOrDefault().rotationX; }
    void setRotationX(double degrees);
    double rotationY() const { return _rareOrDefault().rotationY; }
    void setRotationY(double degrees);
    double rotationZ() const { return _rotation; }
    void setRotationZ(double degrees) { setRotation(degrees); }
    std::optional<QPointF> projectionCenter() const { return _rareOrDefault().projectionCenter; }
    void setProjectionCenter(std::optional<QPointF> centre);
    bool is3D() const { return _rare && (_rare->z != 0 || _rare->rotationX != 0 || _rare->rotationY != 0); }

    // --- appearance
    double alpha() const { return _alpha; }
    void setAlpha(double value);
    bool visible() const { return _visible; }
    void setVisible(bool value);
    const QString& name() const { return _name; }
    void setName(const QString& value);
    BlendMode blendMode() const { return _rareOrDefault().blendMode; }
    void setBlendMode(BlendMode mode);
    const ColorTransform& colorTransform() const { return _rareOrDefault().colorTransform; }
    void setColorTransform(const ColorTransform& value);
    // Only the pixels of this node that lie inside the painted shape of the mask are shown (and
    // hit). A mask without a parent is placed in this node's parent's space; one in a tree uses
    // its own place. A node masks at most one other node.
    const std::shared_ptr<DisplayObject>& mask() const { return _rareOrDefault().mask; }
    void setMask(std::shared_ptr<DisplayObject> mask);
    // Whether this node is some node's mask: it is then painted only as that node's mask, and
    // never a pointer target.
    bool isMask() const { return _rare && _rare->maskedNode != nullptr; }
    const std::vector<DropShadowFilter>& filters() const { return _rareOrDefault().filters; }
    void setFilters(std::vector<DropShadowFilter> filters);

    // --- input
    // A node that is not mouse-enabled is never a pointer target itself; the pointer passes
    // through it to what lies below (its children may still be targets).
    bool mouseEnabled() const { return _mouseEnabled; }
    void setMouseEnabled(bool value);
    // The menu shown on a secondary click on this node or its descendants (the nearest one wins).
    const std::shared_ptr<ContextMenu>& contextMenu() const { return _rareOrDefault().contextMenu; }
    void setContextMenu(std::shared_ptr<ContextMenu> menu);

    // --- tree
    std::shared_ptr<Container> parent() const;
    // The stage this node is shown on, or none when it is not part of a stage's tree.
    std::shared_ptr<Stage> stage() const;
    // The topmost ancestor (the node itself when it has no parent).
    std::shared_ptr<DisplayObject> root() const;

    // --- geometry
    // The 2D affine transform from this node's space to its parent's.
    QTransform transform() const;
    // Sets x, y, scaleX, scaleY and rotation from an affine matrix (skew is not kept).
    void setTransform(const QTransform& matrix);
    // transform(), or, for a 3D node, the projective transform of its perspective projection.
    QTransform displayTransform() const;
    // From this node's space to the global space (cached until any node's placement changes).
    QTransform concatenatedTransform() const;
    QPointF localToGlobal(QPointF point) const;
    QPointF globalToLocal(QPointF point) const;
    // The box around the node's content and its descendants (strokes included), in the space
    // of targetSpace (this node's own space for `this`, the global space for nullptr).
    QRectF getBounds(const DisplayObject* targetSpace) const;
    // The same without the width of strokes.
    QRectF getRect(const DisplayObject* targetSpace) const;
    // Whether the global point lies on the node: inside its bounds, or, with shapeFlag, on the
    // painted geometry of the node or a visible descendant.
    bool hitTestPoint(QPointF globalPoint, bool shapeFlag = false) const;
    // Size of the bounds in the parent's space. Setting changes scaleX (scaleY) so the bounds get
    // that size; a node without content keeps its scale. Nodes with a box of their own (a text
    // field) size the box instead.
    virtual double width() const;
    virtual void setWidth(double value);
    virtual double height() const;
    virtual void setHeight(double value);
    // The last pointer position of the stage in this node's space ((0, 0) off stage).
    QPointF mousePosition() const;

    // --- events
    // Subscribes handler to events of type on this node. The handler takes the event class it
    // expects (Event&, PointerEvent&, ...), or nothing; events of another class are not passed
    // to it. useCapture: called on the way down to a descendant target instead of at the target
    // and on the way up. The returned token unsubscribes when dropped. A handler must not hold a
    // shared_ptr to this node (it would keep it alive).
    template <typename Handler>
    [[nodiscard]] Listener on(const QString& type, Handler&& handler, bool useCapture = false);
    // Sends event to this node as target; returns false when the default was prevented.
    bool dispatchEvent(Event& event);
    bool hasEventListener(const QString& type) const;

    // --- hooks for painting and hit testing. The renderer walks the tree, applies placement,
    // alpha, blend, colour transform, mask, filters and 3D, and calls _paintContent with the
    // painter in this node's space.
    virtual void _paintContent(QPainter& painter) const;
    // Box of the node's own content (children excluded), local space, strokes included.
    virtual QRectF _contentBounds() const;
    // The same without the width of strokes.
    virtual QRectF _contentRect() const;
    // Whether the local point lies on the node's own content: on its painted geometry with
    // shapeFlag, else inside _contentBounds().
    virtual bool _hitTestContent(QPointF localPoint, bool shapeFlag) const;

    virtual Container* asContainer() { return nullptr; }
    virtual const Container* asContainer() const { return nullptr; }
    virtual InteractiveObject* asInteractive() { return nullptr; }
    virtual const InteractiveObject* asInteractive() const { return nullptr; }

protected:
    // The node's own content changed its extent (and look): bounds are recomputed, the stage
    // repaints.
    void _invalidateContent();
    // Only the look changed: the stage repaints.
    void _invalidateAppearance();

private:
    friend class Container;
    friend class Stage;
    friend class ListenerTable;
    friend class Graphics;

    // What few nodes ever set: 3D placement, the looks beyond alpha, masking and menu. It lives
    // apart, made on the first change from the default, so that the many plain nodes (one per
    // drawn stroke) stay small.
    struct Rare {
        double z = 0, rotationX = 0, rotationY = 0;
        std::optional<QPointF> projectionCenter;
        BlendMode blendMode = BlendMode::NORMAL;
        ColorTransform colorTransform;
        std::shared_ptr<DisplayObject> mask;
        DisplayObject* maskedNode = nullptr; // the node this one masks, if any
        std::vector<DropShadowFilter> filters;
        std::shared_ptr<ContextMenu> contextMenu;
    };
    static const Rare& _defaultRare();
    const Rare& _rareOrDefault() const { return _rare ? *_rare : _defaultRare(); }
    Rare& _rarePart();

    Listener _addListener(const QString& type, ListenerTable::Handler handler, bool useCapture);
    // Runs the target's own handlers only (broadcast events like "enterFrame").
    void _dispatchAtTarget(Event& event);
    static void _broadcastFrame();
    // A node moved in the tree: every cached concatenated transform may be stale.
    static void _bumpPlacementEpoch();
    void _placementChanged();
    void _invalidateBoundsUpwards();
    void _markStageDirty() const;
    void _frameListenersChanged(int delta);
    // Whether transform() is the identity and the node is not 3D: its space is its parent's.
    bool _placedAtOrigin() const {
        return _x == 0 && _y == 0 && _scaleX == 1 && _scaleY == 1 && _rotation == 0 && !is3D();
    }
    // Bounds of content and descendants in own space; with or without strokes.
    QRectF _localBounds(bool withStrokes) const;
    // _localBounds mapped into the parent's space.
    QRectF _boundsInParent(bool withStrokes) const;
    bool _hitTestShape(QPointF globalPoint, const QTransform& toLocal) const;
    // A cheap first test against the cached box in the parent's space (with the margin within
    // which strokes are hit), so a point far from most of ten thousand siblings costs little.
    bool _mayContain(QPointF parentPoint) const;

    Container* _parent = nullptr;
    mutable std::size_t _indexInParent = 0;
    double _x = 0, _y = 0;
    double _scaleX = 1, _scaleY = 1;
    double _rotation = 0;
    double _alpha = 1;
    bool _visible = true;
    bool _mouseEnabled = true;
    bool _isStage = false;
    bool _leaving = false; // its removal is being announced

    // Every drawn stroke of a room is named by its index, so the name is kept here rather than
    // in the rare part.
    QString _name;
    std::unique_ptr<Rare> _rare;
    std::shared_ptr<ListenerTable> _listeners;
    int _frameListenerCount = 0;
};

template <typename Handler>
Listener DisplayObject::on(const QString& type, Handler&& handler, bool useCapture) {
    using F = std::decay_t<Handler>;
    if constexpr (std::is_invocable_v<F&>) {
        return _addListener(
            type, [h = F(std::forward<Handler>(handler))](Event&) mutable { h(); }, useCapture);
    } else {
        using Argument = std::remove_cvref_t<typename detail::HandlerArgument<F>::type>;
        static_assert(std::is_base_of_v<Event, Argument>, "an event handler takes an event class or nothing");
        if constexpr (std::is_same_v<Argument, Event>) {
            return _addListener(type, ListenerTable::Handler(std::forward<Handler>(handler)), useCapture);
        } else {
            return _addListener(
                type,
                [h = F(std::forward<Handler>(handler))](Event& event) mutable {
                    if (auto* typed = dynamic_cast<Argument*>(&event))
                        h(*typed);
                },
                useCapture);
        }
    }
}

} // namespace vorel::platform
