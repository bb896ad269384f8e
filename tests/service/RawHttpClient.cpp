// SPDX-License-Identifier: MIT
#include "tests/service/RawHttpClient.h"

#include "tests/support/TestSupport.h"

namespace vorel::test {

// Connects from a chosen local address and gathers what arrives through readyRead while the
// waiting methods run the event loop.
RawHttpClient::RawHttpClient(quint16 port, const QHostAddress& from) {
    QObject::connect(&_socket, &QTcpSocket::readyRead, &_socket, [this] {
        if (_reading)
            _received += _socket.readAll();
    });
    _socket.bind(from);
    _socket.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([this] { return _socket.state() != QAbstractSocket::ConnectingState; });
}

void RawHttpClient::write(const QByteArray& bytes) {
    _socket.write(bytes);
    _socket.flush();
}

int RawHttpClient::status(int timeoutMs) {
    waitUntil([this] { return _received.contains("\r\n"); }, timeoutMs);
    // The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 404" gives 404.
    return _received.startsWith("HTTP/1.1 ") ? _received.mid(9, 3).toInt() : 0;
}

bool RawHttpClient::waitClosed(int timeoutMs) {
    return waitUntil([this] { return _socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void RawHttpClient::stopReading() {
    _reading = false;
    // Without this limit Qt would go on buffering the answer itself.
    _socket.setReadBufferSize(1);
}

void RawHttpClient::resumeReading() {
    _reading = true;
    _socket.setReadBufferSize(0);
    // Takes what was buffered during the pause, which may bring no further readyRead.
    _received += _socket.readAll();
}

} // namespace vorel::test
