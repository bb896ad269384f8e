// SPDX-License-Identifier: MIT
#include "platform/peer/LocalDiscovery.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace vorel::platform {

namespace {

// Finds the other members of a group on the local network and carries signals between them.
// announce() joins a multicast address and records the group; a timer then repeats the
// announcements, which name the port of the unicast socket. Announcements read from others pass
// through meet(), which stores the sender's endpoint and calls onMember. signal() sends to that
// stored endpoint, and readUnicast() checks incoming signals against it before calling onSignal.
constexpr int ANNOUNCE_INTERVAL_MS = 1000;

std::optional<std::pair<QHostAddress, quint16>> multicastEndpoint(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const QHostAddress address(text.left(colon));
    if (colon < 0 || !ok || port == 0 || port > 65535 || !address.isMulticast() ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return std::make_pair(address, static_cast<quint16>(port));
}

QByteArray encode(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Keeps a reference to the settings, so they must outlive this object. Port 0 lets the system
// choose a free port, which announceAll() reads back and publishes.
LocalDiscovery::LocalDiscovery(const PeerSettings& settings, QString nearID)
    : _settings(settings), _nearID(std::move(nearID)), _scheduler(Scheduler::current()),
      _unicast(std::make_unique<QUdpSocket>()) {
    const QHostAddress local = _settings.allowedAddresses.isEmpty()
                                   ? QHostAddress(QHostAddress::AnyIPv4)
                                   : QHostAddress(_settings.allowedAddresses.first());
    _unicast->bind(local, 0);
    QObject::connect(_unicast.get(), &QUdpSocket::readyRead, _unicast.get(), [this] { readUnicast(); });
    _timer = _scheduler.setInterval(ANNOUNCE_INTERVAL_MS, [this] { announceAll(); });
}

LocalDiscovery::~LocalDiscovery() {
    // The timer's callback captures this, so it must not fire after destruction.
    _scheduler.cancel(_timer);
}

bool LocalDiscovery::allowed(const QHostAddress& address) const {
    if (_settings.allowedAddresses.isEmpty())
        return true;
    const QHostAddress plain(address.toIPv4Address());
    return _settings.allowedAddresses.contains(plain.toString());
}

bool LocalDiscovery::announce(const QString& groupID, const QString& multicastAddress) {
    const auto endpoint = multicastEndpoint(multicastAddress);
    if (!endpoint)
        return false;
    if (!_multicast.count(multicastAddress)) {
        auto socket = std::make_unique<QUdpSocket>();
        // Sharing the port lets several programs on one machine listen to the same group address.
        // The bind has to come first, as joining needs a bound socket.
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), endpoint->second,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) ||
            !socket->joinMulticastGroup(endpoint->first))
            return false;
        // Member updates never leave the local link.
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        // Lets other members on this machine hear the announcements; our own copies come back too
        // and are dropped by the peerID check in readMulticast().
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        QUdpSocket* raw = socket.get();
        QObject::connect(raw, &QUdpSocket::readyRead, raw, [this, raw] { readMulticast(*raw); });
        _multicast[multicastAddress] = std::move(socket);
    }
    // Recorded only once the socket is stored, because announceAll() looks up a socket for each
    // group and reads its endpoint unchecked. Announcing a group again replaces its address.
    _groups.insert(groupID, multicastAddress);
    announceAll();
    return true;
}

// Stops the announcements only: the socket stays joined for a later announce(), and known
// endpoints are kept.
void LocalDiscovery::withdraw(const QString& groupID) {
    _groups.remove(groupID);
}

void LocalDiscovery::announceAll() {
    for (auto it = _groups.constBegin(); it != _groups.constEnd(); ++it) {
        const auto endpoint = multicastEndpoint(it.value());
        const QByteArray datagram = encode({{QStringLiteral("group"), it.key()},
                                            {QStringLiteral("peerID"), _nearID},
                                            {QStringLiteral("port"), _unicast->localPort()}});
        _multicast.at(it.value())->writeDatagram(datagram, endpoint->first, endpoint->second);
    }
}

void LocalDiscovery::readMulticast(QUdpSocket& socket) {
    // Reads until nothing is pending, since Qt may not signal readyRead again while a datagram is
    // left unread. Broken JSON yields an empty object, whose missing peerID and port fail the
    // checks below.
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram(4096);
        const QJsonObject message = QJsonDocument::fromJson(datagram.data()).object();
        const QString groupID = message.value(QStringLiteral("group")).toString();
        const QString peerID = message.value(QStringLiteral("peerID")).toString();
        const int port = message.value(QStringLiteral("port")).toInt();
        if (peerID == _nearID || peerID.size() != 64 || port <= 0 || port > 65535 ||
            !_groups.contains(groupID) || !allowed(datagram.senderAddress()))
            continue;
        meet(groupID, peerID,
             {QHostAddress(datagram.senderAddress().toIPv4Address()), static_cast<quint16>(port), groupID});
    }
}

// Runs for each accepted announcement, so onMember is called repeatedly for the same peer. The
// endpoint is stored first so that onMember can already call signal(); a peer met in two groups
// keeps the latest one.
void LocalDiscovery::meet(const QString& groupID, const QString& peerID, const Endpoint& endpoint) {
    _endpoints.insert(peerID, endpoint);
    if (onMember)
        onMember(groupID, peerID);
}

// A peer that has not been met has no endpoint, and its signal is dropped without notice.
void LocalDiscovery::signal(const QString& peerID, const QJsonObject& data) {
    const auto endpoint = _endpoints.constFind(peerID);
    if (endpoint == _endpoints.constEnd())
        return;
    _unicast->writeDatagram(encode({{QStringLiteral("from"), _nearID},
                                    {QStringLiteral("to"), peerID},
                                    {QStringLiteral("group"), endpoint->group},
                                    {QStringLiteral("data"), data}}),
                            endpoint->address, endpoint->port);
}

void LocalDiscovery::readUnicast() {
    while (_unicast->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _unicast->receiveDatagram(65536);
        const QJsonObject message = QJsonDocument::fromJson(datagram.data()).object();
        const QString from = message.value(QStringLiteral("from")).toString();
        const QString groupID = message.value(QStringLiteral("group")).toString();
        const QHostAddress sender(datagram.senderAddress().toIPv4Address());
        if (from == _nearID || from.size() != 64 ||
            message.value(QStringLiteral("to")).toString() != _nearID ||
            !message.value(QStringLiteral("data")).isObject())
            continue;
        const auto endpoint = _endpoints.constFind(from);
        if (endpoint == _endpoints.constEnd()) {
            // A member may answer our announcement before its own reaches us: its first signal
            // introduces it, from the address it came from.
            if (!_groups.contains(groupID) || !allowed(sender) || datagram.senderPort() <= 0)
                continue;
            // Calls onMember before onSignal below, so the listener knows the peer when its first
            // signal arrives.
            meet(groupID, from, {sender, static_cast<quint16>(datagram.senderPort()), groupID});
        } else if (sender != endpoint->address || datagram.senderPort() != endpoint->port) {
            // Signals leave from the same socket whose port is announced, so a peer announced on
            // port 50000 is not heard from port 50001.
            continue;
        }
        if (onSignal)
            onSignal(from, message.value(QStringLiteral("data")).toObject());
    }
}

} // namespace vorel::platform
