// SPDX-License-Identifier: MIT
#pragma once

#include "platform/store/StoreRecord.h"

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace vorel::platform {

// Where the window opens and how large: where the user left it last time, or else a size that
// suits the screen, centred on it. Every move and resize of a normal or maximised window is kept
// in a store record; a full-screen window is not, so a full-screen start leaves the place of
// the windowed one as it was.
class WindowPlacement final : public QObject {
public:
    static inline const QString GEOMETRY = QStringLiteral("geometry");

    // The window's smallest comfortable size: the screens' design size.
    static constexpr QSize DESIGN_SIZE{800, 500};

    WindowPlacement(QWidget& window, StoreRecord record);

    // Puts the window where it was, or fits it to its screen; call before showing it.
    void restore();

    // Four fifths of the screen's free area in the design's proportions, never below the design
    // size unless the screen itself is smaller.
    static QSize fittedSize(const QSize& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();

    QWidget& _window;
    StoreRecord _record;
};

} // namespace vorel::platform
