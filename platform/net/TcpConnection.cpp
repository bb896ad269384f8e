// SPDX-License-Identifier: MIT
#include "platform/net/TcpConnection.h"

#include "platform/net/SafeNotify.h"

#include <QTcpSocket>

namespace vorel::platform {

namespace {
// Runs a client TCP socket and turns its Qt signals into the owner's notifications. connect()
// replaces the socket and its token together; a signal of the socket first checks that token, then
// reaches a handler, which calls the owner through notify(). dropSocket() lets the token go before
// the socket, so the handlers stay silent while the old socket closes. _ended, cleared by
// connect(), keeps a connection to one onClose or onError.
QStringList& registeredPolicyLocations() {
    static QStringList locations;
    return locations;
}
} // namespace

// Cuts the signal connections first, so that closing raises nothing in the owner, then aborts a
// socket that is not connected and closes a connected one gracefully.
void TcpConnection::DeleteLater::operator()(QTcpSocket* socket) const {
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Bytes still in the socket's buffer go out before the close; the socket goes once they
    // have (deleteLater may safely be called more than once).
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // The owner has let go of the socket by now, so a failure while sending the last bytes must
    // delete it too.
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

TcpConnection::TcpConnection() = default;

TcpConnection::~TcpConnection() {
    dropSocket();
}

void TcpConnection::registerPolicyLocation(const QString& location) {
    if (!registeredPolicyLocations().contains(location))
        registeredPolicyLocations().append(location);
}

QStringList TcpConnection::policyLocations() {
    return registeredPolicyLocations();
}

void TcpConnection::connect(const QString& host, std::uint16_t port) {
    dropSocket();
    _ended = false;
    _socket.reset(new QTcpSocket);
    // Must exist before the handlers are built below, since each takes a weak reference to it.
    _socketToken = std::make_shared<int>(0);
    QTcpSocket* socket = _socket.get();
    auto guarded = [this, token = std::weak_ptr<int>(_socketToken)](void (TcpConnection::*handler)()) {
        return [this, token, handler] {
            if (!token.expired())
                (this->*handler)();
        };
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, guarded(&TcpConnection::handleConnected));
    QObject::connect(socket, &QTcpSocket::readyRead, socket, guarded(&TcpConnection::handleReadyRead));
    QObject::connect(socket, &QTcpSocket::disconnected, socket, guarded(&TcpConnection::handleDisconnected));
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, guarded(&TcpConnection::handleError));
    socket->connectToHost(host, port);
}

void TcpConnection::write(const QByteArray& bytes) {
    if (!connected())
        throw TcpConnectionError("not connected");
    if (_socket->write(bytes) != bytes.size())
        throw TcpConnectionError(_socket->errorString().toStdString());
    _socket->flush();
}

void TcpConnection::close() {
    dropSocket();
}

bool TcpConnection::connected() const {
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void TcpConnection::dropSocket() {
    _socketToken.reset();
    _socket.reset();
}

template <class... Args>
bool TcpConnection::notify(std::function<void(Args...)> notification,
                           const std::type_identity_t<Args>&... args) {
    // Taken before the call: the notification may destroy this object, so afterwards only this
    // local copy may be read, not a member.
    const std::weak_ptr<int> token = _socketToken;
    notifySafely("TcpConnection", std::move(notification), args...);
    return !token.expired();
}

void TcpConnection::handleConnected() {
    // The room protocol sends small messages that must not wait for more to come.
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    notify(onConnect);
}

void TcpConnection::handleReadyRead() {
    const QByteArray bytes = _socket->readAll();
    if (!bytes.isEmpty())
        notify(onData, bytes);
}

void TcpConnection::handleDisconnected() {
    // Bytes that came with the close are delivered before it.
    const QByteArray rest = _socket->readAll();
    if (!rest.isEmpty() && !notify(onData, rest))
        return;
    if (_ended)
        return;
    // Set before the call, since onClose may call connect(), which clears the flag for the new
    // socket; setting it afterwards would silence the end of that new connection.
    _ended = true;
    notify(onClose);
}

void TcpConnection::handleError() {
    // A peer's orderly close is reported as an error too; disconnected() follows and reports it.
    if (_socket->error() == QAbstractSocket::RemoteHostClosedError || _ended)
        return;
    _ended = true;
    const QString text = _socket->errorString();
    notify(onError, text);
}

} // namespace vorel::platform
