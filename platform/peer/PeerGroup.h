// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"
#include "platform/peer/GroupDescriptor.h"
#include "platform/peer/PeerStatus.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorel::platform {

class PeerCore;

// One joined group. Members are fully meshed (up to PeerSettings::maxGroupMembers), so every member
// is a neighbour. A member's group address is the SHA-256 of its peer identity, in 64 lower-case
// hexadecimal digits; addresses are points on a ring, "nearest" is the shortest distance on it.
// Sending operations return the message identity, or std::nullopt (and send nothing) while the
// group is not connected.
class PeerGroup {
public:
    enum class SendMode { NextIncreasing, NextDecreasing };

    PeerGroup(std::weak_ptr<PeerCore> core, GroupDescriptor descriptor);
    ~PeerGroup();
    PeerGroup(const PeerGroup&) = delete;
    PeerGroup& operator=(const PeerGroup&) = delete;

    const GroupDescriptor& descriptor() const { return _descriptor; }
    QString groupID() const { return _groupID; }
    bool connected() const { return _connected; }
    // Our own group address; empty while not connected.
    QString localGroupAddress() const;
    int neighborCount() const;

    // Reaches every member of the group once (not ourselves).
    std::optional<QString> post(const Amf3Value& message);
    // The neighbour with the next address up (or down) the ring from ours.
    std::optional<QString> sendToNeighbor(const Amf3Value& message, SendMode mode);
    // The member whose address is nearest to groupAddress, ourselves included. The receiver gets
    // SendToNotify with fromLocal true when it is the nearest it knows of; with false it should
    // pass the message on (sendToNearest again).
    std::optional<QString> sendToNearest(const Amf3Value& message, const QString& groupAddress);
    // std::nullopt while not connected.
    std::optional<QString> convertPeerIDToGroupAddress(const QString& peerID) const;

    // Object replication by index. Ranges are inclusive and at most
    // PeerSettings::maxReplicationRange long (longer ones are refused and logged). Members that
    // want an index we have send ReplicationRequest; answer it with writeRequestedObject or
    // denyRequestedObject. A wanted index arrives as ReplicationFetchResult, or
    // ReplicationFetchFailed once every member that has it denied it.
    bool addHaveObjects(qint64 first, qint64 last);
    bool removeHaveObjects(qint64 first, qint64 last);
    bool addWantObjects(qint64 first, qint64 last);
    bool removeWantObjects(qint64 first, qint64 last);
    void writeRequestedObject(qint64 requestID, const Amf3Value& object);
    void denyRequestedObject(qint64 requestID);

    // Leaves the group: neighbours see us disconnect, our streams on it are withdrawn.
    void leave();

    std::function<void(const PeerStatus&)> onStatus;

private:
    friend class PeerCore;

    std::weak_ptr<PeerCore> _core;
    GroupDescriptor _descriptor;
    QString _groupID;
    bool _connected = false;
};

} // namespace vorel::platform
