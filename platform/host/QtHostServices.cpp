// SPDX-License-Identifier: MIT
#include "platform/host/QtHostServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace vorel::platform {

namespace {

// The tooltip is placed below and right of the point it is given (by about a line); this lifts
// one placed above an element clear of it.
constexpr int TOOL_TIP_CLEARANCE = 44;
// Room the tooltip label takes beside its text: its margins and the few pixels it is shifted
// right of the point it is given.
constexpr int TOOL_TIP_SIDE_ROOM = 16;

} // namespace

QtHostServices::QtHostServices(QWidget* window) : _window(window) {}

void QtHostServices::openInSystemBrowser(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void QtHostServices::quit() {
    QCoreApplication::quit();
}

void QtHostServices::saveFile(const QByteArray& bytes, const QString& suggestedName,
                              std::function<void(bool)> done) {
    // The suggested name comes from room names, which other people choose: only its file name
    // part is used, so it cannot point the dialog at another folder.
    const QString fileName = QFileInfo(suggestedName).fileName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto* dialog = new QFileDialog(_window, QString(), QDir(folder).filePath(fileName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [bytes, done](const QString& path) {
        const bool saved = writeFile(path, bytes);
        if (done)
            done(saved);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] {
        if (done)
            done(false);
    });
    dialog->open();
}

bool QtHostServices::writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString QtHostServices::clipboardText() const {
    return QGuiApplication::clipboard()->text();
}

void QtHostServices::showToolTip(const QString& text, const QRectF& over) {
    if (!_window)
        return;
    // Below the element, as desktop tooltips appear, or above it in the window's lower half, so a
    // tip of the bottom row stays on the window; it goes when the pointer leaves the area.
    // It starts at the element's centre, moved left as far as it takes to end inside the
    // window, so the tip of an element at the right edge (the colour box) does not run off it.
    const QRect area = over.toAlignedRect();
    const bool above = area.center().y() > _window->height() / 2;
    const int width = QFontMetrics(QToolTip::font()).horizontalAdvance(text) + TOOL_TIP_SIDE_ROOM;
    const int x = std::max(0, std::min(area.center().x(), _window->width() - width));
    const QPoint at(x, above ? area.top() - TOOL_TIP_CLEARANCE : area.bottom() + 4);
    QToolTip::showText(_window->mapToGlobal(at), text, _window, area);
}

void QtHostServices::hideToolTip() {
    QToolTip::hideText();
}

void QtHostServices::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace vorel::platform
