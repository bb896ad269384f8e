// SPDX-License-Identifier: MIT
#include "platform/display/Listener.h"

#include "platform/display/DisplayObject.h"

#include <algorithm>

namespace vorel::platform {

// Keeps a node's event handlers and hands out move-only tokens that take them off again. Adding a
// handler stores a shared entry under a fresh id and returns a token with that id and a weak
// reference to the table, so a token that outlives the table does nothing. Dispatch copies the
// matching entries first, then calls them in registration order. Adding or removing a frame
// handler also tells the owning node, as long as it is attached.
Listener::Listener(Listener&& other) noexcept : _table(std::move(other._table)), _id(other._id) {
    other._table.reset();
    other._id = 0;
}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        // Removes the handler held so far; overwriting the id first would leave it registered with
        // no token to remove it.
        reset();
        _table = std::move(other._table);
        _id = other._id;
        other._table.reset();
        other._id = 0;
    }
    return *this;
}

Listener::~Listener() {
    reset();
}

void Listener::reset() {
    // An empty or moved-from token fails to lock, so a repeated reset is harmless.
    if (auto table = _table.lock())
        table->remove(_id);
    _table.reset();
    _id = 0;
}

bool Listener::active() const {
    const auto table = _table.lock();
    return table && table->contains(_id);
}

Listener ListenerTable::add(const QString& type, Handler handler, bool useCapture) {
    auto entry = std::make_shared<Entry>();
    entry->id = _nextId++;
    entry->type = type;
    entry->useCapture = useCapture;
    entry->handler = std::move(handler);
    if (_owner && type == Event::ENTER_FRAME)
        _owner->_frameListenersChanged(+1);
    _entries.push_back(entry);
    return Listener(weak_from_this(), entry->id);
}

void ListenerTable::remove(std::uint64_t id) {
    const auto found =
        std::find_if(_entries.begin(), _entries.end(), [id](const auto& entry) { return entry->id == id; });
    if (found == _entries.end())
        return;
    // This copy keeps the entry alive past the erase: its type is read below, and its handler is
    // destroyed only after the list is consistent again.
    const auto entry = *found;
    // A running dispatch may still hold this entry in its snapshot and checks this flag before
    // calling it.
    entry->removed = true;
    _entries.erase(found);
    if (_owner && entry->type == Event::ENTER_FRAME)
        _owner->_frameListenersChanged(-1);
}

bool ListenerTable::contains(std::uint64_t id) const {
    return std::any_of(_entries.begin(), _entries.end(), [id](const auto& entry) { return entry->id == id; });
}

bool ListenerTable::has(const QString& type, bool useCapture) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const auto& entry) {
        return entry->useCapture == useCapture && entry->type == type;
    });
}

bool ListenerTable::hasType(const QString& type) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const auto& entry) { return entry->type == type; });
}

void ListenerTable::invoke(Event& event, bool capturePhase) {
    // Handlers may add or remove entries while they run, which would invalidate iterators into the
    // list itself.
    std::vector<std::shared_ptr<Entry>> matching;
    for (const auto& entry : _entries) {
        if (entry->useCapture == capturePhase && entry->type == event.type())
            matching.push_back(entry);
    }
    // Keeps the table alive when a handler destroys the node that owns it.
    const auto self = shared_from_this();
    for (const auto& entry : matching) {
        if (entry->removed)
            continue;
        // The snapshot keeps the entry, and so the running handler, alive even when the handler
        // drops its own token.
        entry->handler(event);
        if (event.isImmediatePropagationStopped())
            break;
    }
}

} // namespace vorel::platform
