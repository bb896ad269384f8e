// SPDX-License-Identifier: MIT
#include "ui/KeyInput.h"

#include "platform/display/KeyEvent.h"

namespace vorel {

namespace {

// Keeps one key table and its two stage subscriptions in a function-local static, created on first
// use, so the event handlers and the readers share the same state without an instance. A key-up
// stores false rather than removing the entry.
struct KeyInputState {
    QHash<unsigned int, bool> codes;
    platform::Listener keyDown;
    platform::Listener keyUp;
};

KeyInputState& state() {
    static KeyInputState instance;
    return instance;
}

} // namespace

void KeyInput::initialize(const std::shared_ptr<platform::Stage>& stage) {
    state().keyDown = stage->on(platform::KeyEvent::DOWN,
                                [](platform::KeyEvent& event) { state().codes.insert(event.keyCode, true); });
    state().keyUp = stage->on(platform::KeyEvent::UP,
                              [](platform::KeyEvent& event) { state().codes.insert(event.keyCode, false); });
}

const QHash<unsigned int, bool>& KeyInput::codes() {
    return state().codes;
}

} // namespace vorel
