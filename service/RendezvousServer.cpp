// SPDX-License-Identifier: MIT
#include "service/RendezvousServer.h"

#include "platform/codec/DigestText.h"
#include "service/RoomServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vorel::service {

namespace {

// Group names travel as SHA-256 digests of their descriptor.
bool isDigest(const QString& text) {
    // A SHA-256 digest is 32 bytes, so as hexadecimal text it has 64 characters.
    return platform::isDigestText(text, 64);
}

// The buffer may start uninitialized because the system generator overwrites all of it. The 32
// random bytes become 64 hexadecimal digits, which is the id other peers use as the "to" of a
// signal.
QString newPeerID() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

RendezvousServer::RendezvousServer(RendezvousOptions options)
    : _options(std::move(options)),
      _server(std::make_unique<QWebSocketServer>(QStringLiteral("vorel-rendezvous"),
                                                 QWebSocketServer::NonSecureMode)) {
    _server->setMaxPendingConnections(64);
    // The server object is also the context of the connection, so the lambda and its captured this
    // go when the server goes. The loop empties the queue, so one signal that stands for several
    // waiting sockets leaves none behind.
    QObject::connect(_server.get(), &QWebSocketServer::newConnection, _server.get(), [this] {
        while (QWebSocket* socket = _server->nextPendingConnection())
            accept(socket);
    });
}

RendezvousServer::~RendezvousServer() {
    // Each socket is disconnected before the abort, because abort can emit disconnected, and the
    // slot for that calls forget, which would erase from _peers in the middle of this loop. The
    // sockets are children of the server, so they are deleted here, before _server is destroyed.
    for (auto& [connection, peer] : _peers) {
        QObject::disconnect(peer.socket, nullptr, nullptr, nullptr);
        peer.socket->abort();
        delete peer.socket;
    }
}

quint16 RendezvousServer::listen(const QHostAddress& address, quint16 port) {
    if (!_server->listen(address, port))
        throw ListenError("the rendezvous cannot listen: " + _server->errorString().toStdString());
    return _server->serverPort();
}

void RendezvousServer::accept(QWebSocket* socket) {
    // A refused socket never enters _peers and gets no connection number. With the default of
    // 1024, the 1025th socket is told "full" and closed.
    if (static_cast<int>(_peers.size()) >= _options.maxPeers) {
        socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("full"));
        socket->deleteLater();
        return;
    }
    // Connection numbers count up and are not reused, so a late event of one socket cannot be
    // taken for another's. Zero is never given out: it is what a failed lookup in
    // _connectionByPeer yields.
    const quint64 connection = _nextConnection++;
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(_options.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(_options.maxMessageBytes));
    _peers[connection].socket = socket;
    // The slots capture the connection number and not a Peer reference, so each call looks the
    // peer up again and does nothing once it is forgotten.
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, connection](const QString& text) { receive(connection, text); });
    // The protocol is text only: one binary message ends the connection.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, connection] { forget(connection); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, connection] { forget(connection); });
}

void RendezvousServer::receive(quint64 connection, const QString& text) {
    auto found = _peers.find(connection);
    if (found == _peers.end())
        return;
    // Nodes of a std::map do not move, so this reference stays good while other peers come and go;
    // it ends when forget erases this peer.
    Peer& peer = found->second;
    // Text that is not a JSON object gives an empty object and so an empty kind. Before the hello
    // that drops the connection; after it, the message is ignored.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString kind = message.value(QStringLiteral("type")).toString();
    // An empty peerID marks a peer that has not been let in. Its first message must be a hello; a
    // second hello later matches no branch below and changes nothing.
    if (peer.peerID.isEmpty()) {
        if (kind == QLatin1String("hello"))
            handleHello(connection, peer, message);
        else
            forget(connection);
        return;
    }
    if (kind == QLatin1String("join"))
        handleJoin(peer, message);
    else if (kind == QLatin1String("leave"))
        handleLeave(peer, message.value(QStringLiteral("group")).toString());
    else if (kind == QLatin1String("signal"))
        handleSignal(peer, message);
}

void RendezvousServer::handleHello(quint64 connection, Peer& peer, const QJsonObject& message) {
    if (message.value(QStringLiteral("key")).toString() != _options.developerKey) {
        qInfo("rendezvous: refused a peer with a wrong developer key");
        sendTo(peer, {{QStringLiteral("type"), QStringLiteral("rejected")},
                      {QStringLiteral("reason"), QStringLiteral("developer key")}});
        // The peer's entry stays in _peers until the disconnected signal brings it to forget.
        peer.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("developer key"));
        return;
    }
    peer.peerID = newPeerID();
    _connectionByPeer.insert(peer.peerID, connection);
    sendTo(peer,
           {{QStringLiteral("type"), QStringLiteral("welcome")}, {QStringLiteral("peerID"), peer.peerID}});
}

