// SPDX-License-Identifier: MIT
#include "service/RedisNode.h"

#include "service/RedisRoomRelay.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace vorel::service {

namespace {
// Keeps this node's sign of life in Redis, checks those of other nodes and passes on which rooms
// are in use. Renewals, announcements and checks share one connection; the other is left to a read
// that blocks until something is announced and would hold up commands queued behind it. Each reply
// to that read starts the next one. Reply and timer callbacks hold a weak reference to _alive and
// do nothing once the node is gone.
const QByteArray ROOMS_KEY = "vorel:rooms";
} // namespace

RedisOptions RedisOptions::parse(const QString& address) {
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // Splitting at the last colon leaves those of an IPv6 host alone: "::1:6379" gives "::1" and
    // 6379. A colon in first place means an empty host and leaves ok false.
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535)
        throw std::invalid_argument("--redis needs HOST:PORT, such as 127.0.0.1:6379");
    RedisOptions options;
    options.host = address.left(colon);
    options.port = quint16(port);
    return options;
}

RedisNode::RedisNode(const RedisOptions& options)
    : _options(options), _name(QString::number(QRandomGenerator::global()->generate64(), 16)),
      _client(std::make_unique<RedisClient>(options.host, options.port, options.reconnectIntervalMs)),
      _announcements(std::make_unique<RedisClient>(options.host, options.port, options.reconnectIntervalMs)) {
    _client->onConnectionChanged = [this](bool up) {
        _upSince = up ? platform::Scheduler::current().now() : -1;
        // The key may have expired during the outage, so it is set again now rather than at the
        // next timer tick.
        if (up)
            renew();
    };
    renew();
    readAnnouncements();
    const std::weak_ptr<int> alive = _alive;
    _renewTimer = platform::Scheduler::current().setInterval(options.renewIntervalMs, [this, alive] {
        if (!alive.expired())
            renew();
    });
}

RedisNode::~RedisNode() {
    platform::Scheduler::current().cancel(_renewTimer);
    if (_retryTimer)
        platform::Scheduler::current().cancel(_retryTimer);
    // Replies that arrive from here on find the token expired and leave the node alone.
    _alive.reset();
    // A node that stops cleanly is gone at once, not a lease later.
    _client->command({"DEL", nodeKey(_name)});
}

QByteArray RedisNode::nodeKey(const QString& node) {
    return "vorel:node:" + node.toUtf8();
}

void RedisNode::renew() {
    // Each SET starts the expiry afresh; with the defaults, 1000 ms against a lease of 3000, one
    // lost renewal does not let the key expire.
    _client->command({"SET", nodeKey(_name), "1", "PX", QByteArray::number(_options.leaseMs)});
}

std::unique_ptr<RoomRelay> RedisNode::relayFor(const QString& roomId) {
    return std::make_unique<RedisRoomRelay>(*this, roomId);
}

void RedisNode::announce(const QString& roomId) {
    // The rooms in use stay few beside what the stream may hold; the oldest announcements go.
    _client->command({"XADD", ROOMS_KEY, "MAXLEN", "~", "10000", "*", "room", roomId.toUtf8()});
}

// The first read starts at "0-0" and so brings the announcements the stream still holds from
// before this node started. Later reads go on from the last id seen, so an entry added between two
// reads is not missed.
void RedisNode::readAnnouncements() {
    const std::weak_ptr<int> alive = _alive;
    _announcements->command(
        {"XREAD", "BLOCK", "0", "STREAMS", ROOMS_KEY, _lastAnnouncement},
        [this, alive](const RedisReply& reply) {
            if (alive.expired())
                return;
            if (reply.isError()) {
                // Waiting first keeps a lasting error from turning into a tight loop of reads.
                _retryTimer =
                    platform::Scheduler::current().setTimeout(_options.reconnectIntervalMs, [this, alive] {
                        if (alive.expired())
                            return;
                        // The timer has fired; zero tells the destructor there is none to cancel.
                        _retryTimer = 0;
                        readAnnouncements();
                    });
                return;
            }
            // [[stream, [[id, ["room", id]], ...]]]
            if (!reply.elements.empty() && reply.elements.front().elements.size() >= 2) {
                for (const RedisReply& item : reply.elements.front().elements[1].elements) {
                    if (item.elements.size() < 2 || item.elements[1].elements.size() < 2)
                        continue;
                    _lastAnnouncement = item.elements[0].text;
                    if (onRoomAnnounced)
                        onRoomAnnounced(QString::fromUtf8(item.elements[1].elements[1].text));
                }
            }
            readAnnouncements();
        });
}

// Asks once and schedules nothing: when the node still lives, or the answer can't be trusted yet,
// gone is dropped, and the caller has to ask again later. With a lease of 3000 ms, a connection up
// since 10000 makes calls before 13000 return without asking.
void RedisNode::whenGone(const QString& node, std::function<void()> gone) {
    // A Redis that has just come back (perhaps without its data) has not heard from the living
    // nodes yet: a sign missing then proves nothing.
    if (_upSince < 0 || platform::Scheduler::current().now() - _upSince < _options.leaseMs)
        return;
    const std::weak_ptr<int> alive = _alive;
    _client->command({"EXISTS", nodeKey(node)}, [alive, gone = std::move(gone)](const RedisReply& reply) {
        // Only a plain 0 counts as gone; an error reply says nothing about the node.
        if (!alive.expired() && reply.type == RedisReply::Type::Integer && reply.integer == 0)
            gone();
    });
}

} // namespace vorel::service
