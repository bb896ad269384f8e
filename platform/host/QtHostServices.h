// SPDX-License-Identifier: MIT
#pragma once

#include "platform/host/HostServices.h"

#include <QPointer>

class QWidget;

namespace vorel::platform {

// The real thing: the desktop's URL handler, the application's event loop, a non-modal save
// dialog over the window (the UI thread keeps running while it is open), the system clipboard and
// the desktop's tooltips.
class QtHostServices final : public HostServices {
public:
    explicit QtHostServices(QWidget* window = nullptr);

    void openInSystemBrowser(const QString& url) override;
    void quit() override;
    void saveFile(const QByteArray& bytes, const QString& suggestedName,
                  std::function<void(bool)> done) override;
    QString clipboardText() const override;
    void setClipboardText(const QString& text) override;
    void showToolTip(const QString& text, const QRectF& over) override;
    void hideToolTip() override;

    // Writes through a temporary file that replaces the target only when complete, so a full
    // disk never leaves half a picture under the chosen name.
    static bool writeFile(const QString& path, const QByteArray& bytes);

private:
    QPointer<QWidget> _window;
};

} // namespace vorel::platform