void RendezvousServer::handleJoin(Peer& peer, const QJsonObject& message) {
    const QString group = message.value(QStringLiteral("group")).toString();
    if (!isDigest(group) || peer.groups.contains(group))
        return;
    // The subscript creates an entry for a group nobody is in yet, which is why the refusal below
    // removes it again when it is empty.
    QSet<quint64>& members = _members[group];
    if (static_cast<int>(peer.groups.size()) >= _options.maxGroupsPerPeer ||
        static_cast<int>(members.size()) >= _options.maxMembersPerGroup) {
        if (members.isEmpty())
            _members.remove(group);
        sendTo(peer,
               {{QStringLiteral("type"), QStringLiteral("joinRejected")}, {QStringLiteral("group"), group}});
        return;
    }
    QJsonArray known;
    const QJsonObject joined{{QStringLiteral("type"), QStringLiteral("memberJoined")},
                             {QStringLiteral("group"), group},
                             {QStringLiteral("peerID"), peer.peerID}};
    // The newcomer is inserted after this loop, so it is neither in its own member list nor told
    // of its own arrival. The lookup with at() relies on forget taking a peer out of its groups
    // before erasing it.
    for (quint64 member : members) {
        const Peer& other = _peers.at(member);
        known.append(other.peerID);
        sendTo(other, joined);
    }
    members.insert(_connectionByPeer.value(peer.peerID));
    peer.groups.insert(group);
    sendTo(peer, {{QStringLiteral("type"), QStringLiteral("joined")},
                  {QStringLiteral("group"), group},
                  {QStringLiteral("members"), known}});
}

void RendezvousServer::handleLeave(Peer& peer, const QString& group) {
    if (!peer.groups.remove(group))
        return;
    auto members = _members.find(group);
    if (members == _members.end())
        return;
    // The peer is taken out before the others are told, so it gets no memberLeft about itself. An
    // emptied group is erased below, so _members holds only groups with members.
    members->remove(_connectionByPeer.value(peer.peerID));
    const QJsonObject left{{QStringLiteral("type"), QStringLiteral("memberLeft")},
                           {QStringLiteral("group"), group},
                           {QStringLiteral("peerID"), peer.peerID}};
    for (quint64 member : *members)
        sendTo(_peers.at(member), left);
    if (members->isEmpty())
        _members.erase(members);
}

bool RendezvousServer::shareGroup(const Peer& a, const Peer& b) const {
    for (const QString& group : a.groups)
        if (b.groups.contains(group))
            return true;
    return false;
}

void RendezvousServer::handleSignal(const Peer& peer, const QJsonObject& message) {
    const auto target = _connectionByPeer.constFind(message.value(QStringLiteral("to")).toString());
    if (target == _connectionByPeer.constEnd())
        return;
    const Peer& other = _peers.at(*target);
    // A signal that cannot be passed on is dropped without an answer to the sender.
    if (!shareGroup(peer, other) || !message.value(QStringLiteral("data")).isObject())
        return;
    // The "from" is the id the service gave the sender; whatever the message claims about its
    // origin is not read.
    sendTo(other, {{QStringLiteral("type"), QStringLiteral("signal")},
                   {QStringLiteral("from"), peer.peerID},
                   {QStringLiteral("data"), message.value(QStringLiteral("data"))}});
}

void RendezvousServer::forget(quint64 connection) {
    auto found = _peers.find(connection);
    if (found == _peers.end())
        return;
    Peer& peer = found->second;
    // The loop runs over a copy because handleLeave removes each group from peer.groups. It has to
    // come before the removal from _connectionByPeer, through which handleLeave finds the
    // connection number.
    for (const QString& group : QSet<QString>(peer.groups))
        handleLeave(peer, group);
    _connectionByPeer.remove(peer.peerID);
    QWebSocket* socket = peer.socket;
    _peers.erase(found);
    // Disconnecting first keeps the abort from calling forget again. The deletion is deferred
    // because this may run inside a slot of the same socket.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void RendezvousServer::sendTo(const Peer& peer, const QJsonObject& message) const {
    peer.socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

} // namespace vorel::service
