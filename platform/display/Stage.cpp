// SPDX-License-Identifier: MIT
#include "platform/display/Stage.h"

#include "platform/display/ContextMenu.h"
#include "platform/display/ContextMenuEvent.h"
#include "platform/display/FocusEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Mouse.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/TextEvent.h"
#include "platform/display/TouchEvent.h"

#include <algorithm>

namespace vorel::platform {

namespace {

// The node and its ancestors, the node first.
std::vector<std::shared_ptr<DisplayObject>> chainOf(const std::shared_ptr<DisplayObject>& node) {
    // The chain holds shared pointers, so its nodes stay alive while event handlers run, even if a
    // handler takes one of them out of the tree.
    std::vector<std::shared_ptr<DisplayObject>> chain;
    for (auto each = node; each; each = each->parent())
        chain.push_back(each);
    return chain;
}

bool inChain(const std::vector<std::shared_ptr<DisplayObject>>& chain, const DisplayObject* node) {
    return std::any_of(chain.begin(), chain.end(), [node](const auto& each) { return each.get() == node; });
}

} // namespace

Stage::Stage(int width, int height) : _width(std::max(0, width)), _height(std::max(0, height)) {
    _isStage = true;
}

Stage::~Stage() = default;

void Stage::resize(int width, int height) {
    // Sizes are clamped before the comparison, so resizing a stage of width 0 to width -5 counts
    // as no change and sends no event.
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == _width && height == _height)
        return;
    _width = width;
    _height = height;
    // Perspective projections depend on the stage width.
    _placementChanged();
    // Sent after the new size is stored, so a handler that reads the stage's size gets the new
    // one.
    Event event(Event::RESIZE);
    dispatchEvent(event);
}

void Stage::setColor(unsigned int rgb) {
    // The top byte is dropped before the comparison: 0xFF112233 and 0x112233 are the same colour
    // here, and setting one after the other repaints nothing.
    rgb &= 0xFFFFFFu;
    if (_color == rgb)
        return;
    _color = rgb;
    _markDirty();
}

// --- focus

std::shared_ptr<InteractiveObject> Stage::focus() const {
    return _focus.lock();
}

void Stage::setFocus(const std::shared_ptr<InteractiveObject>& node) {
    const auto previous = _focus.lock();
    if (previous == node)
        return;
    // A node that is not on this stage is refused and the focus stays where it was; null passes
    // and clears the focus.
    if (node && node->stage().get() != this)
        return;
    // Stored before either event goes out, so handlers already see the new focus, and a handler
    // that asks for the same node again returns at the check above.
    _focus = node;
    if (previous) {
        FocusEvent out(FocusEvent::FOCUS_OUT);
        out.relatedObject = node;
        previous->dispatchEvent(out);
    }
    // A focusOut handler may have moved the focus on already.
    if (node && _focus.lock() == node) {
        FocusEvent in(FocusEvent::FOCUS_IN);
        in.relatedObject = previous;
        node->dispatchEvent(in);
    }
}

void Stage::_focusLeftStage() {
    // Meant to run once the tree has changed: it compares the focused node's present stage with
    // this one. The node that left still gets its focusOut, since setFocus() sends it to the
    // previous holder wherever that is.
    const auto focused = _focus.lock();
    if (focused && focused->stage().get() != this)
        setFocus(nullptr);
}

void Stage::setSoftKeyboardRect(const QRectF& area) {
    const bool wasOpen = !_softKeyboardRect.isEmpty();
    _softKeyboardRect = area;
    // Only a change between empty and non-empty sends an event. A keyboard that grows from one
    // non-empty area to another just has its new rectangle stored.
    const bool open = !area.isEmpty();
    if (wasOpen == open)
        return;
    Event event(open ? Event::SOFT_KEYBOARD_ACTIVATE : Event::SOFT_KEYBOARD_DEACTIVATE, true);
    _keyTarget()->dispatchEvent(event);
}

// --- repainting

void Stage::_markDirty() {
    // However many changes come in a row, onInvalidate runs once until takeDirty() lowers the
    // flag.
    if (_dirty)
        return;
    // Raised before the callback, so a callback that marks the stage dirty again returns at once
    // instead of recursing.
    _dirty = true;
    if (onInvalidate)
        onInvalidate();
}

