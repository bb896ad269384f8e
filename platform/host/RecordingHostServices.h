// SPDX-License-Identifier: MIT
#pragma once

#include "platform/host/HostServices.h"

#include <QStringList>

#include <vector>

namespace vorel::platform {

// Host services that only remember what was asked, for tests of screens. Installs itself as
// the current services for its lifetime.
class RecordingHostServices final : public HostServices {
public:
    struct SavedFile {
        QByteArray bytes;
        QString suggestedName;
    };

    RecordingHostServices();
    ~RecordingHostServices() override;
    RecordingHostServices(const RecordingHostServices&) = delete;
    RecordingHostServices& operator=(const RecordingHostServices&) = delete;

    void openInSystemBrowser(const QString& url) override { openedUrls.append(url); }
    void quit() override { ++quitCount; }
    void saveFile(const QByteArray& bytes, const QString& suggestedName,
                  std::function<void(bool)> done) override;
    QString clipboardText() const override { return clipboard; }
    void setClipboardText(const QString& text) override { clipboard = text; }
    void showToolTip(const QString& text, const QRectF&) override { toolTip = text; }
    void hideToolTip() override { toolTip.clear(); }

    QStringList openedUrls;
    int quitCount = 0;
    std::vector<SavedFile> savedFiles;
    // What the pretended user answers in the save dialog.
    bool saveSucceeds = true;
    QString clipboard;
    // The tooltip shown now; empty when none is.
    QString toolTip;

private:
    HostServices* _previous = nullptr;
};

} // namespace vorel::platform
