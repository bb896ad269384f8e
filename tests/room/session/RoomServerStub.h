// SPDX-License-Identifier: MIT
#pragma once

#include "room/VorelData.h"

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace vorel::test {

// A room server on 127.0.0.1 that a test scripts by hand: it takes one client, decodes the
// length-prefixed messages the client sends, and writes whatever lines or raw bytes the test
// gives it, so it can also misbehave.
class RoomServerStub {
public:
    RoomServerStub();
    ~RoomServerStub();

    quint16 port() const { return _server->serverPort(); }
    bool hasClient() const { return !_client.isNull(); }
    // Every message received so far, in order.
    const std::vector<VorelData>& received() const { return _received; }
    // The received messages of one code.
    std::vector<VorelData> received(const QString& code) const;

    // Signs the message and writes it as one CR LF line.
    void send(VorelData message);
    void sendRaw(const QByteArray& bytes);
    void dropClient();

    // A signed line, as the server writes it.
    static QByteArray line(VorelData message);

private:
    void readFrames();

    std::unique_ptr<QTcpServer> _server;
    QPointer<QTcpSocket> _client;
    QByteArray _buffer;
    std::vector<VorelData> _received;
};

} // namespace vorel::test
