// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QTcpSocket>

namespace vorel::test {

// A client that writes whatever bytes a test gives it and keeps all it is sent.
class RawHttpClient {
public:
    // Any address of 127/8 is this host, so a test can be several clients' addresses at once.
    explicit RawHttpClient(quint16 port, const QHostAddress& from = QHostAddress::LocalHost);

    bool connected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray& bytes);
    // Until its status line has come; 0 when it did not.
    int status(int timeoutMs = 5000);
    bool waitClosed(int timeoutMs = 5000);
    // A reader that takes nothing lets the answer pile up in the service, not here.
    void stopReading();
    void resumeReading();
    const QByteArray& received() const { return _received; }

private:
    QTcpSocket _socket;
    QByteArray _received;
    bool _reading = true;
};

} // namespace vorel::test
