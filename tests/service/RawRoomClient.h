// SPDX-License-Identifier: MIT
#pragma once

#include "room/RoomLineReader.h"
#include "room/VorelData.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QStringList>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace vorel::test {

// A bare room client for tests: writes framed messages and keeps every verified line the
// service sends, in order.
class RawRoomClient {
public:
    // Any address of 127/8 is this host, so a test can be several clients' addresses at once.
    explicit RawRoomClient(quint16 port, const QHostAddress& from = QHostAddress::LocalHost,
                           const QHostAddress& to = QHostAddress::LocalHost);

    bool connected() const { return _socket->state() == QAbstractSocket::ConnectedState; }
    // Waits until the service has closed the connection.
    bool waitClosed();

    void send(const QString& code, std::optional<QJsonObject> request = QJsonObject(),
              std::optional<QString> data = std::nullopt);
    void writeRaw(const QByteArray& bytes);
    // Sends "join" and waits for the answer; true when it was roomAccept.
    bool join(const QString& roomId, const QString& roomKey);
    // join, then answers the user-info request with this name and system id.
    bool joinAs(const QString& roomId, const QString& roomKey, const QString& name, const QString& sid);

    // Waits until at least count messages of that code have arrived.
    bool waitFor(const QString& code, int count = 1);
    std::vector<VorelData> received(const QString& code) const;
    const std::vector<VorelData>& all() const { return _received; }
    // The room's drawing as this client was sent it: its strokes and removals in order, as text.
    QStringList roundLines() const;
    void clear() { _received.clear(); }

private:
    std::unique_ptr<QTcpSocket> _socket;
    RoomLineReader _reader;
    std::vector<VorelData> _received;
};

} // namespace vorel::test
