// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

namespace vorel::platform {

// Key presses, delivered to the focused node (or the stage when nothing has the focus); they
// bubble, so application-wide handlers listen on the stage. Cancelable: preventDefault() consumes
// the key (a focused text field does not edit; the Back key does not leave the application).
//   "keyDown", "keyUp"
// Key codes are those of a desktop keyboard (letters are their upper-case character codes, digits
// their character codes, Enter 13, Escape 27, Space 32, Shift 16, Control 17, arrows 37-40...);
// the host translates its keys with keyCodeFromQtKey(). The hardware Back key has its own code.
class KeyEvent : public Event {
public:
    static inline const QString DOWN = QStringLiteral("keyDown");
    static inline const QString UP = QStringLiteral("keyUp");

    static constexpr unsigned int KEY_BACKSPACE = 8;
    static constexpr unsigned int KEY_TAB = 9;
    static constexpr unsigned int KEY_ENTER = 13;
    static constexpr unsigned int KEY_SHIFT = 16;
    static constexpr unsigned int KEY_CONTROL = 17;
    static constexpr unsigned int KEY_ALT = 18;
    static constexpr unsigned int KEY_ESCAPE = 27;
    static constexpr unsigned int KEY_SPACE = 32;
    static constexpr unsigned int KEY_PAGE_UP = 33;
    static constexpr unsigned int KEY_PAGE_DOWN = 34;
    static constexpr unsigned int KEY_END = 35;
    static constexpr unsigned int KEY_HOME = 36;
    static constexpr unsigned int KEY_LEFT = 37;
    static constexpr unsigned int KEY_UP = 38;
    static constexpr unsigned int KEY_RIGHT = 39;
    static constexpr unsigned int KEY_DOWN = 40;
    static constexpr unsigned int KEY_DELETE = 46;
    static constexpr unsigned int KEY_BACK = 0x01000061;
    static constexpr unsigned int KEY_MENU = 0x01000055;

    KeyEvent(QString type, unsigned int keyCode, unsigned int charCode)
        : Event(std::move(type), true, true), keyCode(keyCode), charCode(charCode) {}

    unsigned int keyCode = 0;
    unsigned int charCode = 0; // the character typed (UTF-16 unit), 0 for none
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;

    // The key code of a Qt key (Qt::Key value); 0 for keys without one.
    static unsigned int keyCodeFromQtKey(int qtKey);
};

} // namespace vorel::platform
