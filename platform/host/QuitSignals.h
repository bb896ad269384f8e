// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vorel::platform {

// Turns the system's requests to end the process (SIGTERM, SIGINT, SIGHUP) into a call on the UI
// thread, so the application ends in order and writes its stores instead of dying where it
// stands. A second request while the first is handled ends the process at once, as the user of a
// hung application expects from a second Ctrl+C. One instance per process.
class QuitSignals final : public QObject {
public:
    QuitSignals();
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Called on the UI thread with the signal's number.
    std::function<void(int signal)> onQuitRequested;

private:
    void readSignal();

    QSocketNotifier* _notifier = nullptr;
};

} // namespace vorel::platform
