// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"
#include "service/RoomRelay.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vorel::service {

class RedisClient;
class RedisNode;
struct RedisReply;

// A room whose members may be on several nodes: its entries are ordered in a Redis stream of the
// room. One script appends an entry and, in the same step, hands out the room's next stroke index
// or member number, so every node's entries get one order and one sequence of numbers. The relay
// reads the whole stream on a connection of its own and hands every entry on in the stream's
// order, this node's own included; a relay made late reads the stream from its start, which
// holds the room from the start of the round before the current one. The lease (a key that
// expires unless its holder renews it) names the one node that runs the room's clock.
// Room ids appear in keys only hex-encoded, and every value goes to Redis as an argument.
class RedisRoomRelay final : public RoomRelay {
public:
    RedisRoomRelay(RedisNode& node, const QString& roomId);
    ~RedisRoomRelay() override;

    QString node() const override;
    void append(RoomEntry entry) override;
    bool holdsLease() const override { return _leaseHeld; }
    bool caughtUp() const override { return _caughtUp; }
    void whenNodeGone(const QString& node, std::function<void()> gone) override;

private:
    QByteArray key(const char* part) const;
    void read();
    // Hands on the entries read; returns how many there were.
    size_t take(const RedisReply& reply);
    void renewLease();
    void setLease(bool held);

    RedisNode& _node;
    const QByteArray _keyPrefix;
    std::unique_ptr<RedisClient> _reader;
    QByteArray _lastId = "0-0";
    bool _caughtUp = false;
    bool _leaseHeld = false;
    platform::TimerId _leaseTimer = 0;
    platform::TimerId _retryTimer = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

} // namespace vorel::service
