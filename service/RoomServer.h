// SPDX-License-Identifier: MIT
#pragma once

#include "service/RoomLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QList>

#include <map>
#include <memory>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

namespace vorel::service {

class RoomConnection;
class RoomDirectory;

class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The TCP side of the rooms: one RoomConnection per accepted socket, fed with what the socket
// reads and writing what the rooms send. Sockets go without delay (every stroke is written as
// soon as it is relayed), and a client that lets more than the allowed bytes pile up unread is
// dropped, so a stalled reader never makes the service hold its whole room in memory. Connections
// are bounded in all and per address, and members whose host vanished are found by keep-alive.
class RoomServer {
public:
    // Connections from a trusted proxy start with a header naming the client's address, and
    // count as that address; a connection from one without that header is closed.
    RoomServer(RoomDirectory& directory, const RoomLimits& limits, QList<QHostAddress> trustedProxies = {});
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Port 0 picks a free port; returns the port listened on. Throws ListenError.
    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return static_cast<int>(_clients.size()); }

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        std::shared_ptr<RoomConnection> connection;
        QHostAddress address;
    };

    // Why a connection from that address is refused; null when it is welcome.
    const char* refusal(const QHostAddress& address) const;
    void accept(QTcpSocket* socket);
    void awaitProxyHeader(QTcpSocket* socket, const QHostAddress& proxy);
    // Bytes the client sent with its proxy's header go to its connection.
    void admit(QTcpSocket* socket, const QHostAddress& address, const QByteArray& received);
    void forget(quint64 id);

    RoomDirectory& _directory;
    RoomLimits _limits;
    QList<QHostAddress> _trustedProxies;
    std::unique_ptr<QTcpServer> _server;
    std::map<quint64, Client> _clients;
    QHash<QHostAddress, int> _connectionsPerAddress;
    quint64 _nextId = 1;
};

} // namespace vorel::service
