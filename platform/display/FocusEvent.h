// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

namespace vorel::platform {

// The stage's keyboard focus moved. Both bubble.
//   "focusIn"   target: the node that gained the focus; relatedObject: the one that lost it
//   "focusOut"  target: the node that lost the focus; relatedObject: the one that gains it
class FocusEvent : public Event {
public:
    static inline const QString FOCUS_IN = QStringLiteral("focusIn");
    static inline const QString FOCUS_OUT = QStringLiteral("focusOut");

    explicit FocusEvent(QString type) : Event(std::move(type), true, false) {}

    std::shared_ptr<DisplayObject> relatedObject;
};

} // namespace vorel::platform
