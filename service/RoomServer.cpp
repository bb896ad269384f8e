// SPDX-License-Identifier: MIT
#include "service/RoomServer.h"

#include "platform/time/Scheduler.h"
#include "service/ProxyHeader.h"
#include "service/RoomConnection.h"
#include "service/RoomDirectory.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtDebug>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vorel::service {

namespace {

// An IPv4 client of a dual-stack socket counts as its IPv4 address.
QHostAddress canonical(const QHostAddress& address) {
    bool isV4 = false;
    // The flag is also set for an IPv4 address mapped into IPv6. Without this, one host could
    // appear under two forms, and the proxy list and the per-address count would miss a match.
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// A failure is only logged; the connection goes on with the system's setting for that option.
void setOption(qintptr descriptor, int level, int option, int value) {
    if (::setsockopt(static_cast<int>(descriptor), level, option, &value, sizeof value) != 0)
        qWarning("room server: socket option %d not set", option);
}

// The system's defaults find a dead peer after two hours of silence and a quarter of an hour of
// unacknowledged writes; a room wants to know within minutes.
void detectDeadPeers(const QTcpSocket& socket, const RoomLimits& limits) {
    const qintptr descriptor = socket.socketDescriptor();
    // The three TCP_KEEP options have no effect unless keep-alive is switched on here. With the
    // default limits a silent peer is given up after 60 + 6 * 10 = 120 seconds.
    setOption(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, limits.keepAliveIdleSeconds);
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, limits.keepAliveIntervalSeconds);
    setOption(descriptor, IPPROTO_TCP, TCP_KEEPCNT, limits.keepAliveProbes);
    // This option is in milliseconds, unlike the keep-alive times above, which are in seconds.
    setOption(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, limits.deadPeerTimeoutSeconds * 1000);
}

} // namespace

RoomServer::RoomServer(RoomDirectory& directory, const RoomLimits& limits, QList<QHostAddress> trustedProxies)
    : _directory(directory), _limits(limits), _trustedProxies(std::move(trustedProxies)),
      _server(std::make_unique<QTcpServer>()) {
    QObject::connect(_server.get(), &QTcpServer::newConnection, _server.get(), [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = _server->nextPendingConnection())
            accept(socket);
    });
}

RoomServer::~RoomServer() {
    // The rooms outlive this server; its clients leave them quietly.
    for (auto& [id, client] : _clients) {
        // The hooks are cleared first so that nothing the room does while the member leaves
        // reaches the socket.
        client.connection->onWrite = nullptr;
        client.connection->onClose = nullptr;
        client.connection->dropped();
        // abort() emits disconnected at once, which would run forget() and erase from _clients in
        // the middle of this loop.
        QObject::disconnect(client.socket, nullptr, nullptr, nullptr);
        client.socket->abort();
    }
}

// Port 0 lets the system choose a free port, so callers should use the returned number.
quint16 RoomServer::listen(const QHostAddress& address, quint16 port) {
    if (!_server->listen(address, port))
        throw ListenError("room server: cannot listen on " + address.toString().toStdString() + ":" +
                          std::to_string(port) + ": " + _server->errorString().toStdString());
    return _server->serverPort();
}

// Returns the reason to refuse, or nullptr to admit. With a bound of 32, an address that holds 32
// connections is refused its next one. value() gives 0 for an unknown address without adding an
// entry.
const char* RoomServer::refusal(const QHostAddress& address) const {
    if (connectionCount() >= _limits.maxConnections)
        return "the server is full";
    if (_connectionsPerAddress.value(address) >= _limits.maxConnectionsPerAddress)
        return "its address is at its bound";
    return nullptr;
}

void RoomServer::accept(QTcpSocket* socket) {
    // Beyond this the socket stops reading and TCP holds the sender back; a frame is at most 64 KiB.
    socket->setReadBufferSize(256 * 1024);
    const QHostAddress peer = canonical(socket->peerAddress());
    // The peer address of a proxied connection is the proxy's, so the limits are not applied until
    // the header has named the client.
    if (_trustedProxies.contains(peer))
        awaitProxyHeader(socket, peer);
    else
        admit(socket, peer, {});
}

