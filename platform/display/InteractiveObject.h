// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/DisplayObject.h"

namespace vorel::platform {

class KeyEvent;
class TextEvent;

// A node that can be a pointer target in its own right and hold the keyboard focus. Plain
// content nodes (Shape, Bitmap) are not: a hit on them targets their container.
class InteractiveObject : public DisplayObject {
public:
    // Takes part in keyboard focus order.
    bool tabEnabled() const { return _tabEnabled; }
    void setTabEnabled(bool value) { _tabEnabled = value; }
    // The host opens the on-screen keyboard while this node has the focus.
    bool needsSoftKeyboard() const { return _needsSoftKeyboard; }
    void setNeedsSoftKeyboard(bool value) { _needsSoftKeyboard = value; }

    InteractiveObject* asInteractive() override { return this; }
    const InteractiveObject* asInteractive() const override { return this; }

    // Default actions, run by the stage on the focused node after a dispatch that was not
    // prevented (text fields edit here). The base versions do nothing.
    virtual void _keyDefault(KeyEvent& event);
    virtual void _textInputDefault(TextEvent& event);
    // The input method's uncommitted text and caret within it (empty text: none pending).
    virtual void _preeditChanged(const QString& text, int cursor);
    // A pointer press on this node (or a descendant) gives it the focus.
    virtual bool _takesFocusOnPointerDown() const;
    // The pointer image while the pointer is over this node and the process cursor is "auto"
    // (empty: decided by the ancestors, else the arrow).
    virtual QString _autoCursor() const;

private:
    bool _tabEnabled = false;
    bool _needsSoftKeyboard = false;
};

} // namespace vorel::platform
