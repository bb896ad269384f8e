// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace vorel {

// Installs pictures as the pointer cursor of the whole application.
class CustomCursor {
public:
    // Registers a one-frame cursor made of picture and returns its identifier. hotSpot is the
    // pixel of the picture that points: where a click or a stroke lands. Every registration gets
    // an identifier of its own, so a later one never replaces an earlier cursor.
    static QString registCostomCursor(const QImage& picture, QPoint hotSpot);
    // The pointer shows the registered cursor id.
    static void changeCursor(const QString& id);
    // Back to the cursor the platform chooses for what lies under the pointer.
    static void cursorToAuto();
};

} // namespace vorel