bool Stage::takeDirty() {
    // Reads and clears in one step; a change made after this call, even during the painting that
    // follows, raises the flag and calls onInvalidate again.
    return std::exchange(_dirty, false);
}

// --- picking

DisplayObject* Stage::_pick(Container& container, QPointF point, const QTransform& toLocal) {
    // The point stays in stage coordinates all the way down the recursion, while toLocal grows by
    // one transform a level. Both forms are needed: masks and shapes are tested with the stage
    // point, the quick reject and the container's own content with the local one.
    const QPointF local = toLocal.map(point);
    const auto& children = container.children();
    // Children are stored back to front, so walking from the end makes the first hit the topmost
    // one.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        DisplayObject& child = **it;
        // The cheap tests come first; _mayContain() takes the point in the container's
        // coordinates, before the child's transform has to be inverted.
        if (!child.visible() || child.isMask() || !child._mayContain(local))
            continue;
        if (child.mask() && !child.mask()->hitTestPoint(point, true))
            continue;
        // QTransform products apply the left factor first: stage to container, then container to
        // child.
        const QTransform childToLocal = toLocal * child.displayTransform().inverted();
        if (Container* inner = child.asContainer()) {
            // With mouseChildren off the whole subtree is tested as one shape and the container is
            // the target. If its own mouseEnabled is off too, the search goes on to the siblings
            // behind it.
            if (!inner->mouseChildren()) {
                if (inner->mouseEnabled() && inner->_hitTestShape(point, childToLocal))
                    return inner;
                continue;
            }
            if (DisplayObject* found = _pick(*inner, point, childToLocal))
                return found;
            continue;
        }
        if (!child.mouseEnabled() || !child._hitTestShape(point, childToLocal))
            continue;
        // A text field is a target itself; a plain drawing or picture stands for its container.
        if (child.asInteractive())
            return &child;
        // When the container does not take the pointer, the hit is dropped and the loop tries the
        // children further back.
        if (container.mouseEnabled())
            return &container;
    }
    // The container's own drawing lies below its children, so it is tested after them. The stage
    // is left out because targetAt() falls back to it for any miss.
    if (container.mouseEnabled() && &container != this && container._hitTestContent(local, true))
        return &container;
    return nullptr;
}

// The result is never null, so the pointer and touch methods use it without a check.
std::shared_ptr<DisplayObject> Stage::targetAt(QPointF point) {
    DisplayObject* found = _pick(*this, point, QTransform());
    if (!found)
        return std::static_pointer_cast<DisplayObject>(shared_from_this());
    return found->shared_from_this();
}

// --- pointer

void Stage::_dispatchPointer(const QString& type, const std::shared_ptr<DisplayObject>& target, QPointF point,
                             Qt::KeyboardModifiers modifiers, double delta,
                             const std::shared_ptr<DisplayObject>& related) {
    // Roll events do not bubble because _updateOver() sends one to each node entered or left;
    // bubbling would deliver them to the ancestors again.
    const bool bubbles = type != PointerEvent::ROLL_OVER && type != PointerEvent::ROLL_OUT;
    PointerEvent event(type, bubbles);
    event.stageX = point.x();
    event.stageY = point.y();
    const QPointF local = target->globalToLocal(point);
    event.localX = local.x();
    event.localY = local.y();
    // Taken from the stage's state at this moment, which is why pointerDown() sets the flag before
    // its event and pointerUp() clears it before its own.
    event.buttonDown = _buttonDown;
    event.ctrlKey = modifiers.testFlag(Qt::ControlModifier);
    event.shiftKey = modifiers.testFlag(Qt::ShiftModifier);
    event.altKey = modifiers.testFlag(Qt::AltModifier);
    event.delta = delta;
    event.relatedObject = related;
    target->dispatchEvent(event);
}

