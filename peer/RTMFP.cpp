// SPDX-License-Identifier: MIT
#include "peer/RTMFP.h"

#include "peer/Client.h"
#include "peer/StrCrypt.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerStatus.h"
#include "platform/peer/PeerStream.h"
#include "ui/Log.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace vorel {

using platform::PeerStatus;
using platform::PeerStatusCode;

namespace {

// Keeps the rendezvous settings and runs one peer connection, turning its events into flags and
// callbacks. The settings are stored scrambled in one static and unscrambled into a second on
// first use, which every change empties. An open call hands the connection an address, and the
// outcome arrives later in _onStatus. A peer that subscribes to this device arrives in
// _onSubscriber, which joins it to an entry of clientList or creates one, so that data can flow
// both ways.
struct Rendezvous {
    QString protocol;
    QString address;
    QString developerKey;
};

// As configured, scrambled; the defaults meet a service on this machine.
Rendezvous& scrambledRendezvous() {
    static Rendezvous settings{StrCrypt::be(QStringLiteral("ws")),
                               StrCrypt::be(QStringLiteral("127.0.0.1:1935")),
                               StrCrypt::be(RTMFP::DEVELOPER_KEY_DEFAULT)};
    return settings;
}

// Unscrambled once after each change, when a connection first needs them.
std::optional<Rendezvous>& plainRendezvous() {
    static std::optional<Rendezvous> settings;
    return settings;
}

// A setting that StrCrypt::de refuses becomes an empty string instead of an error. The reference
// points into the cached copy, which the next setRendezvous empties, so the getters return their
// strings by value.
const Rendezvous& rendezvous() {
    std::optional<Rendezvous>& plain = plainRendezvous();
    if (!plain) {
        const Rendezvous& scrambled = scrambledRendezvous();
        plain = Rendezvous{StrCrypt::de(scrambled.protocol).value_or(QString()),
                           StrCrypt::de(scrambled.address).value_or(QString()),
                           StrCrypt::de(scrambled.developerKey).value_or(QString())};
    }
    return *plain;
}

} // namespace

void RTMFP::setRendezvous(const QString& protocol, const QString& address, const QString& developerKey) {
    scrambledRendezvous() =
        Rendezvous{StrCrypt::be(protocol), StrCrypt::be(address), StrCrypt::be(developerKey)};
    // Without this reset rendezvous() would go on returning the values unscrambled before the
    // change.
    plainRendezvous().reset();
}

void RTMFP::useRendezvous(const QString& hostAndPort, const QString& developerKey) {
    setRendezvous(QStringLiteral("ws"), hostAndPort, developerKey);
    const QUrl url(QStringLiteral("ws://") + hostAndPort);
    const QHostAddress host(url.host());
    // QHostAddress parses literal addresses and looks up no names, so "localhost" needs its own
    // comparison.
    const bool onThisMachine = host.isLoopback() || url.host() == QLatin1String("localhost");
    // The list is assigned in both cases, so a switch from a loopback rendezvous to a remote one
    // also lifts the restriction to 127.0.0.1.
    peerSettings.allowedAddresses = onThisMachine ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
}

QString RTMFP::RTMFP_PROTOCOL() {
    return rendezvous().protocol;
}

QString RTMFP::RTMFP_ADDRESS() {
    return rendezvous().address;
}

QString RTMFP::DEVELOPER_KEY() {
    return rendezvous().developerKey;
}

RTMFP::RTMFP() : _connection(std::make_unique<platform::PeerConnection>(peerSettings)) {
    // Both callbacks hold a bare this, which ties them to the lifetime of this object; the
    // destructor clears them for that reason.
    _connection->onStatus = [this](const PeerStatus& status) { _onStatus(status); };
    _connection->onPeerConnect = [this](std::shared_ptr<platform::PeerStream> subscriber) {
        _onSubscriber(subscriber);
    };
}

RTMFP::~RTMFP() {
    // _connection is destroyed only after this body has run, so a status raised during its
    // teardown would otherwise reach an object that is already half gone.
    _connection->onStatus = nullptr;
    _connection->onPeerConnect = nullptr;
}

QString RTMFP::nearID() const {
    return _connection->nearID();
}

void RTMFP::open(bool localArea) {
    // Set before connecting because RTMFPGroup reads it when it creates a group, to decide whether
    // the group gets a multicast address.
    withLocalArea = localArea;
    if (localArea) {
        _address = LOCAL_AREA_ADDRESS;
        _connection->connectLocal();
        return;
    }
    _connect(RTMFP_PROTOCOL() + QStringLiteral("://") + RTMFP_ADDRESS() + QLatin1Char('/'), DEVELOPER_KEY());
}

