// SPDX-License-Identifier: MIT
#include "platform/display/DisplayObject.h"

#include "platform/display/ContextMenu.h"
#include "platform/display/Stage.h"
#include "platform/time/Scheduler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace vorel::platform {

namespace {

// Bumped by every change of any node's placement or parent, so a cached concatenated transform
// is valid exactly while the epoch it was computed in lasts.
std::uint64_t placementEpoch = 1;

// The nodes with "enterFrame" handlers, in the order they started listening, and the frame
// callback that is registered with the scheduler while there are any.
struct FrameBroadcast {
    // Raw pointers that keep no node alive: a node leaves the list when its last handler goes, at
    // the latest in its destructor.
    std::vector<DisplayObject*> nodes;
    bool registered = false;
    Scheduler* scheduler = nullptr;
    TimerId id = 0;
    // Goes up with each registration and each cancellation, so a callback can tell that the
    // registration it was made for is over.
    std::uint64_t generation = 0;
};

FrameBroadcast& frameBroadcast() {
    static FrameBroadcast instance;
    return instance;
}

// Brings an angle into the range above -180 up to and including 180: 270 becomes -90, -190 becomes
// 170, and -180 becomes 180. Equal directions thus compare equal in the rotation setters.
double normalisedDegrees(double degrees) {
    double result = std::fmod(degrees, 360.0);
    if (result > 180.0)
        result -= 360.0;
    else if (result <= -180.0)
        result += 360.0;
    return result;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

void DisplayObject::_broadcastFrame() {
    // Handlers may add, remove or release nodes, which changes the broadcast list, so the loop
    // runs over a snapshot of strong references. A node that starts listening during the pass
    // waits for the next frame.
    std::vector<std::shared_ptr<DisplayObject>> nodes;
    for (DisplayObject* node : frameBroadcast().nodes) {
        if (auto held = node->weak_from_this().lock())
            nodes.push_back(std::move(held));
    }
    for (const auto& node : nodes) {
        // An earlier handler in this same pass may have removed this node's last one.
        if (!node->hasEventListener(Event::ENTER_FRAME))
            continue;
        Event event(Event::ENTER_FRAME);
        node->_dispatchAtTarget(event);
    }
}

DisplayObject::DisplayObject() = default;

DisplayObject::~DisplayObject() {
    // The table points back at this node and may outlive it, because a running dispatch holds its
    // own reference to the table.
    if (_listeners)
        _listeners->detachOwner();
    // Taking away the whole count brings it to zero, which drops the raw pointer to this node from
    // the broadcast list.
    if (_frameListenerCount > 0)
        _frameListenersChanged(-_frameListenerCount);
    // The mask's pointer back to the node it masks is raw and would dangle, as the mask may have
    // other owners.
    if (_rare && _rare->mask)
        _rare->mask->_rare->maskedNode = nullptr;
}

// Stands in for the rare part of nodes that have none, so reading a rare property need not
// allocate one.
const DisplayObject::Rare& DisplayObject::_defaultRare() {
    static const Rare defaults;
    return defaults;
}

// Allocates on first use. The setters compare with the current value before calling this, so
// setting a default on a plain node costs no memory.
DisplayObject::Rare& DisplayObject::_rarePart() {
    if (!_rare)
        _rare = std::make_unique<Rare>();
    return *_rare;
}

// --- placement

void DisplayObject::setX(double value) {
    // A NaN or infinite value is ignored, as it would spread through the concatenated transforms
    // and bounds of the whole subtree. The other placement setters keep the same rule.
    if (_x == value || !std::isfinite(value))
        return;
    _x = value;
    _placementChanged();
}

void DisplayObject::setY(double value) {
    if (_y == value || !std::isfinite(value))
        return;
    _y = value;
    _placementChanged();
}

void DisplayObject::setPosition(double x, double y) {
    // The coordinates are checked separately: if one is not finite, the other still takes effect.
    setX(x);
    setY(y);
}

void DisplayObject::setScaleX(double value) {
    if (_scaleX == value || !std::isfinite(value))
        return;
    _scaleX = value;
    _placementChanged();
}

void DisplayObject::setScaleY(double value) {
    if (_scaleY == value || !std::isfinite(value))
        return;
    _scaleY = value;
    _placementChanged();
}

void DisplayObject::setRotation(double degrees) {
    if (!std::isfinite(degrees))
        return;
    const double value = normalisedDegrees(degrees);
    if (_rotation == value)
        return;
    _rotation = value;
    _placementChanged();
}

void DisplayObject::setZ(double value) {
    if (z() == value || !std::isfinite(value))
        return;
    _rarePart().z = value;
    _placementChanged();
}

void DisplayObject::setRotationX(double degrees) {
    if (!std::isfinite(degrees))
        return;
    const double value = normalisedDegrees(degrees);
    if (rotationX() == value)
        return;
    _rarePart().rotationX = value;
    _placementChanged();
}

void DisplayObject::setRotationY(double degrees) {
    if (!std::isfinite(degrees))
        return;
    const double value = normalisedDegrees(degrees);
    if (rotationY() == value)
        return;
    _rarePart().rotationY = value;
    _placementChanged();
}

void DisplayObject::setProjectionCenter(std::optional<QPointF> centre) {
    if (projectionCenter() == centre)
        return;
    _rarePart().projectionCenter = centre;
    _placementChanged();
}

// --- appearance

void DisplayObject::setAlpha(double value) {
    if (_alpha == value || std::isnan(value))
        return;
    _alpha = value;
    _invalidateAppearance();
}

void DisplayObject::setVisible(bool value) {
    if (_visible == value)
        return;
    _visible = value;
    _invalidateAppearance();
}

void DisplayObject::setName(const QString& value) {
    if (_name == value)
        return;
    _name = value;
}

void DisplayObject::setBlendMode(BlendMode mode) {
    if (blendMode() == mode)
        return;
    _rarePart().blendMode = mode;
    _invalidateAppearance();
}

void DisplayObject::setColorTransform(const ColorTransform& value) {
    if (colorTransform() == value)
        return;
    _rarePart().colorTransform = value;
    _invalidateAppearance();
}

void DisplayObject::setMask(std::shared_ptr<DisplayObject> mask) {
    // A node cannot mask itself: it would own itself through the shared pointer, and marking the
    // stage dirty would recurse without end.
    if (this->mask() == mask || mask.get() == this)
        return;
    Rare& rare = _rarePart();
    if (rare.mask)
        rare.mask->_rare->maskedNode = nullptr;
    // A mask serves one node at a time, so it is first taken from the node that holds it. That
    // node drops its reference, but the parameter here keeps the mask alive.
    if (mask && mask->isMask())
        mask->_rare->maskedNode->setMask(nullptr);
    rare.mask = std::move(mask);
    if (rare.mask)
        rare.mask->_rarePart().maskedNode = this;
    _invalidateAppearance();
}

void DisplayObject::setFilters(std::vector<DropShadowFilter> filters) {
    if (this->filters() == filters)
        return;
    _rarePart().filters = std::move(filters);
    _invalidateAppearance();
}

void DisplayObject::setMouseEnabled(bool value) {
    _mouseEnabled = value;
}

void DisplayObject::setContextMenu(std::shared_ptr<ContextMenu> menu) {
    if (contextMenu() == menu)
        return;
    _rarePart().contextMenu = std::move(menu);
}

// --- tree

std::shared_ptr<Container> DisplayObject::parent() const {
    if (!_parent)
        return nullptr;
    // The result shares ownership of the parent but points at it as a Container. If no shared_ptr
    // owns the parent, the pointer is still not null, but it keeps nothing alive.
    return std::shared_ptr<Container>(_parent->weak_from_this().lock(), _parent);
}

std::shared_ptr<Stage> DisplayObject::stage() const {
    const DisplayObject* top = this;
    while (top->_parent)
        top = top->_parent;
    if (!top->_isStage)
        return nullptr;
    auto held = std::const_pointer_cast<DisplayObject>(top->weak_from_this().lock());
    if (!held)
        return nullptr;
    return std::shared_ptr<Stage>(held, static_cast<Stage*>(held.get()));
}

std::shared_ptr<DisplayObject> DisplayObject::root() const {
    const DisplayObject* top = this;
    while (top->_parent)
        top = top->_parent;
    return std::const_pointer_cast<DisplayObject>(top->weak_from_this().lock());
}

// --- geometry

QTransform DisplayObject::transform() const {
    // Each QTransform call puts its step before the earlier ones, so a point is scaled, then
    // rotated, then moved. With x 10, y 0, rotation 90 and scaleX 2, the point (1, 0) goes to (2,
    // 0), (0, 2) and finally (10, 2).
    QTransform matrix;
    matrix.translate(_x, _y);
    matrix.rotate(_rotation);
    matrix.scale(_scaleX, _scaleY);
    return matrix;
}

void DisplayObject::setTransform(const QTransform& matrix) {
    const double a = matrix.m11(), b = matrix.m12(), c = matrix.m21(), d = matrix.m22();
    // Splits the matrix into the separate properties; skew has no property and is lost. A
    // mirroring, seen as a negative determinant, goes to scaleY: a flip with a = -1 and d = 1
    // becomes scaleX 1, scaleY -1 and rotation 180, which multiply back to the same matrix.
    const double sx = std::hypot(a, b);
    const double sy = std::hypot(c, d) * (a * d - b * c < 0 ? -1.0 : 1.0);
    const double angle = sx == 0 ? 0.0 : std::atan2(b, a) * 180.0 / std::numbers::pi;
    // The fields are written directly, so one call to _placementChanged() covers them all. A part
    // that is not finite keeps its old value; z, rotationX and rotationY are not touched.
    _x = std::isfinite(matrix.dx()) ? matrix.dx() : _x;
    _y = std::isfinite(matrix.dy()) ? matrix.dy() : _y;
    _scaleX = std::isfinite(sx) ? sx : _scaleX;
    _scaleY = std::isfinite(sy) ? sy : _scaleY;
    _rotation = std::isfinite(angle) ? normalisedDegrees(angle) : _rotation;
    _placementChanged();
}

QTransform DisplayObject::displayTransform() const {
    if (!is3D())
        return transform();
    // Scale, then the rotations about x, y and z, then the move to (x, y, z); then the projection
    // onto the parent's plane through a viewer at the focal length in front of the centre.
    // Only a node with a rare part is 3D.
    const Rare& rare = *_rare;
    const double ax = radians(rare.rotationX), ay = radians(rare.rotationY), az = radians(_rotation);
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    // Columns of Rz * Ry * Rx applied to the unit x and y vectors.
    const double ux[3] = {cz * cy, sz * cy, -sy};
    const double uy[3] = {cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx};
    const double col0[3] = {ux[0] * _scaleX, ux[1] * _scaleX, ux[2] * _scaleX};
    const double col1[3] = {uy[0] * _scaleY, uy[1] * _scaleY, uy[2] * _scaleY};

    // The focal length follows the stage's width, so this result can change although no field of
    // the node did. Off stage the default width stands in.
    const auto onStage = stage();
    const double stageWidth = onStage ? onStage->stageWidth() : Stage::DEFAULT_WIDTH;
    const double focal = (stageWidth / 2.0) / std::tan(radians(FIELD_OF_VIEW / 2.0));
    // Without a centre of its own the node is projected around its position, so its origin stays
    // in place at any z.
    const QPointF centre = rare.projectionCenter.value_or(QPointF(_x, _y));
    const double px = centre.x(), py = centre.y();
    // The third column makes the divisor 1 + depth / focal, which pulls points towards the centre
    // as depth grows. With focal 500, centre x 100 and a point at x 300 and depth 500, the result
    // is (300 + 100) / 2 = 200, half as far from the centre.
    return QTransform(col0[0] + px * col0[2] / focal, col0[1] + py * col0[2] / focal, col0[2] / focal,
                      col1[0] + px * col1[2] / focal, col1[1] + py * col1[2] / focal, col1[2] / focal,
                      _x + px * rare.z / focal, _y + py * rare.z / focal, 1.0 + rare.z / focal);
}

QTransform DisplayObject::concatenatedTransform() const {
    // Only containers carry caches; another node multiplies its own transform with its parent's
    // cached one. QTransform products apply the left side first, so the node's own transform
    // stands on the left.
    const Container* container = asContainer();
    if (!container) {
        const QTransform toGlobal = _parent ? _parent->concatenatedTransform() : QTransform();
        return _placedAtOrigin() ? toGlobal : displayTransform() * toGlobal;
    }
    Container::Caches& caches = container->_caches;
    // The epoch is shared by all trees, so one move anywhere makes every cached transform stale.
    // Each is worked out again only when asked for, at most once per epoch.
    if (caches.concatenatedEpoch != placementEpoch) {
        caches.concatenated = displayTransform();
        if (_parent)
            caches.concatenated *= _parent->concatenatedTransform();
        caches.concatenatedEpoch = placementEpoch;
    }
    return caches.concatenated;
}

QPointF DisplayObject::localToGlobal(QPointF point) const {
    return concatenatedTransform().map(point);
}

QPointF DisplayObject::globalToLocal(QPointF point) const {
    // For a matrix that cannot be inverted, such as one with a scale of 0, QTransform gives the
    // identity, and the point comes back unchanged.
    return concatenatedTransform().inverted().map(point);
}

namespace {
QRectF mapBounds(const QRectF& local, const QTransform& matrix) {
    // Content without size still has a place: the result is a box of size zero where the node's
    // origin lands.
    if (local.isNull())
        return QRectF(matrix.map(QPointF(0, 0)), QSizeF(0, 0));
    return matrix.mapRect(local);
}
} // namespace

QRectF DisplayObject::getBounds(const DisplayObject* targetSpace) const {
    if (targetSpace == this)
        return _localBounds(true);
    if (targetSpace && targetSpace == _parent)
        return _boundsInParent(true);
    // Goes through global space: out by this node's transform, then in by the inverse of the
    // target's. Under rotation the result is the upright box around the turned local box, so it
    // can be larger than the content.
    QTransform matrix = concatenatedTransform();
    if (targetSpace)
        matrix *= targetSpace->concatenatedTransform().inverted();
    return mapBounds(_localBounds(true), matrix);
}

QRectF DisplayObject::getRect(const DisplayObject* targetSpace) const {
    if (targetSpace == this)
        return _localBounds(false);
    QTransform matrix = concatenatedTransform();
    if (targetSpace)
        matrix *= targetSpace->concatenatedTransform().inverted();
    return mapBounds(_localBounds(false), matrix);
}

bool DisplayObject::hitTestPoint(QPointF globalPoint, bool shapeFlag) const {
    if (!shapeFlag)
        return getBounds(nullptr).contains(globalPoint);
    return _hitTestShape(globalPoint, concatenatedTransform().inverted());
}

// The global point is passed down unchanged, while toLocal grows by one inverse per level. The
// visible flag is checked for children only, so the node the test starts at is tested even when
// hidden.
bool DisplayObject::_hitTestShape(QPointF globalPoint, const QTransform& toLocal) const {
    const QPointF local = toLocal.map(globalPoint);
    // Strokes are hit within half a unit even when they are hairlines; the box test keeps that margin.
    if (!_localBounds(true).adjusted(-0.5, -0.5, 0.5, 0.5).contains(local))
        return false;
    if (_hitTestContent(local, true))
        return true;
    if (const Container* container = asContainer()) {
        const auto& children = container->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const auto& child = *it;
            if (child->_visible && child->_mayContain(local) &&
                child->_hitTestShape(globalPoint, toLocal * child->displayTransform().inverted()))
                return true;
        }
    }
    return false;
}

// A cheap test made before the child's transform is inverted. The half unit of stroke margin is in
// the child's units, so it is scaled up: scales 4 and 2 give a margin of 2. Under a projection no
// single scale holds, so a 3D child is always tested in full.
bool DisplayObject::_mayContain(QPointF parentPoint) const {
    if (is3D())
        return true;
    const double margin = 0.5 * std::max(std::abs(_scaleX), std::abs(_scaleY));
    return _boundsInParent(true).adjusted(-margin, -margin, margin, margin).contains(parentPoint);
}

double DisplayObject::width() const {
    return _boundsInParent(true).width();
}

double DisplayObject::height() const {
    return _boundsInParent(true).height();
}

void DisplayObject::setWidth(double value) {
    const double local = _localBounds(true).width();
    // Without local width no scale could reach the value, and the division below would be by zero.
    if (local == 0 || !std::isfinite(value))
        return;
    const double current = width();
    // Scaling by the ratio keeps the sign of a mirrored node: at scaleX -2 and width 200, asking
    // for 50 gives -0.5. At a current width of 0 there is no ratio, so the scale comes from the
    // local width.
    setScaleX(current != 0 ? _scaleX * value / current : value / local);
}

void DisplayObject::setHeight(double value) {
    const double local = _localBounds(true).height();
    if (local == 0 || !std::isfinite(value))
        return;
    const double current = height();
    setScaleY(current != 0 ? _scaleY * value / current : value / local);
}

QPointF DisplayObject::mousePosition() const {
    const auto onStage = stage();
    return onStage ? globalToLocal(onStage->pointerPosition()) : QPointF();
}

// --- bounds caches

QRectF DisplayObject::_localBounds(bool withStrokes) const {
    const Container* container = asContainer();
    if (!container)
        return withStrokes ? _contentBounds() : _contentRect();
    // Index 0 of the caches is the box without strokes, index 1 the box with them.
    const int kind = withStrokes ? 1 : 0;
    Container::Caches& caches = container->_caches;
    if (!caches.localBoundsValid[kind]) {
        QRectF bounds = withStrokes ? _contentBounds() : _contentRect();
        // Uniting with a null QRectF changes nothing, so empty children do not stretch the box.
        // Hidden children do count.
        for (const auto& child : container->children())
            bounds |= child->_boundsInParent(withStrokes);
        caches.localBounds[kind] = bounds;
        caches.localBoundsValid[kind] = true;
    }
    return caches.localBounds[kind];
}

QRectF DisplayObject::_boundsInParent(bool withStrokes) const {
    const auto inParent = [this](const QRectF& local) {
        // An empty node gives a null box, not a point at its position; otherwise an empty child at
        // (50, 50) would stretch its parent's bounds to there.
        if (local.isNull())
            return QRectF();
        return _placedAtOrigin() ? local : displayTransform().mapRect(local);
    };
    const Container* container = asContainer();
    if (!container)
        return inParent(_localBounds(withStrokes));
    const int kind = withStrokes ? 1 : 0;
    Container::Caches& caches = container->_caches;
    if (!caches.parentBoundsValid[kind]) {
        caches.parentBounds[kind] = inParent(_localBounds(withStrokes));
        caches.parentBoundsValid[kind] = true;
    }
    return caches.parentBounds[kind];
}

// The node's own local bounds stay valid, since moving it does not change them. Its box in the
// parent does change, and with it both kinds of box in every ancestor.
void DisplayObject::_invalidateBoundsUpwards() {
    if (const Container* container = asContainer())
        container->_caches.parentBoundsValid[0] = container->_caches.parentBoundsValid[1] = false;
    for (Container* node = _parent; node; node = node->_parent) {
        Container::Caches& caches = node->_caches;
        caches.localBoundsValid[0] = caches.localBoundsValid[1] = false;
        caches.parentBoundsValid[0] = caches.parentBoundsValid[1] = false;
    }
}

void DisplayObject::_bumpPlacementEpoch() {
    ++placementEpoch;
}

void DisplayObject::_placementChanged() {
    // Must come with every change of a placement field; without it the node and its descendants
    // keep their old global positions.
    ++placementEpoch;
    _invalidateBoundsUpwards();
    _markStageDirty();
}

// Unlike a move, this drops the node's own local bounds too. The epoch stays, because new content
// changes no transform.
void DisplayObject::_invalidateContent() {
    if (const Container* container = asContainer())
        container->_caches.localBoundsValid[0] = container->_caches.localBoundsValid[1] = false;
    _invalidateBoundsUpwards();
    _markStageDirty();
}

void DisplayObject::_invalidateAppearance() {
    _markStageDirty();
}

void DisplayObject::_markStageDirty() const {
    const DisplayObject* top = this;
    while (top->_parent)
        top = top->_parent;
    if (top->_isStage)
        static_cast<Stage*>(const_cast<DisplayObject*>(top))->_markDirty();
    // A mask is painted as part of the node it masks, wherever the mask itself lives.
    if (isMask())
        _rare->maskedNode->_markStageDirty();
}

// --- events

Listener DisplayObject::_addListener(const QString& type, ListenerTable::Handler handler, bool useCapture) {
    // The table is made with the first handler, so a null table means that nothing has listened
    // here yet.
    if (!_listeners)
        _listeners = std::make_shared<ListenerTable>(this);
    return _listeners->add(type, std::move(handler), useCapture);
}

bool DisplayObject::hasEventListener(const QString& type) const {
    return _listeners && _listeners->hasType(type);
}

bool DisplayObject::dispatchEvent(Event& event) {
    // Clearing the state lets the same event object be dispatched again.
    event._phase = Event::Phase::NONE;
    event._propagationStopped = event._immediateStopped = event._defaultPrevented = false;
    event._target = weak_from_this().lock();

    // Most nodes and their ancestors listen to nothing of the kind: skip building the path.
    bool anyone = false;
    // Looks at every ancestor even for an event that does not bubble, because their capturing
    // handlers would still run.
    for (const DisplayObject* node = this; node && !anyone; node = node->_parent)
        anyone = node->_listeners && node->_listeners->hasType(event.type());
    if (!anyone)
        return true;

    // The path is fixed and held before the first handler runs, so a handler may move or release
    // nodes without changing who is visited. It is ordered from the parent up to the root.
    std::vector<std::shared_ptr<DisplayObject>> ancestors;
    for (DisplayObject* node = _parent; node; node = node->_parent) {
        if (auto held = node->weak_from_this().lock())
            ancestors.push_back(std::move(held));
    }
    const auto run = [&event](DisplayObject& node, Event::Phase phase) {
        if (!node._listeners)
            return;
        // This copy keeps the table alive if a handler causes the node to be destroyed.
        const auto table = node._listeners;
        event._phase = phase;
        event._currentTarget = node.weak_from_this().lock();
        table->invoke(event, phase == Event::Phase::CAPTURING);
    };

    // For a target in A in the root, the path holds A, root: capturing walks it backwards (root,
    // A), then comes the target, then bubbling walks it forwards (A, root). A stop takes effect
    // before the next node.
    for (auto it = ancestors.rbegin(); it != ancestors.rend() && !event._propagationStopped; ++it)
        run(**it, Event::Phase::CAPTURING);
    if (!event._propagationStopped)
        run(*this, Event::Phase::AT_TARGET);
    if (event._bubbles) {
        for (auto it = ancestors.begin(); it != ancestors.end() && !event._propagationStopped; ++it)
            run(**it, Event::Phase::BUBBLING);
    }
    event._phase = Event::Phase::NONE;
    event._currentTarget.reset();
    return !event._defaultPrevented;
}

// Delivers to this node alone, with no path built and no capturing or bubbling, as the frame
// broadcast needs.
void DisplayObject::_dispatchAtTarget(Event& event) {
    event._phase = Event::Phase::AT_TARGET;
    event._propagationStopped = event._immediateStopped = event._defaultPrevented = false;
    event._target = weak_from_this().lock();
    event._currentTarget = event._target;
    if (_listeners) {
        const auto table = _listeners;
        table->invoke(event, false);
    }
    event._phase = Event::Phase::NONE;
    event._currentTarget.reset();
}

void DisplayObject::_frameListenersChanged(int delta) {
    auto& broadcast = frameBroadcast();
    // Throws before anything changed when no scheduler is installed.
    Scheduler* const scheduler = delta > 0 ? &Scheduler::current() : nullptr;
    // Only the steps from none to some and back touch the list, so a node is in it once however
    // many handlers it has: 0 to 1 adds it, 1 to 2 does nothing, 1 to 0 removes it.
    const bool wasListening = _frameListenerCount > 0;
    _frameListenerCount += delta;
    const bool listening = _frameListenerCount > 0;
    if (listening && !wasListening)
        broadcast.nodes.push_back(this);
    else if (!listening && wasListening)
        broadcast.nodes.erase(std::remove(broadcast.nodes.begin(), broadcast.nodes.end(), this),
                              broadcast.nodes.end());

    // Registration happens only when a handler is added; a removal (perhaps from a destructor, at
    // a time no scheduler is installed any more) at most cancels it.
    if (scheduler) {
        if (!broadcast.registered || broadcast.scheduler != scheduler) {
            // A registration with a scheduler that is no longer current is left alone (it may be
            // gone); its callback sees the new generation and does nothing.
            const std::uint64_t generation = ++broadcast.generation;
            broadcast.scheduler = scheduler;
            broadcast.registered = true;
            broadcast.id = scheduler->onFrame([generation] {
                if (frameBroadcast().registered && frameBroadcast().generation == generation)
                    _broadcastFrame();
            });
        }
    } else if (broadcast.nodes.empty() && broadcast.registered) {
        // The state is cleared before the cancellation, so even a callback that still arrives
        // finds its generation over.
        broadcast.registered = false;
        ++broadcast.generation;
        try {
            // The stored scheduler may be gone, so its address is only compared; it is called just
            // when it is the current one.
            if (broadcast.scheduler == &Scheduler::current())
                broadcast.scheduler->cancel(broadcast.id);
        } catch (const std::logic_error&) {
            // No scheduler any more (the process is shutting down): nothing to cancel.
        }
        broadcast.scheduler = nullptr;
    }
}

// --- content hooks: a plain node has no content of its own

void DisplayObject::_paintContent(QPainter&) const {}

QRectF DisplayObject::_contentBounds() const {
    // A null box adds nothing to the parent's bounds and contains no point, so a plain node is
    // never hit by its own content.
    return {};
}

QRectF DisplayObject::_contentRect() const {
    // Content whose strokes reach beyond its shape needs its own version of this; otherwise both
    // kinds of bounds are the same.
    return _contentBounds();
}

bool DisplayObject::_hitTestContent(QPointF localPoint, bool) const {
    return _contentBounds().contains(localPoint);
}

} // namespace vorel::platform
