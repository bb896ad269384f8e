// SPDX-License-Identifier: MIT
#include "platform/display/Container.h"

#include "platform/display/DisplayError.h"
#include "platform/display/Stage.h"

#include <algorithm>

namespace vorel::platform {

namespace {

// Every node of the subtree, the root first, then each child's subtree in order.
void collectSubtree(const std::shared_ptr<DisplayObject>& node,
                    std::vector<std::shared_ptr<DisplayObject>>& out) {
    out.push_back(node);
    if (const Container* container = node->asContainer()) {
        for (const auto& child : container->children())
            collectSubtree(child, out);
    }
}

bool subtreeListensTo(const DisplayObject& node, const QString& type) {
    if (node.hasEventListener(type))
        return true;
    if (const Container* container = node.asContainer()) {
        for (const auto& child : container->children()) {
            if (subtreeListensTo(*child, type))
                return true;
        }
    }
    return false;
}

// Sends a stage event to each node of the subtree that is (still) where the event says it is.
void notifySubtree(const std::shared_ptr<DisplayObject>& node, const QString& type, const Stage* stage) {
    // Most of the cost lies in the list built below, so a subtree without a listener is left
    // before anything is copied.
    if (!subtreeListensTo(*node, type))
        return;
    // A snapshot that shares ownership: handlers may rearrange the tree or drop nodes without
    // disturbing this loop.
    std::vector<std::shared_ptr<DisplayObject>> nodes;
    collectSubtree(node, nodes);
    for (const auto& each : nodes) {
        // Both are announced while the node is on the stage; an earlier handler may have moved it.
        if (!each->hasEventListener(type) || each->stage().get() != stage)
            continue;
        Event event(type);
        each->dispatchEvent(event);
    }
}

} // namespace

Container::Container() = default;

Container::~Container() {
    // A child that someone else still holds outlives this container, and its parent pointer would
    // dangle.
    for (const auto& child : _children)
        child->_parent = nullptr;
}

// Every check comes before the first change, so a rejected call leaves the tree and the child's
// old parent untouched.
void Container::_insert(std::shared_ptr<DisplayObject> child, int index) {
    if (!child)
        throw DisplayError("cannot add a missing node");
    if (child->_isStage)
        throw DisplayError("the stage cannot be added to a container");
    if (const Container* asParent = child->asContainer(); asParent && asParent->contains(*this))
        throw DisplayError("a node cannot be added into itself or its own descendant");

    // Adding a child that is already here only reorders it and sends no events. The list does not
    // grow, so the highest index is numChildren() - 1, which is what addChild() passes in this
    // case.
    if (child->_parent == this) {
        if (index < 0 || index >= numChildren())
            throw DisplayError("child index out of range: " + std::to_string(index));
        setChildIndex(child, index);
        return;
    }
    if (index < 0 || index > numChildren())
        throw DisplayError("child index out of range: " + std::to_string(index));
    // The old parent announces the removal and detaches the child first, so the child is never in
    // two lists.
    if (auto previous = child->parent())
        previous->removeChild(child);
    // The removal handlers may have changed this container meanwhile.
    index = std::min(index, numChildren());

    _children.insert(_children.begin() + index, child);
    child->_parent = this;
    child->_indexInParent = static_cast<std::size_t>(index);
    // Children from the insertion point on have shifted. With 5 known indices, appending at 5
    // raises the mark to 6, while inserting at 2 lowers it to 2. If the mark was already below the
    // index, it stays.
    if (_indicesValidBelow >= static_cast<std::size_t>(index))
        _indicesValidBelow = index + 1 == numChildren() ? _children.size() : static_cast<std::size_t>(index);

    // Appending to a container whose box is known only extends the box, so adding thousands of
    // children one by one stays linear.
    for (const bool withStrokes : {false, true}) {
        const int kind = withStrokes ? 1 : 0;
        if (_caches.localBoundsValid[kind])
            _caches.localBounds[kind] |= child->_boundsInParent(withStrokes);
    }
    _bumpPlacementEpoch();
    _invalidateBoundsUpwards();
    _markStageDirty();

    Event added(Event::ADDED, true);
    child->dispatchEvent(added);
    // A handler of the first event may have moved the child away, so its parent is checked again.
    if (auto onStage = stage(); onStage && child->_parent == this)
        notifySubtree(child, Event::ADDED_TO_STAGE, onStage.get());
}

std::shared_ptr<DisplayObject> Container::removeChild(const std::shared_ptr<DisplayObject>& child) {
    if (!child || child->_parent != this)
        return nullptr;
    _detach(getChildIndex(*child), true);
    return child;
}

std::shared_ptr<DisplayObject> Container::removeChildAt(int index) {
    if (index < 0 || index >= numChildren())
        throw DisplayError("child index out of range: " + std::to_string(index));
    auto child = _children[static_cast<std::size_t>(index)];
    _detach(index, true);
    return child;
}

// Announces the removal while the child is still attached, so handlers see it in its old place,
// and unlinks it afterwards.
void Container::_detach(int index, bool notify) {
    // A copy, not a reference: it keeps the child alive through the handlers and the erase.
    const auto child = _children[static_cast<std::size_t>(index)];
    const auto onStage = stage();
    // A handler that removes the child while its removal is announced removes it silently.
    if (notify && !child->_leaving) {
        child->_leaving = true;
        Event removed(Event::REMOVED, true);
        child->dispatchEvent(removed);
        if (onStage && child->_parent == this)
            notifySubtree(child, Event::REMOVED_FROM_STAGE, onStage.get());
        child->_leaving = false;
        // The handlers may have moved or removed the child already.
        if (child->_parent != this)
            return;
        // Handlers may have added or removed siblings, so the index passed in may be stale.
        index = getChildIndex(*child);
    }
    _children.erase(_children.begin() + index);
    child->_parent = nullptr;
    _indicesValidBelow = std::min(_indicesValidBelow, static_cast<std::size_t>(index));
    _bumpPlacementEpoch();
    // A removal can shrink the box, which uniting rectangles cannot express, so the content is
    // invalidated rather than the box adjusted as in an insertion.
    _invalidateContent();
    if (onStage)
        onStage->_focusLeftStage();
}

void Container::removeChildren(int beginIndex, int endIndex) {
    if (endIndex < 0)
        endIndex = numChildren() - 1;
    // On an empty container the default range becomes 0..-1, which the check below would reject;
    // clearing nothing is allowed.
    if (numChildren() == 0 && beginIndex == 0)
        return;
    if (beginIndex < 0 || beginIndex > endIndex || endIndex >= numChildren())
        throw DisplayError("child index range out of range: " + std::to_string(beginIndex) + ".." +
                           std::to_string(endIndex));
    // Handlers may change the child list, so the range is fixed now, as nodes rather than
    // positions.
    const std::vector<std::shared_ptr<DisplayObject>> leaving(_children.begin() + beginIndex,
                                                              _children.begin() + endIndex + 1);
    const auto onStage = stage();
    for (const auto& child : leaving) {
        // Skips a child that an earlier handler took away, or whose removal is already being
        // announced further up the call stack.
        if (child->_parent != this || child->_leaving)
            continue;
        child->_leaving = true;
        Event removed(Event::REMOVED, true);
        child->dispatchEvent(removed);
        if (onStage && child->_parent == this)
            notifySubtree(child, Event::REMOVED_FROM_STAGE, onStage.get());
        child->_leaving = false;
    }
    // One pass over the list, so clearing a layer of thousands of children stays linear.
    for (const auto& child : leaving) {
        // A child that moved to another container keeps its new parent. One that was removed and
        // added back during the handlers still leaves.
        if (child->_parent == this)
            child->_parent = nullptr;
    }
    // The null parent set above is the mark for erasure, so children added by handlers stay.
    std::erase_if(_children, [](const auto& child) { return child->_parent == nullptr; });
    _indicesValidBelow = 0;
    _bumpPlacementEpoch();
    _invalidateContent();
    if (onStage)
        onStage->_focusLeftStage();
}

std::shared_ptr<DisplayObject> Container::getChildAt(int index) const {
    if (index < 0 || index >= numChildren())
        throw DisplayError("child index out of range: " + std::to_string(index));
    return _children[static_cast<std::size_t>(index)];
}

std::shared_ptr<DisplayObject> Container::getChildByName(const QString& name) const {
    const auto found = std::find_if(_children.begin(), _children.end(),
                                    [&name](const auto& child) { return child->name() == name; });
    return found == _children.end() ? nullptr : *found;
}

int Container::getChildIndex(const DisplayObject& child) const {
    if (child._parent != this)
        return -1;
    // Indices are renumbered only when one beyond the mark is asked for, so a run of insertions or
    // removals does not renumber the list each time.
    if (child._indexInParent >= _indicesValidBelow)
        _refreshIndices();
    return static_cast<int>(child._indexInParent);
}

void Container::_refreshIndices() const {
    for (std::size_t i = _indicesValidBelow; i < _children.size(); ++i)
        _children[i]->_indexInParent = i;
    _indicesValidBelow = _children.size();
}

void Container::setChildIndex(const std::shared_ptr<DisplayObject>& child, int index) {
    if (!child || child->_parent != this)
        throw DisplayError("not a child of this container");
    if (index < 0 || index >= numChildren())
        throw DisplayError("child index out of range: " + std::to_string(index));
    const int current = getChildIndex(*child);
    if (current == index)
        return;
    const auto from = _children.begin() + current;
    const auto to = _children.begin() + index;
    // The rotation shifts only the children between the two positions. In A B C D, moving A to 2
    // gives B C A D, and moving D to 1 gives A D B C.
    if (current < index)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
    // Positions below the lower of the two did not change, so their indices remain valid.
    _indicesValidBelow = std::min(_indicesValidBelow, static_cast<std::size_t>(std::min(current, index)));
    _invalidateAppearance();
}

bool Container::contains(const DisplayObject& node) const {
    // Climbs from the node through its parents, so the cost depends on depth and not on how many
    // descendants there are.
    for (const DisplayObject* each = &node; each; each = each->_parent) {
        if (each == this)
            return true;
    }
    return false;
}

void Container::setMouseChildren(bool value) {
    _mouseChildren = value;
}

} // namespace vorel::platform
