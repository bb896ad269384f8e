// SPDX-License-Identifier: MIT
#include "service/RoomServer.h"

#include "service/RoomConnection.h"
#include "service/RoomDirectory.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtDebug>

namespace vorel::service {

RoomServer::RoomServer(RoomDirectory& directory, const RoomLimits& limits)
    : _directory(directory), _limits(limits), _server(std::make_unique<QTcpServer>()) {
    QObject::connect(_server.get(), &QTcpServer::newConnection, _server.get(), [this] {
        while (QTcpSocket* socket = _server->nextPendingConnection())
            accept(socket);
    });
}

RoomServer::~RoomServer() {
    // The rooms outlive this server; its clients leave them quietly.
    for (auto& [id, client] : _clients) {
        client.connection->onWrite = nullptr;
        client.connection->onClose = nullptr;
        client.connection->dropped();
        QObject::disconnect(client.socket, nullptr, nullptr, nullptr);
        client.socket->abort();
    }
}

quint16 RoomServer::listen(const QHostAddress& address, quint16 port) {
    if (!_server->listen(address, port))
        throw ListenError("room server: cannot listen on " + address.toString().toStdString() + ":" +
                          std::to_string(port) + ": " + _server->errorString().toStdString());
    return _server->serverPort();
}

void RoomServer::accept(QTcpSocket* socket) {
    if (connectionCount() >= _limits.maxConnections) {
        qWarning("room server: refused a connection, %d are open", connectionCount());
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Beyond this the socket stops reading and TCP holds the sender back; a frame is at most 64 KiB.
    socket->setReadBufferSize(256 * 1024);
    const quint64 id = _nextId++;
    auto connection = std::make_shared<RoomConnection>(id, _limits);
    const QPointer<QTcpSocket> guarded(socket);
    const qint64 maxPending = _limits.maxPendingWriteBytes;
    connection->onWrite = [guarded, id, maxPending, this](const QByteArray& line) {
        if (!guarded)
            return;
        guarded->write(line);
        if (guarded->bytesToWrite() > maxPending) {
            if (const auto found = _clients.find(id); found != _clients.end())
                found->second.connection->close(RoomConnection::CloseMode::Abort,
                                                "does not read what it is sent");
        }
    };
    connection->onClose = [guarded](RoomConnection::CloseMode mode) {
        if (!guarded)
            return;
        // Closing from inside the connection's own call chain: the socket goes once it returns.
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded, mode] {
                if (!guarded)
                    return;
                if (mode == RoomConnection::CloseMode::Abort)
                    guarded->abort();
                else
                    guarded->disconnectFromHost();
            },
            Qt::QueuedConnection);
    };
    connection->onMessage = [this](RoomConnection& from, const VorelData& message) {
        _directory.dispatch(from, message);
    };
    _clients.emplace(id, Client{socket, connection});

    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] {
        const auto found = _clients.find(id);
        if (found == _clients.end())
            return;
        // Keeps the connection while it works, even if its socket goes meanwhile.
        const auto connection = found->second.connection;
        connection->receive(found->second.socket->readAll());
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id] { forget(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, id](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             forget(id);
                     });
    connection->start();
}

void RoomServer::forget(quint64 id) {
    const auto found = _clients.find(id);
    if (found == _clients.end())
        return;
    const Client client = found->second;
    _clients.erase(found);
    client.connection->dropped();
    client.socket->deleteLater();
}

} // namespace vorel::service
