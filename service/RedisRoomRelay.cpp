// SPDX-License-Identifier: MIT
#include "service/RedisRoomRelay.h"

#include "service/RedisNode.h"
#include "service/redis/RedisClient.h"

#include "platform/codec/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vorel::service {

namespace {

// Appends one entry to a room's stream. KEYS: 1 the stream, 2 the last stroke index handed out,
// 3 the last member number handed out, 4 the members now (uid to their record, so a round's
// entry can say who is in the room), 5 the id of the last round entry. ARGV: 1 the kind, 2 the
// entry's fields as JSON, 3 the member's uid, 4 the least number the entry may get (the sending
// node's next stroke index or member number: a Redis that lost its data hands out no number
// twice). Returns the entry's id. A round entry cuts off what came before the previous round: the
// stream holds two rounds at most.
constexpr const char* APPEND_SCRIPT = R"lua(
local kind = ARGV[1]
local least = tonumber(ARGV[4])
local entry = {'kind', kind, 'body', ARGV[2]}
local function numbered(counter)
    local number = redis.call('INCR', counter)
    if number < least then
        number = least
        redis.call('SET', counter, number)
    end
    return number
end
if kind == 'stroke' then
    entry[5] = 'index'
    entry[6] = numbered(KEYS[2])
elseif kind == 'join' then
    local member = numbered(KEYS[3])
    local record = cjson.decode(ARGV[2])
    record['member'] = member
    redis.call('HSET', KEYS[4], ARGV[3], cjson.encode(record))
    entry[5] = 'member'
    entry[6] = member
elseif kind == 'identify' then
    local stored = redis.call('HGET', KEYS[4], ARGV[3])
    if stored then
        local record = cjson.decode(stored)
        for name, value in pairs(cjson.decode(ARGV[2])) do record[name] = value end
        redis.call('HSET', KEYS[4], ARGV[3], cjson.encode(record))
    end
elseif kind == 'leave' then
    redis.call('HDEL', KEYS[4], ARGV[3])
elseif kind == 'round' then
    if tonumber(redis.call('GET', KEYS[2]) or '0') < least - 1 then redis.call('SET', KEYS[2], least - 1) end
    entry[5] = 'roster'
    entry[6] = '[' .. table.concat(redis.call('HVALS', KEYS[4]), ',') .. ']'
end
local id = redis.call('XADD', KEYS[1], '*', unpack(entry))
if kind == 'round' then
    local last = redis.call('GET', KEYS[5])
    if last then redis.call('XTRIM', KEYS[1], 'MINID', last) end
    redis.call('SET', KEYS[5], id)
end
return id
)lua";

// Takes the lease or renews it. KEYS: 1 the lease. ARGV: 1 this node, 2 its time in ms.
constexpr const char* LEASE_SCRIPT = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then
    redis.call('PEXPIRE', KEYS[1], ARGV[2])
    return 1
end
if redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[2]) then return 1 end
return 0
)lua";

// Gives the lease up if this node holds it. KEYS: 1 the lease. ARGV: 1 this node.
constexpr const char* RELEASE_SCRIPT = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

// Entries read at once; a node catching up reads a long round in steps of this many.
constexpr size_t READ_COUNT = 1000;
constexpr int READ_RETRY_MS = 250;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

RedisRoomRelay::RedisRoomRelay(RedisNode& node, const QString& roomId)
    : _node(node),
      // The hash tag keeps a room's keys together on one shard of a Redis cluster.
      _keyPrefix("vorel:room:{" + roomId.toUtf8().toHex() + "}:"),
      _reader(std::make_unique<RedisClient>(node.options().host, node.options().port,
                                            node.options().reconnectIntervalMs)) {
    read();
    renewLease();
    const std::weak_ptr<int> alive = _alive;
    _leaseTimer = platform::Scheduler::current().setInterval(node.options().renewIntervalMs, [this, alive] {
        if (!alive.expired())
            renewLease();
    });
}

RedisRoomRelay::~RedisRoomRelay() {
    auto& scheduler = platform::Scheduler::current();
    scheduler.cancel(_leaseTimer);
    if (_retryTimer)
        scheduler.cancel(_retryTimer);
    _alive.reset();
    // Another node takes the room over at once rather than once the lease has run out.
    if (_leaseHeld)
        _node.client().command({"EVAL", RELEASE_SCRIPT, "1", key("lease"), _node.name().toUtf8()});
}

QString RedisRoomRelay::node() const {
    return _node.name();
}

