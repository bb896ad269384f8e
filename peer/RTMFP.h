// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"
#include "platform/peer/PeerSettings.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::platform {
class PeerConnection;
class PeerStream;
struct PeerStatus;
} // namespace vorel::platform

namespace vorel {

class Client;

// One peer connection, through the rendezvous service or serverless on the local network, with
// the direct one-to-one mode of per-peer clients. Create with std::make_shared.
class RTMFP : public std::enable_shared_from_this<RTMFP> {
public:
    static inline const QString DEFAULT_DIRECT_NAME = QStringLiteral("publish");
    // The address that makes the runtime work serverless on the local network.
    static inline const QString LOCAL_AREA_ADDRESS = QStringLiteral("rtmfp:");

    // The rendezvous settings: the scheme, the host and port, the developer key. They are kept
    // scrambled and unscrambled when a connection is first made after they were set.
    static void setRendezvous(const QString& protocol, const QString& address, const QString& developerKey);
    static QString RTMFP_PROTOCOL();
    static QString RTMFP_ADDRESS();
    static QString DEVELOPER_KEY();
    // What the runtime may use (local addresses, servers, bounds), for connections made after.
    static inline platform::PeerSettings peerSettings;
    static constexpr int DEFAULT_RENDEZVOUS_PORT = 1935;
    // The service's default developer key; deployments set their own.
    static inline const QString DEVELOPER_KEY_DEFAULT = QStringLiteral("vorel-development");
    // The WebSocket rendezvous at "host:port" with its key. A rendezvous on a loopback address
    // serves peers on this machine only, so ICE then gathers on 127.0.0.1 alone (it ignores
    // loopback otherwise).
    static void useRendezvous(const QString& hostAndPort, const QString& developerKey);

    RTMFP();
    virtual ~RTMFP();
    RTMFP(const RTMFP&) = delete;
    RTMFP& operator=(const RTMFP&) = delete;

    bool connected = false;
    bool withLocalArea = false;
    std::vector<std::shared_ptr<Client>> clientList;

    std::function<void()> onConnectionSuccess;
    std::function<void()> onConnectionClosed;
    std::function<void()> onConnectionFailed;
    std::function<void()> onConnectionChange;
    std::function<void(const std::shared_ptr<Client>&)> onClientClosed;
    std::function<void(const std::shared_ptr<Client>&)> onNewClient;
    std::function<void(const std::shared_ptr<platform::PeerStream>&)> onPeerConnect;

    // This device's peer identity; empty until connected.
    QString nearID() const;
    // The address of the last connection attempt: the rendezvous URL, or LOCAL_AREA_ADDRESS.
    const QString& connectionAddress() const { return _address; }

    void open(bool localArea = false);
    void openWithServer(const QString& address, const QString& key = QString());
    void close();

    void publish(const QString& name = DEFAULT_DIRECT_NAME);
    void send(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments);
    void addSendDataPackage(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments);
    std::shared_ptr<Client> createClient();
    void closeAllClient();

    platform::PeerConnection& connection() { return *_connection; }

protected:
    // Every status event of the connection. The connection layer logs the code and reacts.
    virtual void _onStatus(const platform::PeerStatus& status);

private:
    void _connect(const QString& address, const QString& key);
    void _onSubscriber(const std::shared_ptr<platform::PeerStream>& subscriber);

    std::unique_ptr<platform::PeerConnection> _connection;
    std::shared_ptr<platform::PeerStream> _directPublishStream;
    QString _address;
};

} // namespace vorel
