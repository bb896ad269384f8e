// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "service/redis/RedisClient.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorel::service {

class RoomRelay;

// How the nodes of one service share their rooms through Redis.
struct RedisOptions {
    QString host;
    // 0: no Redis; the service runs its rooms alone.
    quint16 port = 0;
    // A room's lease and a node's sign of life last this long unless renewed; a node that dies
    // loses its rooms to another node at most this long after its last renewal.
    int leaseMs = 3000;
    int renewIntervalMs = 1000;
    // A lost connection to Redis is tried again at this interval.
    int reconnectIntervalMs = 500;

    bool enabled() const { return port != 0; }
    // "HOST:PORT"; throws std::invalid_argument for anything else.
    static RedisOptions parse(const QString& address);
};

// This node's part in a service whose rooms span several nodes: its name, its connection to
// Redis through which every room's entries are ordered, and its sign of life there, by which the
// other nodes tell that its members are gone when it dies. Makes each room's relay.
class RedisNode {
public:
    explicit RedisNode(const RedisOptions& options);
    ~RedisNode();
    RedisNode(const RedisNode&) = delete;
    RedisNode& operator=(const RedisNode&) = delete;

    const QString& name() const { return _name; }
    const RedisOptions& options() const { return _options; }
    RedisClient& client() { return *_client; }
    std::unique_ptr<RoomRelay> relayFor(const QString& roomId);
    // Tells every node that the room is in use, so that each follows it: the hub of any node then
    // knows the room's upload request and its members, and a node taking over a dead node's
    // members has the room already.
    void announce(const QString& roomId);

    // A room some node uses, announced now or before this node started.
    std::function<void(const QString& roomId)> onRoomAnnounced;
    // Calls gone() when that node has given no sign of life for a lease's time.
    void whenGone(const QString& node, std::function<void()> gone);

    static QByteArray nodeKey(const QString& node);

private:
    void renew();
    void readAnnouncements();

    RedisOptions _options;
    QString _name;
    std::unique_ptr<RedisClient> _client;
    std::unique_ptr<RedisClient> _announcements;
    QByteArray _lastAnnouncement = "0-0";
    platform::TimerId _retryTimer = 0;
    platform::TimerId _renewTimer = 0;
    // When the connection to Redis last came up; -1 while it is down.
    std::int64_t _upSince = -1;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

} // namespace vorel::service
