// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vorel::platform {

// What a screen asks of the surrounding system beyond the display tree: the system browser,
// ending the application, the save dialog and the clipboard. Screens go through current(), so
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

    // The process-wide services; the instance must outlive everything that uses it.
    static HostServices& current();
    // Returns the services it replaces, so a test can put them back.
    static HostServices* setCurrent(HostServices* services);
};

} // namespace vorel::platform