QByteArray RedisRoomRelay::key(const char* part) const {
    return _keyPrefix + part;
}

void RedisRoomRelay::append(RoomEntry entry) {
    const qint64 least = platform::readInteger(entry.fields.value(entry.kind == RoomEntry::Kind::Join
                                                                      ? QLatin1String("nextMember")
                                                                      : QLatin1String("nextStrokeIndex")));
    const std::vector<QByteArray> arguments{
        "EVAL",
        APPEND_SCRIPT,
        "5",
        key("stream"),
        key("stroke-count"),
        key("member-count"),
        key("members"),
        key("last-round"),
        RoomEntry::nameOf(entry.kind),
        compact(entry.fields),
        entry.fields.value(QLatin1String("uid")).toString().toUtf8(),
        QByteArray::number(std::max<qint64>(least, 1)),
    };
    const std::weak_ptr<int> alive = _alive;
    _node.client().command(arguments, [this, alive, entry = std::move(entry)](const RedisReply& reply) {
        if (!alive.expired() && reply.isError() && onRefused)
            onRefused(entry, QString::fromUtf8(reply.text));
    });
}

void RedisRoomRelay::read() {
    // Until it has read all the stream holds, it reads without waiting, so it can tell when it
    // has; then it waits for what comes.
    std::vector<QByteArray> command{"XREAD", "COUNT", QByteArray::number(qulonglong(READ_COUNT))};
    if (_caughtUp)
        command.insert(command.end(), {"BLOCK", "0"});
    command.insert(command.end(), {"STREAMS", key("stream"), _lastId});
    const std::weak_ptr<int> alive = _alive;
    _reader->command(command, [this, alive](const RedisReply& reply) {
        if (alive.expired())
            return;
        if (reply.isError()) {
            _retryTimer = platform::Scheduler::current().setTimeout(READ_RETRY_MS, [this, alive] {
                if (alive.expired())
                    return;
                _retryTimer = 0;
                read();
            });
            return;
        }
        const bool all = take(reply) < READ_COUNT;
        if (all && !std::exchange(_caughtUp, true) && onCaughtUp)
            onCaughtUp();
        if (!alive.expired())
            read();
    });
}

size_t RedisRoomRelay::take(const RedisReply& reply) {
    // [[stream, [[id, [field, value, ...]], ...]]]; nil when there was nothing.
    if (reply.type != RedisReply::Type::Array || reply.elements.empty())
        return 0;
    const RedisReply& stream = reply.elements.front();
    if (stream.elements.size() < 2)
        return 0;
    for (const RedisReply& item : stream.elements[1].elements) {
        if (item.elements.size() < 2)
            continue;
        _lastId = item.elements[0].text;
        const std::vector<RedisReply>& pairs = item.elements[1].elements;
        RoomEntry entry;
        bool known = false;
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const QByteArray& name = pairs[i].text;
            const QByteArray& value = pairs[i + 1].text;
            if (name == "kind")
                known = RoomEntry::kindOf(value, entry.kind);
            else if (name == "body")
                entry.fields = QJsonDocument::fromJson(value).object();
            else if (name == "index")
                entry.fields.insert(QStringLiteral("index"), value.toDouble());
            else if (name == "member")
                entry.fields.insert(QStringLiteral("member"), value.toInt());
            else if (name == "roster")
                entry.fields.insert(QStringLiteral("roster"), QJsonDocument::fromJson(value).array());
        }
        if (known && onEntry)
            onEntry(entry);
    }
    return stream.elements[1].elements.size();
}

void RedisRoomRelay::renewLease() {
    const std::weak_ptr<int> alive = _alive;
    _node.client().command({"EVAL", LEASE_SCRIPT, "1", key("lease"), _node.name().toUtf8(),
                            QByteArray::number(_node.options().leaseMs)},
                           [this, alive](const RedisReply& reply) {
                               if (alive.expired())
                                   return;
                               // Unsure whether it is still ours: it is not, until Redis says so.
                               setLease(reply.type == RedisReply::Type::Integer && reply.integer == 1);
                               if (_leaseHeld && onLeaseRenewed)
                                   onLeaseRenewed();
                           });
}

void RedisRoomRelay::setLease(bool held) {
    if (held == _leaseHeld)
        return;
    _leaseHeld = held;
    if (onLeaseChanged)
        onLeaseChanged(held);
}

void RedisRoomRelay::whenNodeGone(const QString& node, std::function<void()> gone) {
    _node.whenGone(node, std::move(gone));
}

} // namespace vorel::service
