// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

class QTcpSocket;

namespace vorel::platform {

class TcpConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A client TCP connection driven by Qt's event loop. Bytes are handed over raw, as they arrive;
// framing belongs to the protocol on top. A connection ends with at most one of onClose (the
// peer closed it) or onError (refused, host not found, I/O failure); a close() by the owner
// raises neither. Notifications may close or destroy the connection from inside themselves.
class TcpConnection {
public:
    TcpConnection();
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts connecting; a connection already open or opening is dropped first, silently.
    void connect(const QString& host, std::uint16_t port);
    // Hands the bytes to the network at once. Throws TcpConnectionError when not connected.
    void write(const QByteArray& bytes);
    void close();
    bool connected() const;

    std::function<void()> onConnect;
    std::function<void()> onClose;
    std::function<void(const QByteArray&)> onData;
    std::function<void(const QString&)> onError;

    // Peers of other runtimes publish a socket policy that a client registers before it
    // connects. Here sockets need no such permission: the location is only recorded, so that
    // it can be shown and tested, and nothing is ever fetched from it.
    static void registerPolicyLocation(const QString& location);
    static QStringList policyLocations();

private:
    // A socket may be dropped from inside one of its own signals, so it is deleted later.
    struct DeleteLater {
        void operator()(QTcpSocket* socket) const;
    };

    void dropSocket();
    void handleConnected();
    void handleReadyRead();
    void handleDisconnected();
    void handleError();
    // Returns false when the notification closed, replaced or destroyed this connection's socket.
    template <class... Args>
    bool notify(std::function<void(Args...)> notification, const std::type_identity_t<Args>&... args);

    std::unique_ptr<QTcpSocket, DeleteLater> _socket;
    // Lives exactly as long as the current socket; the socket's signal handlers hold it weakly.
    std::shared_ptr<int> _socketToken;
    bool _ended = false;
};

} // namespace vorel::platform
