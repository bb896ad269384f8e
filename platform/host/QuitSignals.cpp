// SPDX-License-Identifier: MIT
#include "platform/host/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace vorel::platform {

namespace {

constexpr std::array<int, 3> QUIT_SIGNALS{SIGTERM, SIGINT, SIGHUP};
// [0] is written by the handler, [1] read on the UI thread.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: the signal may arrive in the middle of anything.
void onSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals() {
    if (signalPipe[0] >= 0)
        throw std::logic_error("QuitSignals is installed already");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        throw std::runtime_error("no socket pair for the quit signals");
    _notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { readSignal(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler steps aside after one request, so the next ends the process by the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : QUIT_SIGNALS)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (const int number : QUIT_SIGNALS)
        std::signal(number, SIG_DFL);
    delete _notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitSignals::readSignal() {
    unsigned char byte = 0;
    if (::read(signalPipe[1], &byte, 1) == 1 && onQuitRequested)
        onQuitRequested(byte);
}

} // namespace vorel::platform
