// SPDX-License-Identifier: MIT
#include "platform/host/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vorel::platform {

// Brings a window back to its stored geometry and keeps the record up to date. restore() falls
// back to a centred fittedSize() frame; afterwards the event filter sends show, move, resize and
// state changes to remember(), which writes only a geometry that differs. The object is the
// window's child, as it holds a reference to it.
WindowPlacement::WindowPlacement(QWidget& window, StoreRecord record)
    : QObject(&window), _window(window), _record(std::move(record)) {
    _window.installEventFilter(this);
}

QSize WindowPlacement::fittedSize(const QSize& available) {
    // A free area of 1920 x 1080 gives 1536 x 864, wider than the ratio 1.6, so the width shrinks
    // to 1382. The bound to the screen comes last so that it wins over the design size.
    const double ratio = double(DESIGN_SIZE.width()) / DESIGN_SIZE.height();
    double width = available.width() * 0.8;
    double height = available.height() * 0.8;
    if (width / height > ratio)
        width = height * ratio;
    else
        height = width / ratio;
    const QSize fitted(qRound(width), qRound(height));
    return fitted.expandedTo(DESIGN_SIZE).boundedTo(available);
}

void WindowPlacement::restore() {
    if (_window.restoreGeometry(_record.value(GEOMETRY).toByteArray()))
        return;
    const QScreen* screen = _window.screen() ? _window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame(QPoint(), fittedSize(available.size()));
    frame.moveCenter(available.center());
    _window.setGeometry(frame);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &_window &&
        (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange))
        remember();
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::remember() {
    if (!_window.isVisible() || _window.isFullScreen())
        return;
    const QByteArray geometry = _window.saveGeometry();
    if (_record.value(GEOMETRY).toByteArray() != geometry)
        _record.setValue(GEOMETRY, geometry);
}

} // namespace vorel::platform
