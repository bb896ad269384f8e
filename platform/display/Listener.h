// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorel::platform {

class DisplayObject;
class Event;
class ListenerTable;

// The subscription returned by DisplayObject::on(). Move-only; dropping it (or reset()) removes
// the handler, also from inside a running dispatch, and also after the node itself is gone.
class Listener {
public:
    Listener() = default;
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    void reset();
    bool active() const;

private:
    friend class ListenerTable;
    Listener(std::weak_ptr<ListenerTable> table, std::uint64_t id) : _table(std::move(table)), _id(id) {}

    std::weak_ptr<ListenerTable> _table;
    std::uint64_t _id = 0;
};

// The handlers registered on one node, in registration order. A dispatch works on a snapshot
// of the matching handlers and skips those removed meanwhile, so a handler removed during a
// dispatch is not called afterwards and one added is called from the next dispatch on.
class ListenerTable : public std::enable_shared_from_this<ListenerTable> {
public:
    using Handler = std::function<void(Event&)>;

    explicit ListenerTable(DisplayObject* owner) : _owner(owner) {}

    Listener add(const QString& type, Handler handler, bool useCapture);
    void remove(std::uint64_t id);
    bool contains(std::uint64_t id) const;
    bool has(const QString& type, bool useCapture) const;
    bool hasType(const QString& type) const;
    // Runs the handlers of this type and phase; stops early on stopImmediatePropagation.
    void invoke(Event& event, bool capturePhase);
    // The node is being destroyed: nothing is called or reported afterwards.
    void detachOwner() { _owner = nullptr; }

private:
    struct Entry {
        std::uint64_t id = 0;
        QString type;
        bool useCapture = false;
        bool removed = false;
        Handler handler;
    };

    DisplayObject* _owner = nullptr;
    std::uint64_t _nextId = 1;
    std::vector<std::shared_ptr<Entry>> _entries;
};

} // namespace vorel::platform
