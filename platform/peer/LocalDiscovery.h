// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/PeerSettings.h"
#include "platform/time/Scheduler.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QUdpSocket;

namespace vorel::platform {

// Serverless meeting on the local network: every member of a group announces itself once a
// second on the group's IP multicast address (link-local, one hop), and members exchange their
// WebRTC signals by unicast datagrams to the address an announcement came from. A signal is taken
// only from the address its sender announced itself on.
class LocalDiscovery {
public:
    LocalDiscovery(const PeerSettings& settings, QString nearID);
    ~LocalDiscovery();
    LocalDiscovery(const LocalDiscovery&) = delete;
    LocalDiscovery& operator=(const LocalDiscovery&) = delete;

    // "224.0.0.255:30000"; false when the address is not multicast or cannot be joined.
    bool announce(const QString& groupID, const QString& multicastAddress);
    void withdraw(const QString& groupID);
    void signal(const QString& peerID, const QJsonObject& data);

    std::function<void(const QString& groupID, const QString& peerID)> onMember;
    std::function<void(const QString& peerID, const QJsonObject& data)> onSignal;

private:
    struct Endpoint {
        QHostAddress address;
        quint16 port = 0;
        // The group it was met in, named in our signals so it can place them.
        QString group;
    };

    void announceAll();
    void readMulticast(QUdpSocket& socket);
    void readUnicast();
    bool allowed(const QHostAddress& address) const;
    void meet(const QString& groupID, const QString& peerID, const Endpoint& endpoint);

    const PeerSettings& _settings;
    QString _nearID;
    Scheduler& _scheduler;
    std::unique_ptr<QUdpSocket> _unicast;
    // "address:port" -> socket joined to it
    std::map<QString, std::unique_ptr<QUdpSocket>> _multicast;
    // group -> "address:port"
    QHash<QString, QString> _groups;
    QHash<QString, Endpoint> _endpoints;
    TimerId _timer = 0;
};

} // namespace vorel::platform
