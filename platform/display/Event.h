// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

namespace vorel::platform {

class DisplayObject;

// One notification travelling through the display tree. dispatchEvent() on a node sets the
// target and walks the path from the root down to the target (capture), the target itself and,
// for bubbling events, back up to the root.
//
// Types of the plain events (other kinds have their own class):
//   "added"             a node was added to a container (bubbles; target: the added node)
//   "removed"           a node is about to be removed from its container (bubbles)
//   "addedToStage"      the node became part of a stage's tree (sent to every node of the subtree)
//   "removedFromStage"  the node is about to leave the stage's tree (every node of the subtree)
//   "enterFrame"        a display frame begins (sent to every node that listens, on stage or not)
//   "resize"            the stage size changed (target: the stage)
//   "activate"          the application came to the foreground (target: the stage)
//   "deactivate"        the application went to the background or lost the input focus
//   "change"            a control's value changed (used by text fields)
//   "softKeyboardActivate", "softKeyboardDeactivate"  the on-screen keyboard opened or closed
//                       (target: the focused node, or the stage; bubbles)
class Event {
public:
    enum class Phase { NONE, CAPTURING, AT_TARGET, BUBBLING };

    static inline const QString ADDED = QStringLiteral("added");
    static inline const QString REMOVED = QStringLiteral("removed");
    static inline const QString ADDED_TO_STAGE = QStringLiteral("addedToStage");
    static inline const QString REMOVED_FROM_STAGE = QStringLiteral("removedFromStage");
    static inline const QString ENTER_FRAME = QStringLiteral("enterFrame");
    static inline const QString RESIZE = QStringLiteral("resize");
    static inline const QString ACTIVATE = QStringLiteral("activate");
    static inline const QString DEACTIVATE = QStringLiteral("deactivate");
    static inline const QString CHANGE = QStringLiteral("change");
    static inline const QString SOFT_KEYBOARD_ACTIVATE = QStringLiteral("softKeyboardActivate");
    static inline const QString SOFT_KEYBOARD_DEACTIVATE = QStringLiteral("softKeyboardDeactivate");

    explicit Event(QString type, bool bubbles = false, bool cancelable = false);
    virtual ~Event() = default;
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    const QString& type() const { return _type; }
    bool bubbles() const { return _bubbles; }
    bool cancelable() const { return _cancelable; }
    Phase eventPhase() const { return _phase; }

    // The node the event was dispatched on, and the node whose handlers run now. Both are held for
    // the length of the dispatch, so a handler may remove them from the tree safely.
    const std::shared_ptr<DisplayObject>& target() const { return _target; }
    const std::shared_ptr<DisplayObject>& currentTarget() const { return _currentTarget; }

    // Handlers of the current node still run; no further node is visited.
    void stopPropagation() { _propagationStopped = true; }
    // Not even the remaining handlers of the current node run.
    void stopImmediatePropagation() {
        _propagationStopped = true;
        _immediateStopped = true;
    }
    bool isPropagationStopped() const { return _propagationStopped; }
    bool isImmediatePropagationStopped() const { return _immediateStopped; }

    // Marks the default action (a text field's editing, leaving the application on the Back key)
    // as consumed. Only cancelable events can be prevented.
    void preventDefault() {
        if (_cancelable)
            _defaultPrevented = true;
    }
    bool isDefaultPrevented() const { return _defaultPrevented; }

private:
    friend class DisplayObject;

    QString _type;
    bool _bubbles = false;
    bool _cancelable = false;
    Phase _phase = Phase::NONE;
    bool _propagationStopped = false;
    bool _immediateStopped = false;
    bool _defaultPrevented = false;
    std::shared_ptr<DisplayObject> _target;
    std::shared_ptr<DisplayObject> _currentTarget;
};

} // namespace vorel::platform
