// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Listener.h"
#include "platform/display/Stage.h"

#include <QHash>

#include <memory>

namespace vorel {

// The process-wide table of keys that are down, fed by the stage's key events. Unlike
// KeyboardState it is not reset when the application loses the focus: a key stays down until its
// key-up arrives.
class KeyInput {
public:
    // Follows the keys of stage from now on (instead of any stage followed before).
    static void initialize(const std::shared_ptr<platform::Stage>& stage);
    // Key code -> down; empty until initialize.
    static const QHash<unsigned int, bool>& codes();
    static bool isDown(unsigned int keyCode) { return codes().value(keyCode, false); }
};

} // namespace vorel
