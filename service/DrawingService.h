// SPDX-License-Identifier: MIT
#pragma once

#include "service/HttpTransport.h"
#include "service/RedisNode.h"
#include "service/RendezvousServer.h"
#include "service/RoomLimits.h"
#include "service/RoundRecorder.h"
#include "service/ServiceDatabase.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace vorel::service {

class HubServer;
class RoomDirectory;
class RoomServer;

struct ServiceOptions {
    QString databasePath = QStringLiteral(":memory:");
    // Loopback unless the operator says otherwise.
    QHostAddress bindAddress = QHostAddress::LocalHost;
    // 0 picks a free port.
    quint16 httpPort = 0;
    quint16 roomPort = 0;
    quint16 rendezvousPort = 0;
    RoomLimits limits;
    // Proxies in front of the service that name each client's address: in a PROXY protocol
    // header on the room port, in X-Forwarded-For on the hub.
    QList<QHostAddress> trustedProxies;
    RendezvousOptions rendezvous;
    RecordingOptions recording;
    HttpLimits http;
    SecretHashCost secretCost;
    // Rooms shared with the other nodes through Redis: members of one room may be on any node.
    RedisOptions redis;
};

// The whole drawing service in one object: the database, the rooms, the room server, the hub and
// the peers' rendezvous.
// Everything runs on the thread's Qt event loop; tests start one in-process on free ports.
class DrawingService {
public:
    // Opens the database and goes on with the rounds it holds; throws ServiceDatabaseError.
    explicit DrawingService(const ServiceOptions& options);
    ~DrawingService();
    DrawingService(const DrawingService&) = delete;
    DrawingService& operator=(const DrawingService&) = delete;

    // Listens on both ports; throws ListenError.
    void start();
    quint16 httpPort() const { return _httpPort; }
    quint16 roomPort() const { return _roomPort; }
    quint16 rendezvousPort() const { return _rendezvousPort; }
    int httpConnectionCount() const;

    ServiceDatabase& database() { return *_database; }
    RoomDirectory& rooms() { return *_rooms; }

private:
    ServiceOptions _options;
    std::shared_ptr<ServiceDatabase> _database;
    std::shared_ptr<RoundRecorder> _recorder;
    std::shared_ptr<RedisNode> _redis;
    std::unique_ptr<RoomDirectory> _rooms;
    std::unique_ptr<RoomServer> _roomServer;
    std::unique_ptr<HubServer> _hub;
    std::unique_ptr<RendezvousServer> _rendezvous;
    quint16 _httpPort = 0;
    quint16 _roomPort = 0;
    quint16 _rendezvousPort = 0;
};

} // namespace vorel::service
