// SPDX-License-Identifier: MIT
#include "tests/room/session/RoomServerStub.h"

#include <stdexcept>

namespace vorel::test {

// Accepts clients on a loopback port picked by the system and cuts their byte stream into messages
// for received(). Qt signals drive all of this, so nothing is accepted or decoded until the test
// lets the event loop run.
RoomServerStub::RoomServerStub() : _server(std::make_unique<QTcpServer>()) {
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    QObject::connect(_server.get(), &QTcpServer::newConnection, _server.get(), [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            _client = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { readFrames(); });
            // Once the socket is deleted, the QPointer in _client turns null by itself, and
            // sendRaw() throws from then on.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

RoomServerStub::~RoomServerStub() {
    dropClient();
}

std::vector<VorelData> RoomServerStub::received(const QString& code) const {
    std::vector<VorelData> found;
    for (const VorelData& message : _received)
        if (message.code == code)
            found.push_back(message);
    return found;
}

QByteArray RoomServerStub::line(VorelData message) {
    message.updateSign();
    return message.toJsonText() + "\r\n";
}

void RoomServerStub::send(VorelData message) {
    sendRaw(line(std::move(message)));
}

void RoomServerStub::sendRaw(const QByteArray& bytes) {
    if (!_client)
        throw std::logic_error("no client to write to");
    _client->write(bytes);
    _client->flush();
}

void RoomServerStub::dropClient() {
    if (_client)
        _client->abort();
}

void RoomServerStub::readFrames() {
    _buffer += _client->readAll();
    while (_buffer.size() >= 2) {
        // High byte first: 0x01 0x02 gives 258. Without the unsigned casts, bytes from 0x80 up
        // could turn negative.
        const int length = (quint8(_buffer[0]) << 8) | quint8(_buffer[1]);
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (_buffer.size() < 2 + length)
            return;
        _received.push_back(VorelData::fromJsonText(QByteArrayView(_buffer).sliced(2, length)));
        _buffer.remove(0, 2 + length);
    }
}

} // namespace vorel::test
