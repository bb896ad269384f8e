// SPDX-License-Identifier: MIT
#include "peer/RTMFPGroup.h"

#include "platform/peer/GroupDescriptor.h"
#include "platform/peer/PeerStatus.h"
#include "ui/Log.h"

namespace vorel {

using platform::PeerStatus;
using platform::PeerStatusCode;

// Adds groups to a peer connection, passes their multicast streams on to the connection's own
// callbacks and delivers join results. A group made by name takes its descriptor from here, where
// withLocalArea decides on the multicast address, so the connection must be opened in its mode
// before the group is created. Status events that are not join results go on to RTMFP.
platform::GroupDescriptor RTMFPGroup::groupDescriptor(const QString& name, bool localArea) {
    platform::GroupDescriptor descriptor;
    descriptor.groupName = name;
    descriptor.minGroupVersion = 1;
    descriptor.multicastEnabled = true;
    descriptor.postingEnabled = true;
    descriptor.serverChannelEnabled = true;
    descriptor.objectReplicationEnabled = true;
    descriptor.routingEnabled = true;
    descriptor.ipMulticastMemberUpdatesEnabled = true;
    if (localArea)
        descriptor.ipMulticastAddress = IP_MULTICAST_ADDRESS;
    return descriptor;
}

std::shared_ptr<Group> RTMFPGroup::createNewGroup(const QString& name) {
    return createNewGroup(groupDescriptor(name, withLocalArea));
}

std::shared_ptr<Group> RTMFPGroup::createNewGroup(const platform::GroupDescriptor& descriptor) {
    auto group = std::make_shared<Group>(weak_from_this(), descriptor);
    // The list shares ownership, so a group lives at least as long as it stays listed, even if the
    // caller drops the returned pointer.
    groups.push_back(group);
    // The owner may keep a group longer than its connection.
    const std::weak_ptr<RTMFPGroup> self = std::static_pointer_cast<RTMFPGroup>(shared_from_this());
    // The connection's callback is looked up at each event, so it may be set or replaced after the
    // group was created. Once the connection is gone, the event is dropped.
    group->onMulticastStreamPublish = [self](const QString& name,
                                             const std::shared_ptr<platform::PeerStream>& stream) {
        if (const auto connection = self.lock(); connection && connection->onMulticastStreamPublish)
            connection->onMulticastStreamPublish(name, stream);
    };
    group->onMulticastStreamUnpublish = [self](const QString& name) {
        if (const auto connection = self.lock(); connection && connection->onMulticastStreamUnpublish)
            connection->onMulticastStreamUnpublish(name);
    };
    return group;
}

void RTMFPGroup::multicastPublish(const QString& name) {
    // Only the group created first and still listed publishes; with no group the call does
    // nothing.
    if (!groups.empty())
        groups.front()->multicastPublish(name);
}

void RTMFPGroup::multicastUnpublish() {
    if (!groups.empty())
        groups.front()->multicastUnpublish();
}

void RTMFPGroup::_onStatus(const PeerStatus& status) {
    Log::add(QStringLiteral("RTMFPGroup._onStatus: ") + status.text());
    // This names the member to call, not its current value. The function is read only after the
    // groups have reacted, so a handler they replace meanwhile is the one that runs.
    std::function<void(const platform::PeerGroup*)> RTMFPGroup::*callback = nullptr;
    switch (status.code) {
    case PeerStatusCode::GroupConnectSuccess:
        groupConnected = true;
        callback = &RTMFPGroup::onGroupSuccess;
        break;
    case PeerStatusCode::GroupConnectFailed:
        groupConnected = false;
        callback = &RTMFPGroup::onGroupFailed;
        break;
    case PeerStatusCode::GroupConnectRejected:
        groupConnected = false;
        callback = &RTMFPGroup::onGroupRejected;
        break;
    default:
        RTMFP::_onStatus(status);
        return;
    }
    // A callback may create or drop groups.
    const std::vector<std::shared_ptr<Group>> current = groups;
    for (const auto& group : current)
        if (group->handle.get() == status.group)
            group->_onJoinResult(status);
    // Called after the group has processed its result, so the handler finds it up to date.
    if (this->*callback)
        (this->*callback)(status.group);
}

} // namespace vorel