// Holds the socket until its header is complete, then passes it to admit() or drops it. Until then
// the socket is not in _clients; the timer and the two handlers below are all that look after it.
void RoomServer::awaitProxyHeader(QTcpSocket* socket, const QHostAddress& proxy) {
    struct Waiting {
        QByteArray received;
        platform::TimerId timeout = 0;
    };
    // Shared by the handlers below, because the header may arrive in pieces and any of them may
    // have to cancel the timer.
    const auto waiting = std::make_shared<Waiting>();
    const QPointer<QTcpSocket> guarded(socket);
    const auto drop = [guarded, proxy](const char* reason) {
        qWarning("room server: closed a connection from the proxy %s: %s", qUtf8Printable(proxy.toString()),
                 reason);
        guarded->abort();
        guarded->deleteLater();
    };
    waiting->timeout =
        platform::Scheduler::current().setTimeout(_limits.proxyHeaderTimeoutMs, [guarded, drop] {
            // The timer does not belong to the socket, so the socket may be gone when it fires.
            if (guarded)
                drop("no client address in time");
        });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, guarded, proxy, waiting, drop] {
        // Parsing starts from the first byte each time, so an incomplete header just waits for
        // more.
        waiting->received += guarded->readAll();
        const ProxyHeader header = ProxyHeader::parse(waiting->received);
        if (header.status == ProxyHeader::Status::Incomplete)
            return;
        platform::Scheduler::current().cancel(waiting->timeout);
        // Removes the waiting handlers before admit() connects its own; otherwise later client
        // data would be read here as part of a header. It also removes the deleteLater() on
        // disconnect, which drop() therefore does itself.
        QObject::disconnect(guarded, nullptr, nullptr, nullptr);
        if (header.status == ProxyHeader::Status::Invalid) {
            drop("no valid client address");
            return;
        }
        // The proxy's own connections (health checks) name no client and count as the proxy.
        admit(guarded, header.source.isNull() ? proxy : canonical(header.source),
              waiting->received.sliced(header.length));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [guarded, waiting] {
        platform::Scheduler::current().cancel(waiting->timeout);
        guarded->deleteLater();
    });
}

void RoomServer::admit(QTcpSocket* socket, const QHostAddress& address, const QByteArray& received) {
    // Checked before anything is registered, so a refused socket leaves no count to undo.
    if (const char* reason = refusal(address)) {
        qWarning("room server: refused a connection from %s: %s", qUtf8Printable(address.toString()), reason);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    detectDeadPeers(*socket, _limits);
    // The socket handlers hold this id and look the client up, so a signal that comes after
    // forget() finds nothing and does no harm.
    const quint64 id = _nextId++;
    auto connection = std::make_shared<RoomConnection>(id, _limits);
    const QPointer<QTcpSocket> guarded(socket);
    const qint64 maxPending = _limits.maxPendingWriteBytes;
    connection->address = address;
    // Returns how many bytes still wait in the socket, so the connection can pace what it sends; 0
    // when the socket is gone.
    connection->onWrite = [guarded, id, maxPending, this](const QByteArray& line) -> qint64 {
        if (!guarded)
            return 0;
        guarded->write(line);
        const qint64 unsent = guarded->bytesToWrite();
        if (unsent > maxPending) {
            if (const auto found = _clients.find(id); found != _clients.end())
                found->second.connection->close(RoomConnection::CloseMode::Abort,
                                                "does not read what it is sent");
        }
        return unsent;
    };
    connection->onClose = [guarded](RoomConnection::CloseMode mode) {
        if (!guarded)
            return;
        // Closing from inside the connection's own call chain: the socket goes once it returns.
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded, mode] {
                // Checked again because the socket may have been deleted between queuing this call
                // and running it.
                if (!guarded)
                    return;
                // abort() throws away unsent bytes, while disconnectFromHost() writes them out
                // first, as the rejection of a join needs.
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
    // Registered before start() and the first receive(), since the write hook above finds the
    // connection through this map.
    _clients.emplace(id, Client{socket, connection, address});
    ++_connectionsPerAddress[address];

    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] {
        const auto found = _clients.find(id);
        if (found == _clients.end())
            return;
        // Keeps the connection while it works, even if its socket goes meanwhile.
        const auto connection = found->second.connection;
        connection->receive(found->second.socket->readAll());
    });
    // A late joiner's replay is written as the client reads it.
    const qint64 drainedBelow = _limits.replayWindowBytes / 2;
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, id, drainedBelow] {
        const auto found = _clients.find(id);
        if (found != _clients.end() && found->second.socket->bytesToWrite() < drainedBelow) {
            // This copy keeps the connection alive if drained() leads to its removal from
            // _clients.
            const auto connection = found->second.connection;
            connection->drained();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id] { forget(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this, id](QAbstractSocket::SocketError error) {
                         // A close by the remote host is followed by disconnected, which does the
                         // forgetting; other errors are handled here, since a signal may not
                         // follow.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             forget(id);
                     });
    connection->start();
    // These bytes came in behind the proxy header and were already read from the socket, so no
    // readyRead will bring them again. They must go in before any later data.
    if (!received.isEmpty())
        connection->receive(received);
}

// May be called twice for one client, by an error and by the disconnect after it; the second call
// finds no entry, so the address count drops only once.
void RoomServer::forget(quint64 id) {
    const auto found = _clients.find(id);
    if (found == _clients.end())
        return;
    // A copy, because erasing destroys the map's own entry while the connection and socket are
    // still needed below.
    const Client client = found->second;
    // Erased before dropped() runs, so whatever the room does in response no longer finds this
    // client.
    _clients.erase(found);
    // Entries at zero are removed so that the table does not grow with every address ever seen.
    if (--_connectionsPerAddress[client.address] <= 0)
        _connectionsPerAddress.remove(client.address);
    client.connection->dropped();
    // This runs inside one of the socket's own signals, so deleting it directly would pull it from
    // under its caller.
    client.socket->deleteLater();
}

} // namespace vorel::service
