// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

#include <QPointF>

namespace vorel::platform {

// Mouse and primary-touch pointer events. All of them bubble.
//   "mouseDown", "mouseUp"              left button (or the primary touch point) pressed, released
//   "click"                             down and up on the same node
//   "middleMouseDown", "middleMouseUp", "middleClick"   the middle button
//   "mouseMove"                         the pointer moved over the target
//   "mouseOver", "mouseOut"             the node under the pointer changed (relatedObject: the other)
//   "rollOver", "rollOut"               like over/out, but sent to each node entered or left
//                                       (the target and its ancestors), without bubbling
//   "mouseWheel"                        wheel turned over the target; delta in lines, > 0 is away
//                                       from the user
class PointerEvent : public Event {
public:
    static inline const QString DOWN = QStringLiteral("mouseDown");
    static inline const QString UP = QStringLiteral("mouseUp");
    static inline const QString CLICK = QStringLiteral("click");
    static inline const QString MIDDLE_DOWN = QStringLiteral("middleMouseDown");
    static inline const QString MIDDLE_UP = QStringLiteral("middleMouseUp");
    static inline const QString MIDDLE_CLICK = QStringLiteral("middleClick");
    static inline const QString MOVE = QStringLiteral("mouseMove");
    static inline const QString OVER = QStringLiteral("mouseOver");
    static inline const QString OUT = QStringLiteral("mouseOut");
    static inline const QString ROLL_OVER = QStringLiteral("rollOver");
    static inline const QString ROLL_OUT = QStringLiteral("rollOut");
    static inline const QString WHEEL = QStringLiteral("mouseWheel");

    explicit PointerEvent(QString type, bool bubbles = true) : Event(std::move(type), bubbles, false) {}

    double stageX = 0;
    double stageY = 0;
    // The pointer in the target's own coordinates.
    double localX = 0;
    double localY = 0;
    bool buttonDown = false;
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;
    double delta = 0;
    // over: the node the pointer came from; out: the node it goes to (either may be empty).
    std::shared_ptr<DisplayObject> relatedObject;

    QPointF stagePoint() const { return {stageX, stageY}; }
    QPointF localPoint() const { return {localX, localY}; }
};

} // namespace vorel::platform
