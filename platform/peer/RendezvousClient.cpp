// SPDX-License-Identifier: MIT
#include "platform/peer/RendezvousClient.h"

#include "platform/codec/DigestText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>

namespace vorel::platform {

namespace {

// Peer identities and group names travel as SHA-256 digests.
bool isIdentity(const QString& text) {
    // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
    return isDigestText(text, 64);
}

} // namespace

RendezvousClient::RendezvousClient() = default;

RendezvousClient::~RendezvousClient() {
    close();
}

void RendezvousClient::open(const QString& address, const QString& developerKey) {
    // Drops an earlier connection without any callback, so the new one starts unwelcomed.
    close();
    _developerKey = developerKey;
    _socket = std::make_unique<QWebSocket>();
    _socket->setMaxAllowedIncomingMessageSize(256 * 1024);
    QWebSocket* socket = _socket.get();
    // The socket is also the context object, so these handlers end with it. The hello waits for
    // this signal because nothing can be sent before the connection stands.
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        send({{QStringLiteral("type"), QStringLiteral("hello")}, {QStringLiteral("key"), _developerKey}});
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this](const QString& text) { receive(text); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] {
        // The flag is copied before it is cleared, since it decides between onClosed and onFailed.
        // The socket is given up before the callback runs, so the callback may call open() again.
        // It is deleted later because this code runs inside the socket's own signal.
        const bool welcomed = _welcomed;
        _welcomed = false;
        _socket.release()->deleteLater();
        if (welcomed) {
            if (onClosed)
                onClosed();
        } else if (onFailed) {
            onFailed();
        }
    });
    socket->open(QUrl(address));
}

void RendezvousClient::close() {
    if (!_socket)
        return;
    // Must come before abort(), which can emit disconnected: the handler above would then release
    // the socket and report a failure or loss for a deliberate close.
    QObject::disconnect(_socket.get(), nullptr, nullptr, nullptr);
    _socket->abort();
    // Deletion is deferred because receive() can call close() while the socket is still emitting
    // textMessageReceived.
    _socket.release()->deleteLater();
    _welcomed = false;
}

void RendezvousClient::join(const QString& group) {
    send({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("group"), group}});
}

void RendezvousClient::leave(const QString& group) {
    send({{QStringLiteral("type"), QStringLiteral("leave")}, {QStringLiteral("group"), group}});
}

void RendezvousClient::signal(const QString& peerID, const QJsonObject& data) {
    send({{QStringLiteral("type"), QStringLiteral("signal")},
          {QStringLiteral("to"), peerID},
          {QStringLiteral("data"), data}});
}

void RendezvousClient::send(const QJsonObject& message) {
    // Without a socket the message is dropped silently; nothing is queued for a later connection.
    if (_socket)
        _socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RendezvousClient::receive(const QString& text) {
    // Text that is not a JSON object yields an empty object here, whose type matches none of the
    // branches.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const QString group = message.value(QStringLiteral("group")).toString();
    const QString peerID = message.value(QStringLiteral("peerID")).toString();
    if (type == QLatin1String("welcome") && !_welcomed && isIdentity(peerID)) {
        // Set before the callback, so that a close() made inside onWelcome leaves it false.
        _welcomed = true;
        if (onWelcome)
            onWelcome(peerID);
    } else if (type == QLatin1String("rejected") && !_welcomed) {
        // Closing first means that no onFailed follows the rejection, and onRejected may open a
        // new connection.
        close();
        if (onRejected)
            onRejected();
    } else if (!_welcomed || !isIdentity(group)) {
        // A signal names no group, so it is picked out here, among the messages without a valid
        // one; the others are dropped, as is everything else before the welcome.
        if (type == QLatin1String("signal") && _welcomed) {
            const QString from = message.value(QStringLiteral("from")).toString();
            if (isIdentity(from) && message.value(QStringLiteral("data")).isObject() && onSignal)
                onSignal(from, message.value(QStringLiteral("data")).toObject());
        }
    } else if (type == QLatin1String("joined")) {
        QStringList members;
        // An invalid member is skipped while the others are kept; a missing list gives an empty
        // one, and onJoined is still called.
        for (const QJsonValue& member : message.value(QStringLiteral("members")).toArray())
            if (isIdentity(member.toString()))
                members.append(member.toString());
        if (onJoined)
            onJoined(group, members);
    } else if (type == QLatin1String("joinRejected")) {
        if (onJoinRejected)
            onJoinRejected(group);
    } else if (type == QLatin1String("memberJoined") && isIdentity(peerID)) {
        if (onMemberJoined)
            onMemberJoined(group, peerID);
    } else if (type == QLatin1String("memberLeft") && isIdentity(peerID)) {
        if (onMemberLeft)
            onMemberLeft(group, peerID);
    }
}

} // namespace vorel::platform
