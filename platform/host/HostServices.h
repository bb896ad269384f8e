// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <functional>

namespace vorel::platform {

// What a screen asks of the surrounding system beyond the display tree: the system browser,
// ending the application, the save dialog, the clipboard and tooltips. Screens go through current(), so
// tests swap in a RecordingHostServices and check what was asked.
class HostServices {
public:
    virtual ~HostServices() = default;

    virtual void openInSystemBrowser(const QString& url) = 0;
    virtual void quit() = 0;
    // Offers bytes to the user under a suggested file name; done(true) once they are written,
    // done(false) when the user cancels or writing fails. May return before done is called.
    virtual void saveFile(const QByteArray& bytes, const QString& suggestedName,
                          std::function<void(bool saved)> done = {}) = 0;
    virtual QString clipboardText() const = 0;
    virtual void setClipboardText(const QString& text) = 0;
    // The system's tooltip with text next to an element whose rectangle (in window pixels) the
    // pointer rests on; hideToolTip() takes it away. The caller decides when.
    virtual void showToolTip(const QString& text, const QRectF& over) = 0;
    virtual void hideToolTip() = 0;

    // The process-wide services; the instance must outlive everything that uses it.
    static HostServices& current();
    // Returns the services it replaces, so a test can put them back.
    static HostServices* setCurrent(HostServices* services);
};

} // namespace vorel::platform
