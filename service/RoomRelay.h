// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace vorel::service {

// One step of a room in the room's one order: what every node with members of the room applies,
// in the same order, so that they all hold the same room.
struct RoomEntry {
    enum class Kind { Join, Identify, Leave, Stroke, Removal, Chat, DirectMessage, Kick, Thumbnail, Round };
    Kind kind = Kind::Chat;
    // What the entry says; the relay adds "index" (the stroke's room-wide index) to a stroke,
    // "member" (the member's room-wide number) to a join, and "roster" (the members at that point)
    // to a round.
    QJsonObject fields;

    static const char* nameOf(Kind kind);
    // False for a name no entry has.
    static bool kindOf(QByteArrayView name, Kind& kind);
};

// Where a room's entries are put in order. The relay gives strokes and joins their room-wide
// numbers and hands every entry it has ordered to onEntry, in that order. The local relay does it
// at once and alone; the Redis relay orders the entries of every node in the room's stream and
// hands each node the whole stream, so a node's own entries come back to it in their place.
class RoomRelay {
public:
    virtual ~RoomRelay() = default;

    // This node's name among the nodes; empty for a room on one node only.
    virtual QString node() const = 0;
    // A stroke's "nextStrokeIndex" and a join's "nextMember" are the least numbers they may get,
    // and a round's "nextStrokeIndex" the least for the strokes after it: what the room knows
    // is never handed out again, even by an order that lost its own count.
    virtual void append(RoomEntry entry) = 0;
    // Whether this node runs the room's clock, records its rounds and asks for its uploads.
    virtual bool holdsLease() const = 0;
    // Whether this node has applied everything the order held when the relay was made.
    virtual bool caughtUp() const = 0;
    // Calls gone() when that node has died (its members left without a word).
    virtual void whenNodeGone(const QString& node, std::function<void()> gone) = 0;

    std::function<void(const RoomEntry&)> onEntry;
    // The lease was taken (true) or lost (false).
    std::function<void(bool held)> onLeaseChanged;
    // The relay has handed on everything the order held when it was made.
    std::function<void()> onCaughtUp;
    // The lease holder renewed its lease: the time to look for members of nodes that died.
    std::function<void()> onLeaseRenewed;
    // An entry could not be ordered (the order's store cannot be reached); the entry is dropped.
    std::function<void(const RoomEntry&, const QString& why)> onRefused;
};

// The room of a service on one node: entries are ordered as they are appended.
class LocalRoomRelay final : public RoomRelay {
public:
    QString node() const override { return {}; }
    void append(RoomEntry entry) override;
    bool holdsLease() const override { return true; }
    bool caughtUp() const override { return true; }
    void whenNodeGone(const QString&, std::function<void()>) override {}

private:
    qint64 _nextStrokeIndex = 1;
    qint64 _nextMember = 1;
};

} // namespace vorel::service