void Stage::_updateOver(const std::shared_ptr<DisplayObject>& target, Qt::KeyboardModifiers modifiers) {
    const auto previous = _overTarget.lock();
    if (previous == target)
        return;
    // Stored before the events, so a handler that leads back here with the same target finds
    // nothing to do.
    _overTarget = target;
    const auto oldChain = previous ? chainOf(previous) : std::vector<std::shared_ptr<DisplayObject>>();
    // Both chains are taken before any handler runs, so changes to the tree made by handlers do
    // not alter who is told. Moving from A to B inside the same parent P gives OUT and ROLL_OUT to
    // A, then OVER and ROLL_OVER to B; P and its ancestors are in both chains and get no roll
    // event.
    const auto newChain = target ? chainOf(target) : std::vector<std::shared_ptr<DisplayObject>>();
    if (previous) {
        _dispatchPointer(PointerEvent::OUT, previous, _pointer, modifiers, 0, target);
        for (const auto& node : oldChain) {
            if (!inChain(newChain, node.get()))
                _dispatchPointer(PointerEvent::ROLL_OUT, node, _pointer, modifiers, 0, target);
        }
    }
    if (target) {
        _dispatchPointer(PointerEvent::OVER, target, _pointer, modifiers, 0, previous);
        // Entering runs from the outermost node inwards, the reverse of the leaving order above.
        for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
            if (!inChain(oldChain, it->get()))
                _dispatchPointer(PointerEvent::ROLL_OVER, *it, _pointer, modifiers, 0, previous);
        }
    }
}

void Stage::pointerDown(QPointF point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    _pointer = point;
    const auto target = targetAt(point);
    _updateOver(target, modifiers);
    if (button == Qt::MiddleButton) {
        _middleDownTarget = target;
        _dispatchPointer(PointerEvent::MIDDLE_DOWN, target, point, modifiers);
        return;
    }
    // Other buttons have only updated the over state; they send no press and leave the focus
    // alone.
    if (button != Qt::LeftButton)
        return;
    _buttonDown = true;
    _downTarget = target;
    _dispatchPointer(PointerEvent::DOWN, target, point, modifiers);
    // The focus goes to the nearest node, from the target outwards, that takes it. When none does,
    // the current focus stays. This runs after the DOWN handlers, so it follows the parents as
    // those handlers left them.
    for (auto node = target; node; node = node->parent()) {
        InteractiveObject* interactive = node->asInteractive();
        if (interactive && interactive->_takesFocusOnPointerDown()) {
            // This pointer shares ownership with node but points at its interactive side, so no
            // cast of the shared pointer is needed.
            setFocus(std::shared_ptr<InteractiveObject>(node, interactive));
            break;
        }
    }
}

void Stage::pointerMove(QPointF point, Qt::KeyboardModifiers modifiers) {
    _pointer = point;
    const auto target = targetAt(point);
    _updateOver(target, modifiers);
    _dispatchPointer(PointerEvent::MOVE, target, point, modifiers);
}

