// SPDX-License-Identifier: MIT
#include "platform/display/KeyEvent.h"

#include <Qt>

namespace vorel::platform {

// Translates a Qt key value into a numeric key code, using range tests for runs of consecutive
// keys and a switch for the rest. Several Qt keys can fold into one code, so the result can't be
// turned back into the Qt key.
unsigned int KeyEvent::keyCodeFromQtKey(int qtKey) {
    // Letters, digits and the space bar carry their upper-case character code.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) ||
        qtKey == Qt::Key_Space)
        return static_cast<unsigned int>(qtKey);
    // Qt numbers the function keys consecutively, so the offset from F1 carries over: F5 gives 112
    // + 4 = 116 and F15 gives 126.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F15)
        return 112 + static_cast<unsigned int>(qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return KEY_BACKSPACE;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, so without this case it would yield 0.
    case Qt::Key_Backtab:
        return KEY_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KEY_ENTER;
    case Qt::Key_Shift:
        return KEY_SHIFT;
    case Qt::Key_Control:
    // On macOS Qt by default swaps these two, reporting Command as Control and Control as Meta;
    // both count as control here.
    case Qt::Key_Meta:
        return KEY_CONTROL;
    case Qt::Key_Alt:
        return KEY_ALT;
    case Qt::Key_Escape:
        return KEY_ESCAPE;
    case Qt::Key_PageUp:
        return KEY_PAGE_UP;
    case Qt::Key_PageDown:
        return KEY_PAGE_DOWN;
    case Qt::Key_End:
        return KEY_END;
    case Qt::Key_Home:
        return KEY_HOME;
    case Qt::Key_Left:
        return KEY_LEFT;
    case Qt::Key_Up:
        return KEY_UP;
    case Qt::Key_Right:
        return KEY_RIGHT;
    case Qt::Key_Down:
        return KEY_DOWN;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return KEY_DELETE;
    case Qt::Key_Back:
        return KEY_BACK;
    case Qt::Key_Menu:
        return KEY_MENU;
    // From here on Qt's value follows the character, so each pair lists the plain and shifted
    // symbol of one US-layout key.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 222;
    // Shifted digits end here too: Key_Exclam is outside the digit range and has no case, so it
    // gives 0.
    default:
        return 0;
    }
}

} // namespace vorel::platform
