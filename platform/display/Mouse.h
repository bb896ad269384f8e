// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

namespace vorel::platform {

// The process-wide pointer image. The host window shows it: the named cursor, or while it is
// "auto" the one the stage derives from what lies under the pointer (Stage::autoCursor).
class Mouse {
public:
    static inline const QString AUTO = QStringLiteral("auto");
    static inline const QString ARROW = QStringLiteral("arrow");
    static inline const QString BUTTON = QStringLiteral("button");
    static inline const QString HAND = QStringLiteral("hand");
    static inline const QString IBEAM = QStringLiteral("ibeam");

    struct CustomCursor {
        std::vector<QImage> images; // frames; one for a still cursor
        QPoint hotSpot;
        double frameRate = 0;
    };

    // "auto", "arrow", "button", "hand", "ibeam" or a registered name; unknown names are kept as
    // they are and shown as the arrow.
    static QString cursor();
    static void setCursor(const QString& name);
    // Registers (or replaces) a custom cursor; showing it is setCursor(name).
    static void registerCursor(const QString& name, std::vector<QImage> images, QPoint hotSpot,
                               double frameRate = 0);
    static void unregisterCursor(const QString& name);
    // The registered cursor of that name, or null.
    static const CustomCursor* customCursor(const QString& name);

    static void hide();
    static void show();
    static bool isHidden();

    // Called after any change of the cursor, a registration or hide/show.
    static std::function<void()> onChange;
};

} // namespace vorel::platform
