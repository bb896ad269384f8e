// SPDX-License-Identifier: MIT
#include "ui/CustomCursor.h"

#include "platform/display/Mouse.h"

namespace vorel {

namespace {
// Names each registered cursor by a running number, "0", "1" and so on, shared by the whole
// process. Pass the returned id to changeCursor() to show that picture.
unsigned int cursorCounter = 0;
} // namespace

QString CustomCursor::registCostomCursor(const QImage& picture, QPoint hotSpot) {
    const QString id = QString::number(cursorCounter++);
    platform::Mouse::registerCursor(id, {picture}, hotSpot);
    return id;
}

void CustomCursor::changeCursor(const QString& id) {
    platform::Mouse::setCursor(id);
}

void CustomCursor::cursorToAuto() {
    platform::Mouse::setCursor(platform::Mouse::AUTO);
}

} // namespace vorel
