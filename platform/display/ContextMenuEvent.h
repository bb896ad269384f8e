// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

namespace vorel::platform {

// "menuSelect": the context menu of the target is about to be shown, so its owner can update
// the entries. Does not bubble. mouseTarget is the node under the pointer (the target or one of
// its descendants).
class ContextMenuEvent : public Event {
public:
    static inline const QString MENU_SELECT = QStringLiteral("menuSelect");

    ContextMenuEvent() : Event(MENU_SELECT, false, false) {}

    std::shared_ptr<DisplayObject> mouseTarget;
};

} // namespace vorel::platform