void Stage::pointerUp(QPointF point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    _pointer = point;
    const auto target = targetAt(point);
    _updateOver(target, modifiers);
    if (button == Qt::MiddleButton) {
        _dispatchPointer(PointerEvent::MIDDLE_UP, target, point, modifiers);
        // A click needs press and release on the same target. A press target that has been
        // destroyed locks to null, which never equals target.
        if (_middleDownTarget.lock() == target)
            _dispatchPointer(PointerEvent::MIDDLE_CLICK, target, point, modifiers);
        _middleDownTarget.reset();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    _buttonDown = false;
    const auto downTarget = _downTarget.lock();
    // Cleared before the UP handlers run, so a press started inside one of them keeps its own
    // target.
    _downTarget.reset();
    _dispatchPointer(PointerEvent::UP, target, point, modifiers);
    if (downTarget == target)
        _dispatchPointer(PointerEvent::CLICK, target, point, modifiers);
}

void Stage::pointerLeave() {
    // With no new target the new chain is empty, so every node of the old chain gets ROLL_OUT, at
    // the last known position. The press target is kept: a release back on it still clicks.
    _updateOver(nullptr, {});
}

void Stage::wheel(QPointF point, double delta, Qt::KeyboardModifiers modifiers) {
    _pointer = point;
    const auto target = targetAt(point);
    _updateOver(target, modifiers);
    _dispatchPointer(PointerEvent::WHEEL, target, point, modifiers, delta);
}

// --- touch

void Stage::_dispatchTouch(const QString& type, int id, bool primary,
                           const std::shared_ptr<DisplayObject>& target, QPointF point,
                           const std::shared_ptr<DisplayObject>& related) {
    TouchEvent event(type);
    event.touchPointID = id;
    event.isPrimaryTouchPoint = primary;
    event.stageX = point.x();
    event.stageY = point.y();
    const QPointF local = target->globalToLocal(point);
    event.localX = local.x();
    event.localY = local.y();
    event.relatedObject = related;
    target->dispatchEvent(event);
}

void Stage::touchBegin(int id, QPointF point) {
    // An id that begins again without an end is closed first, so its earlier target still gets its
    // END.
    if (_touches.count(id))
        touchEnd(id, point);
    // Primary means that no other touch is down. If touch 1 lifts while touch 2 stays, a new touch
    // 3 is not primary; the next primary one begins once all have lifted.
    const bool primary = _touches.empty();
    const auto target = targetAt(point);
    _touches[id] = TouchPoint{target, target, primary};
    _dispatchTouch(TouchEvent::OVER, id, primary, target, point);
    _dispatchTouch(TouchEvent::BEGIN, id, primary, target, point);
    // The primary touch also acts as the left button; its touch events go out before the matching
    // pointer events.
    if (primary)
        pointerDown(point);
}

void Stage::touchMove(int id, QPointF point) {
    const auto found = _touches.find(id);
    if (found == _touches.end())
        return;
    const bool primary = found->second.primary;
    const auto target = targetAt(point);
    const auto previous = found->second.overTarget.lock();
    // The map entry is read and updated before the first event, and found is not used after that:
    // a handler may end this touch and so erase the entry.
    found->second.overTarget = target;
    if (previous != target) {
        if (previous)
            _dispatchTouch(TouchEvent::OUT, id, primary, previous, point, target);
        _dispatchTouch(TouchEvent::OVER, id, primary, target, point, previous);
    }
    _dispatchTouch(TouchEvent::MOVE, id, primary, target, point);
    if (primary)
        pointerMove(point);
}

void Stage::touchEnd(int id, QPointF point) {
    const auto found = _touches.find(id);
    if (found == _touches.end())
        return;
    // Copied and erased before the events, so handlers see the touch as gone and a touch begun
    // inside one can be primary.
    const TouchPoint touch = found->second;
    _touches.erase(found);
    const auto target = targetAt(point);
    _dispatchTouch(TouchEvent::END, id, touch.primary, target, point);
    if (touch.beginTarget.lock() == target)
        _dispatchTouch(TouchEvent::TAP, id, touch.primary, target, point);
    _dispatchTouch(TouchEvent::OUT, id, touch.primary, target, point);
    if (touch.primary)
        pointerUp(point);
}

// --- keys and text

std::shared_ptr<DisplayObject> Stage::_keyTarget() const {
    // A focused node that has since left this stage gets no keys; the stage itself stands in, so
    // there is always a target.
    if (auto focused = _focus.lock(); focused && focused->stage().get() == this)
        return focused;
    return std::const_pointer_cast<DisplayObject>(shared_from_this());
}

bool Stage::keyDown(unsigned int keyCode, unsigned int charCode, Qt::KeyboardModifiers modifiers) {
    KeyEvent event(KeyEvent::DOWN, keyCode, charCode);
    event.ctrlKey = modifiers.testFlag(Qt::ControlModifier);
    event.shiftKey = modifiers.testFlag(Qt::ShiftModifier);
    event.altKey = modifiers.testFlag(Qt::AltModifier);
    const auto target = _keyTarget();
    target->dispatchEvent(event);
    if (!event.isDefaultPrevented()) {
        if (InteractiveObject* interactive = target->asInteractive())
            interactive->_keyDefault(event);
        // Checked a second time because _keyDefault() has run in between; Tab moves the focus only
        // if the event is still not prevented.
        if (keyCode == KeyEvent::KEY_TAB && !event.isDefaultPrevented())
            _moveFocus(!event.shiftKey);
    }
    return event.isDefaultPrevented();
}

namespace {
// The visible tab-enabled nodes of the tree, back to front in tree order.
void collectTabStops(const std::shared_ptr<DisplayObject>& node,
                     std::vector<std::shared_ptr<InteractiveObject>>& out) {
    // An invisible node hides its whole subtree from the Tab order, not just itself.
    if (!node->visible())
        return;
    if (InteractiveObject* interactive = node->asInteractive(); interactive && interactive->tabEnabled())
        out.emplace_back(node, interactive);
    if (const Container* container = node->asContainer()) {
        for (const auto& child : container->children())
            collectTabStops(child, out);
    }
}
} // namespace

void Stage::_moveFocus(bool forward) {
    std::vector<std::shared_ptr<InteractiveObject>> stops;
    // Starts from the children, so the stage is never a stop itself.
    for (const auto& child : children())
        collectTabStops(child, stops);
    if (stops.empty())
        return;
    // No focus, or a focus that is not among the stops, gives end(); Tab then starts at the first
    // stop and Shift+Tab at the last.
    const auto current = std::find(stops.begin(), stops.end(), _focus.lock());
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t next = 0;
    // Stepping back adds count - 1 so that the remainder never goes negative: with 3 stops, back
    // from 0 is (0 + 2) % 3 = 2, and forward from 2 is (2 + 1) % 3 = 0.
    if (current != stops.end())
        next = ((current - stops.begin()) + (forward ? 1 : count - 1)) % count;
    else if (!forward)
        next = count - 1;
    setFocus(stops[static_cast<std::size_t>(next)]);
}

bool Stage::keyUp(unsigned int keyCode, unsigned int charCode, Qt::KeyboardModifiers modifiers) {
    KeyEvent event(KeyEvent::UP, keyCode, charCode);
    event.ctrlKey = modifiers.testFlag(Qt::ControlModifier);
    event.shiftKey = modifiers.testFlag(Qt::ShiftModifier);
    event.altKey = modifiers.testFlag(Qt::AltModifier);
    _keyTarget()->dispatchEvent(event);
    return event.isDefaultPrevented();
}

bool Stage::textInput(const QString& text) {
    if (text.isEmpty())
        return false;
    TextEvent event(TextEvent::TEXT_INPUT, text);
    const auto target = _keyTarget();
    target->dispatchEvent(event);
    // The target inserts the text itself only after the handlers have had the chance to prevent
    // it.
    if (!event.isDefaultPrevented()) {
        if (InteractiveObject* interactive = target->asInteractive())
            interactive->_textInputDefault(event);
    }
    return event.isDefaultPrevented();
}

void Stage::inputMethodPreedit(const QString& text, int cursor) {
    // Unlike keys, text still being composed has no fallback to the stage: without a focused node
    // here it is dropped.
    if (auto focused = _focus.lock(); focused && focused->stage().get() == this)
        focused->_preeditChanged(text, cursor);
}

void Stage::activate() {
    Event event(Event::ACTIVATE);
    dispatchEvent(event);
}

void Stage::deactivate() {
    Event event(Event::DEACTIVATE);
    dispatchEvent(event);
}

// --- menus and cursors

std::shared_ptr<ContextMenu> Stage::contextMenuAt(QPointF point) {
    const auto target = targetAt(point);
    // The nearest menu wins, from the target outwards. Its owner gets the event, with the node
    // actually hit as mouseTarget.
    for (auto node = target; node; node = node->parent()) {
        if (const auto menu = node->contextMenu()) {
            ContextMenuEvent event;
            event.mouseTarget = target;
            node->dispatchEvent(event);
            // Read again rather than returning menu, since a handler may have replaced or removed
            // it.
            return node->contextMenu();
        }
    }
    return nullptr;
}

QString Stage::autoCursor() const {
    // Uses the target of the last _updateOver(), without picking again. The first non-empty cursor
    // from there outwards wins; after pointerLeave() there is no target and the arrow is returned.
    for (auto node = _overTarget.lock(); node; node = node->parent()) {
        if (const InteractiveObject* interactive = node->asInteractive()) {
            const QString cursor = interactive->_autoCursor();
            if (!cursor.isEmpty())
                return cursor;
        }
    }
    return Mouse::ARROW;
}

} // namespace vorel::platform