void RTMFP::openWithServer(const QString& address, const QString& key) {
    withLocalArea = false;
    // The scheme still comes from the settings, but the address is taken as given, with no slash
    // added, and an omitted key goes out empty instead of falling back to DEVELOPER_KEY().
    _connect(RTMFP_PROTOCOL() + QStringLiteral("://") + address, key);
}

void RTMFP::_connect(const QString& address, const QString& key) {
    _address = address;
    _connection->connect(address, key);
}

void RTMFP::close() {
    _connection->close();
}

void RTMFP::publish(const QString& name) {
    // The stream is opened by the first publish and reused by later ones. If none could be opened,
    // the call does nothing.
    if (!_directPublishStream)
        _directPublishStream = _connection->openDirectStream();
    if (_directPublishStream)
        _directPublishStream->publish(name);
}

void RTMFP::send(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments) {
    // Before a successful publish there is no stream, and the message is dropped without an error.
    if (_directPublishStream)
        _directPublishStream->send(handlerName, arguments);
}

void RTMFP::addSendDataPackage(const QString& handlerName,
                               const std::vector<platform::Amf3Value>& arguments) {
    for (const auto& client : clientList)
        client->addSendDataPackage(handlerName, arguments);
}

std::shared_ptr<Client> RTMFP::createClient() {
    // The client gets a weak pointer because clientList already owns the client; a strong one back
    // could keep both alive forever. It is empty unless this object is held by a shared_ptr.
    auto client = std::make_shared<Client>(weak_from_this());
    clientList.push_back(client);
    return client;
}

void RTMFP::closeAllClient() {
    // A client's close callback may change the list.
    const std::vector<std::shared_ptr<Client>> clients = clientList;
    for (const auto& client : clients)
        client->close();
}

void RTMFP::_onSubscriber(const std::shared_ptr<platform::PeerStream>& subscriber) {
    const QString peer = subscriber->peerID();
    const auto known =
        std::find_if(clientList.begin(), clientList.end(), [&](const std::shared_ptr<Client>& client) {
            // A client without a receiver cannot be matched to a peer yet and is passed over.
            return client->receiver && client->receiver->peerID() == peer;
        });
    // This device already receives from that peer, so the subscription only adds the sending
    // direction. Neither onNewClient nor onPeerConnect is called for it.
    if (known != clientList.end()) {
        (*known)->setSenderStream(subscriber);
        return;
    }
    const std::shared_ptr<Client> client = createClient();
    // The sending stream is set and the return subscription requested before the callbacks run, so
    // a handler gets a client that has been given both directions.
    client->setSenderStream(subscriber);
    client->subscribe(peer);
    if (onNewClient)
        onNewClient(client);
    if (onPeerConnect)
        onPeerConnect(subscriber);
}

void RTMFP::_onStatus(const PeerStatus& status) {
    Log::add(status.text());
    switch (status.code) {
    case PeerStatusCode::ConnectSuccess:
        // In each connection case the flag changes before the callback, so a handler that reads
        // connected sees the new state.
        connected = true;
        if (onConnectionSuccess)
            onConnectionSuccess();
        break;
    case PeerStatusCode::ConnectClosed:
        connected = false;
        if (onConnectionClosed)
            onConnectionClosed();
        break;
    // A refused developer key fails the connection like an unreachable service.
    case PeerStatusCode::ConnectFailed:
    case PeerStatusCode::ConnectRejected:
        connected = false;
        if (onConnectionFailed)
            onConnectionFailed();
        break;
    case PeerStatusCode::PeerStreamClosed: {
        // The matches are gathered first, since erasing from clientList while looping over it
        // would invalidate the loop. Clients that have no id yet never match.
        std::vector<std::shared_ptr<Client>> gone;
        for (const auto& client : clientList)
            if (client->id && *client->id == status.peerID)
                gone.push_back(client);
        for (const auto& client : gone) {
            // The handler runs while the client is still listed and not yet closed. The pointer in
            // gone keeps the client alive between the erase and close().
            if (onClientClosed)
                onClientClosed(client);
            clientList.erase(std::find(clientList.begin(), clientList.end(), client));
            client->close();
        }
        break;
    }
    case PeerStatusCode::NetworkChange:
        if (onConnectionChange)
            onConnectionChange();
        break;
    default:
        break;
    }
}

} // namespace vorel
