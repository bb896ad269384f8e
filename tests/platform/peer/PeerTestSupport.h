// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/GroupDescriptor.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerGroup.h"
#include "platform/peer/PeerStream.h"
#include "service/RendezvousServer.h"

#include <memory>
#include <vector>

namespace vorel::test {

// A rendezvous on a free loopback port and peers that meet through it, each recording the
// events it sees.
class PeerNetwork {
public:
    struct Peer {
        // Declared first so the connection and group can still report while they go.
        std::vector<platform::PeerStatus> connectionEvents;
        std::vector<platform::PeerStatus> groupEvents;
        std::unique_ptr<platform::PeerConnection> connection;
        std::shared_ptr<platform::PeerGroup> group;

        int count(platform::PeerStatusCode code) const;
        const platform::PeerStatus* last(platform::PeerStatusCode code) const;
    };

    PeerNetwork();
    ~PeerNetwork();

    QString address() const;
    // A connected peer (waits for its identity).
    Peer& addPeer(const platform::PeerSettings& settings = platform::PeerSettings::loopbackOnly());
    // Joins the group on every peer and waits until all are each other's neighbours.
    bool joinAll(const platform::GroupDescriptor& descriptor, int timeoutMs = 10000);
    bool joinGroup(Peer& peer, const platform::GroupDescriptor& descriptor);

    std::vector<std::unique_ptr<Peer>> peers;
    service::RendezvousServer server;
    quint16 port = 0;
};

platform::GroupDescriptor testGroup(const QString& name);

} // namespace vorel::test
