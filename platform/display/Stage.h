// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Container.h"

#include <QColor>

#include <functional>
#include <map>
#include <memory>

namespace vorel::platform {

class ContextMenu;
class InteractiveObject;

// The root of a displayed tree: the host window shows it and feeds it input through the
// injection operations below (tests call them the same way), all in stage coordinates.
//
// Pointer input goes to the target: the topmost visible, mouse-enabled node under the point,
// outside of no mask of its ancestors; a plain content node (Shape, Bitmap) makes its container
// the target, and an ancestor with mouseChildren false takes the place of its descendants. With
// nothing under the point, the stage is the target. Events run capture, target, bubble, so stage
// listeners see every pointer move and release.
//
// The first touch point of a gesture is the primary one: after each of its touch events the same
// pointer event follows (touchBegin → mouseDown, touchMove → mouseMove, touchEnd → mouseUp and
// click), as a touch platform does for applications written for a mouse.
//
// Keys and text go to the focused node, or the stage, and bubble. A Tab key nobody consumed moves
// the focus through the tab-enabled nodes.
class Stage : public Container {
public:
    static constexpr int DEFAULT_WIDTH = 800;
    static constexpr int DEFAULT_HEIGHT = 500;

    explicit Stage(int width = DEFAULT_WIDTH, int height = DEFAULT_HEIGHT);
    ~Stage() override;

    int stageWidth() const { return _width; }
    int stageHeight() const { return _height; }
    // Sets the size and dispatches "resize" when it changed.
    void resize(int width, int height);
    // The window's background colour (RGB).
    unsigned int color() const { return _color; }
    void setColor(unsigned int rgb);

    // The node with the keyboard focus (none: the stage itself takes keys). A node that leaves
    // the stage loses the focus.
    std::shared_ptr<InteractiveObject> focus() const;
    void setFocus(const std::shared_ptr<InteractiveObject>& node);
    // The area covered by the on-screen keyboard (empty while closed). The host sets it; opening
    // and closing dispatch "softKeyboardActivate" / "softKeyboardDeactivate" to the focused node.
    QRectF softKeyboardRect() const { return _softKeyboardRect; }
    void setSoftKeyboardRect(const QRectF& area);

    // --- repainting. Any change to a node on this stage makes it dirty; onInvalidate is called
    // on each change from clean to dirty, so the host schedules one repaint.
    std::function<void()> onInvalidate;
    bool isDirty() const { return _dirty; }
    // Returns whether the stage was dirty and makes it clean.
    bool takeDirty();

    // --- input injection
    void pointerDown(QPointF point, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = {});
    void pointerMove(QPointF point, Qt::KeyboardModifiers modifiers = {});
    void pointerUp(QPointF point, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = {});
    // The pointer left the window: the node under it gets "mouseOut".
    void pointerLeave();
    void wheel(QPointF point, double delta, Qt::KeyboardModifiers modifiers = {});
    void touchBegin(int id, QPointF point);
    void touchMove(int id, QPointF point);
    void touchEnd(int id, QPointF point);
    // Return whether the key was consumed (default prevented).
    bool keyDown(unsigned int keyCode, unsigned int charCode = 0, Qt::KeyboardModifiers modifiers = {});
    bool keyUp(unsigned int keyCode, unsigned int charCode = 0, Qt::KeyboardModifiers modifiers = {});
    // Committed text for the focused node; returns whether it was consumed.
    bool textInput(const QString& text);
    // The input method's pending text for the focused node.
    void inputMethodPreedit(const QString& text, int cursor);
    void activate();
    void deactivate();

    // The pointer target for a stage point (the stage when nothing else is there).
    std::shared_ptr<DisplayObject> targetAt(QPointF point);
    // The last pointer position.
    QPointF pointerPosition() const { return _pointer; }
    // The node the pointer is over now, if any.
    std::shared_ptr<DisplayObject> pointerTarget() const { return _overTarget.lock(); }
    // The menu to show for a secondary click at point: that of the target or its nearest ancestor
    // with one. That node first receives "menuSelect", so its owner can update the entries.
    std::shared_ptr<ContextMenu> contextMenuAt(QPointF point);
    // The cursor the pointer shows while the process cursor is "auto": what the node under the
    // pointer or its nearest ancestor asks for, else "arrow".
    QString autoCursor() const;

private:
    friend class DisplayObject;
    friend class Container;

    void _markDirty();
    DisplayObject* _pick(Container& container, QPointF point, const QTransform& toLocal);
    void _updateOver(const std::shared_ptr<DisplayObject>& target, Qt::KeyboardModifiers modifiers);
    void _dispatchPointer(const QString& type, const std::shared_ptr<DisplayObject>& target, QPointF point,
                          Qt::KeyboardModifiers modifiers, double delta = 0,
                          const std::shared_ptr<DisplayObject>& related = nullptr);
    void _dispatchTouch(const QString& type, int id, bool primary,
                        const std::shared_ptr<DisplayObject>& target, QPointF point,
                        const std::shared_ptr<DisplayObject>& related = nullptr);
    std::shared_ptr<DisplayObject> _keyTarget() const;
    // Tab and shift-Tab: the next (previous) tab-enabled node in tree order, wrapping around.
    void _moveFocus(bool forward);
    void _focusLeftStage();

    struct TouchPoint {
        std::weak_ptr<DisplayObject> beginTarget;
        std::weak_ptr<DisplayObject> overTarget;
        bool primary = false;
    };

    int _width = 800;
    int _height = 500;
    unsigned int _color = 0xFFFFFF;
    bool _dirty = false;
    std::weak_ptr<InteractiveObject> _focus;
    QRectF _softKeyboardRect;
    QPointF _pointer;
    bool _buttonDown = false;
    std::weak_ptr<DisplayObject> _overTarget;
    std::weak_ptr<DisplayObject> _downTarget;
    std::weak_ptr<DisplayObject> _middleDownTarget;
    std::map<int, TouchPoint> _touches;
};

} // namespace vorel::platform
