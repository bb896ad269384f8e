// SPDX-License-Identifier: MIT
#pragma once

#include "peer/Group.h"
#include "peer/RTMFP.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::platform {
class PeerGroup;
struct GroupDescriptor;
} // namespace vorel::platform

namespace vorel {

// A peer connection that also creates groups and hands each its join result. Create with
// std::make_shared.
class RTMFPGroup : public RTMFP {
public:
    static inline const QString IP_MULTICAST_ADDRESS = QStringLiteral("224.0.0.255:30000");

    std::vector<std::shared_ptr<Group>> groups;
    // The result of the last join of any group.
    bool groupConnected = false;

    std::function<void(const platform::PeerGroup* group)> onGroupSuccess;
    std::function<void(const platform::PeerGroup* group)> onGroupFailed;
    std::function<void(const platform::PeerGroup* group)> onGroupRejected;
    std::function<void(const QString& name, const std::shared_ptr<platform::PeerStream>& stream)>
        onMulticastStreamPublish;
    std::function<void(const QString& name)> onMulticastStreamUnpublish;

    // The group of every service this program uses, under that name; on the local network it
    // also announces its members on IP_MULTICAST_ADDRESS.
    std::shared_ptr<Group> createNewGroup(const QString& name);
    std::shared_ptr<Group> createNewGroup(const platform::GroupDescriptor& descriptor);
    static platform::GroupDescriptor groupDescriptor(const QString& name, bool localArea);

    // The own multicast stream of the first group.
    void multicastPublish(const QString& name = Group::DEFAULT_PUBLISH_NAME);
    void multicastUnpublish();

protected:
    void _onStatus(const platform::PeerStatus& status) override;
};

} // namespace vorel
