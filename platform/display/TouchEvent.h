// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

#include <QPointF>

namespace vorel::platform {

// Raw touch points. Every event of a touch point goes to the node under that point at the time
// (not the node where it began), and bubbles, so stage listeners follow every finger.
//   "touchBegin", "touchMove", "touchEnd"
//   "touchTap"   begin and end on the same node
//   "touchOver", "touchOut"  the node under a touch point changed
class TouchEvent : public Event {
public:
    static inline const QString BEGIN = QStringLiteral("touchBegin");
    static inline const QString MOVE = QStringLiteral("touchMove");
    static inline const QString END = QStringLiteral("touchEnd");
    static inline const QString TAP = QStringLiteral("touchTap");
    static inline const QString OVER = QStringLiteral("touchOver");
    static inline const QString OUT = QStringLiteral("touchOut");

    explicit TouchEvent(QString type) : Event(std::move(type), true, false) {}

    int touchPointID = 0;
    // The first point of a gesture (no other point was down when it began); it also drives the
    // pointer events.
    bool isPrimaryTouchPoint = false;
    double stageX = 0;
    double stageY = 0;
    double localX = 0;
    double localY = 0;
    std::shared_ptr<DisplayObject> relatedObject;

    QPointF stagePoint() const { return {stageX, stageY}; }
    QPointF localPoint() const { return {localX, localY}; }
};

} // namespace vorel::platform
