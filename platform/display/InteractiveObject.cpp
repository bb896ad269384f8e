// SPDX-License-Identifier: MIT
#include "platform/display/InteractiveObject.h"

namespace vorel::platform {

// Neutral defaults that let a subclass override just the hooks it needs: input is dropped, presses
// claim no focus and no cursor is named.
void InteractiveObject::_keyDefault(KeyEvent&) {}

void InteractiveObject::_textInputDefault(TextEvent&) {}

void InteractiveObject::_preeditChanged(const QString&, int) {}

bool InteractiveObject::_takesFocusOnPointerDown() const {
    return false;
}

QString InteractiveObject::_autoCursor() const {
    return {};
}

} // namespace vorel::platform
