// SPDX-License-Identifier: MIT
#include "platform/display/Mouse.h"

#include <map>

namespace vorel::platform {

// Holds the one pointer state of the process and reports its changes through a single callback.
// Setters store the new value before notifying, so a callback that reads the state back sees the
// change. Setting the current cursor name again, or repeating hide or show, notifies nobody.
std::function<void()> Mouse::onChange;

namespace {
struct MouseState {
    QString cursor = Mouse::AUTO;
    bool hidden = false;
    std::map<QString, Mouse::CustomCursor> custom;
};

MouseState& state() {
    static MouseState instance;
    return instance;
}

void changed() {
    if (Mouse::onChange)
        Mouse::onChange();
}
} // namespace

QString Mouse::cursor() {
    return state().cursor;
}

void Mouse::setCursor(const QString& name) {
    if (state().cursor == name)
        return;
    state().cursor = name;
    changed();
}

void Mouse::registerCursor(const QString& name, std::vector<QImage> images, QPoint hotSpot,
                           double frameRate) {
    // Replacing a cursor overwrites the map's value in place and notifies even when the images are
    // the same, since they are not compared.
    state().custom[name] = CustomCursor{std::move(images), hotSpot, frameRate};
    changed();
}

void Mouse::unregisterCursor(const QString& name) {
    if (state().custom.erase(name) > 0)
        changed();
}

// The pointer leads into the map: it stays valid until that name is unregistered, and registering
// the name again changes what it points to.
const Mouse::CustomCursor* Mouse::customCursor(const QString& name) {
    const auto found = state().custom.find(name);
    return found == state().custom.end() ? nullptr : &found->second;
}

void Mouse::hide() {
    if (state().hidden)
        return;
    state().hidden = true;
    changed();
}

void Mouse::show() {
    if (!state().hidden)
        return;
    state().hidden = false;
    changed();
}

bool Mouse::isHidden() {
    return state().hidden;
}

} // namespace vorel::platform
