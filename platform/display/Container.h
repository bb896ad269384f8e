// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/InteractiveObject.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorel::platform {

// A node with an ordered list of children, back to front. It owns them; a child belongs to at
// most one container, and adding it elsewhere moves it. Indices run from 0 (bottom).
// Index errors raise DisplayError.
class Container : public InteractiveObject {
public:
    Container();
    ~Container() override;

    // Adds child on top (or at index, 0..numChildren). Returns the child.
    template <typename T> std::shared_ptr<T> addChild(std::shared_ptr<T> child);
    template <typename T> std::shared_ptr<T> addChildAt(std::shared_ptr<T> child, int index);
    // Removes child; returns it, or none when it is not a child of this container.
    std::shared_ptr<DisplayObject> removeChild(const std::shared_ptr<DisplayObject>& child);
    std::shared_ptr<DisplayObject> removeChildAt(int index);
    // Removes the children from beginIndex to endIndex, both included (-1: the last one).
    void removeChildren(int beginIndex = 0, int endIndex = -1);
    std::shared_ptr<DisplayObject> getChildAt(int index) const;
    // The first (lowest) child of that name, or none.
    std::shared_ptr<DisplayObject> getChildByName(const QString& name) const;
    // -1 when node is not a child.
    int getChildIndex(const DisplayObject& child) const;
    // Moves child to index (0..numChildren-1); the others keep their order.
    void setChildIndex(const std::shared_ptr<DisplayObject>& child, int index);
    // Whether node is this container or one of its descendants.
    bool contains(const DisplayObject& node) const;
    int numChildren() const { return static_cast<int>(_children.size()); }
    const std::vector<std::shared_ptr<DisplayObject>>& children() const { return _children; }

    // When false, the children are never pointer targets: a hit on any of them targets this
    // container (if it is mouse-enabled).
    bool mouseChildren() const { return _mouseChildren; }
    void setMouseChildren(bool value);

    Container* asContainer() override { return this; }
    const Container* asContainer() const override { return this; }

private:
    friend class DisplayObject;
    friend class Stage;

    void _insert(std::shared_ptr<DisplayObject> child, int index);
    void _detach(int index, bool notify);
    void _refreshIndices() const;

    // What is worth keeping between queries of a node with children (a leaf works its box and
    // transform out from its content and placement as asked, which keeps the thousands of drawn
    // strokes of a busy canvas small). Boxes are invalidated upwards on change; the concatenated
    // transform is valid while no placement anywhere changed since it was computed.
    struct Caches {
        QRectF localBounds[2];
        QRectF parentBounds[2];
        bool localBoundsValid[2] = {false, false};
        bool parentBoundsValid[2] = {false, false};
        QTransform concatenated;
        std::uint64_t concatenatedEpoch = 0;
    };

    std::vector<std::shared_ptr<DisplayObject>> _children;
    mutable Caches _caches;
    bool _mouseChildren = true;
    // Children below this position know their index (each child keeps it in _indexInParent).
    mutable std::size_t _indicesValidBelow = 0;
};

template <typename T> std::shared_ptr<T> Container::addChild(std::shared_ptr<T> child) {
    const int top = numChildren() - (child && child->_parent == this ? 1 : 0);
    return addChildAt(std::move(child), top);
}

template <typename T> std::shared_ptr<T> Container::addChildAt(std::shared_ptr<T> child, int index) {
    static_assert(std::is_base_of_v<DisplayObject, T>);
    _insert(child, index);
    return child;
}

} // namespace vorel::platform
