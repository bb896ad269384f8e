// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace vorel::service {

struct RendezvousOptions {
    // The developer key a peer must present; every other key is refused.
    QString developerKey = QStringLiteral("vorel-development");
    int maxPeers = 1024;
    int maxGroupsPerPeer = 16;
    int maxMembersPerGroup = 64;
    // A text message above this size closes the peer's connection.
    qint64 maxMessageBytes = 64 * 1024;
};

// Where peers meet: a WebSocket service that gives each connected peer an identity, tells the
// members of a group about each other and relays their WebRTC offers, answers and candidates.
// It must not be a way around the group: a peer learns members only of groups it joined (it names
// a group by the digest of its descriptor, which only those who know the group can make), and
// signals pass only between two peers that share a group. Messages are JSON objects with a
// "type":
//   peer -> service: hello {key}, join {group}, leave {group}, signal {to, data}
//   service -> peer: welcome {peerID}, rejected {reason}, joined {group, members},
//                    joinRejected {group}, memberJoined {group, peerID},
//                    memberLeft {group, peerID}, signal {from, data}
class RendezvousServer {
public:
    explicit RendezvousServer(RendezvousOptions options);
    ~RendezvousServer();
    RendezvousServer(const RendezvousServer&) = delete;
    RendezvousServer& operator=(const RendezvousServer&) = delete;

    // Port 0 picks a free port; returns the port listened on. Throws ListenError.
    quint16 listen(const QHostAddress& address, quint16 port);
    int peerCount() const { return static_cast<int>(_peers.size()); }

private:
    struct Peer {
        QWebSocket* socket = nullptr;
        QString peerID;
        QSet<QString> groups;
    };

    void accept(QWebSocket* socket);
    void receive(quint64 connection, const QString& text);
    void handleHello(quint64 connection, Peer& peer, const QJsonObject& message);
    void handleJoin(Peer& peer, const QJsonObject& message);
    void handleLeave(Peer& peer, const QString& group);
    void handleSignal(const Peer& peer, const QJsonObject& message);
    void forget(quint64 connection);
    void sendTo(const Peer& peer, const QJsonObject& message) const;
    bool shareGroup(const Peer& a, const Peer& b) const;

    RendezvousOptions _options;
    std::unique_ptr<QWebSocketServer> _server;
    std::map<quint64, Peer> _peers;
    QHash<QString, quint64> _connectionByPeer;
    // group digest -> connections of its members
    QHash<QString, QSet<quint64>> _members;
    quint64 _nextConnection = 1;
};

} // namespace vorel::service
