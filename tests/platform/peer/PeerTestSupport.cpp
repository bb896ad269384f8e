// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <algorithm>

namespace vorel::test {

using platform::PeerStatus;
using platform::PeerStatusCode;

// Gives the peer tests a small network on loopback: a rendezvous server, peers that connect to it,
// and helpers that join them to a group. addPeer and joinGroup attach handlers that append each
// status to the peer's own event lists, and tests read those lists through count and last. The
// helpers wait for each step to finish, so a test can go straight on to the next one. Here the
// connection's and the group's events are counted together.
int PeerNetwork::Peer::count(PeerStatusCode code) const {
    return static_cast<int>(std::count_if(groupEvents.begin(), groupEvents.end(),
                                          [code](const PeerStatus& status) { return status.code == code; }) +
                            std::count_if(connectionEvents.begin(), connectionEvents.end(),
                                          [code](const PeerStatus& status) { return status.code == code; }));
}

// Searches the group's events only, unlike count, and gives null when none match. The pointer
// leads into the vector, so the next recorded event may invalidate it.
const PeerStatus* PeerNetwork::Peer::last(PeerStatusCode code) const {
    for (auto it = groupEvents.rbegin(); it != groupEvents.rend(); ++it)
        if (it->code == code)
            return &*it;
    return nullptr;
}

PeerNetwork::PeerNetwork() : server(service::RendezvousOptions{}) {
    port = server.listen(QHostAddress::LocalHost, 0);
}

PeerNetwork::~PeerNetwork() {
    // The server is declared after the peers and would be destroyed before them; clearing here
    // lets the peers go while it still exists.
    peers.clear();
}

QString PeerNetwork::address() const {
    return QStringLiteral("ws://127.0.0.1:%1/").arg(port);
}

PeerNetwork::Peer& PeerNetwork::addPeer(const platform::PeerSettings& settings) {
    auto peer = std::make_unique<Peer>();
    peer->connection = std::make_unique<platform::PeerConnection>(settings);
    Peer* raw = peer.get();
    peer->connection->onStatus = [raw](const PeerStatus& status) { raw->connectionEvents.push_back(status); };
    // The server was built from default options too, so the key taken from a fresh default object
    // matches its own.
    peer->connection->connect(address(), service::RendezvousOptions().developerKey);
    peers.push_back(std::move(peer));
    waitUntil([raw] { return raw->connection->connected(); });
    // The reference stays valid when more peers are added, because the vector moves only the
    // unique_ptrs and not the peers.
    return *raw;
}

bool PeerNetwork::joinGroup(Peer& peer, const platform::GroupDescriptor& descriptor) {
    peer.group = peer.connection->joinGroup(descriptor.toText(false));
    if (!peer.group)
        return false;
    Peer* raw = &peer;
    peer.group->onStatus = [raw](const PeerStatus& status) { raw->groupEvents.push_back(status); };
    return waitUntil([raw] { return raw->group->connected(); });
}

// Joins the peers one after another and then waits once for the neighbour counts; timeoutMs bounds
// only that last wait. With two peers each must count 1 neighbour, with a single peer 0.
bool PeerNetwork::joinAll(const platform::GroupDescriptor& descriptor, int timeoutMs) {
    for (auto& peer : peers)
        if (!joinGroup(*peer, descriptor))
            return false;
    const int others = static_cast<int>(peers.size()) - 1;
    return waitUntil(
        [this, others] {
            return std::all_of(peers.begin(), peers.end(),
                               [others](const auto& peer) { return peer->group->neighborCount() == others; });
        },
        timeoutMs);
}

// Separate callers, even in different processes, get the same descriptor from the same name. The
// multicast address is left unset, so a test in local mode must add its own.
platform::GroupDescriptor testGroup(const QString& name) {
    platform::GroupDescriptor descriptor;
    descriptor.groupName = name;
    descriptor.multicastEnabled = true;
    descriptor.postingEnabled = true;
    descriptor.serverChannelEnabled = true;
    descriptor.objectReplicationEnabled = true;
    descriptor.routingEnabled = true;
    descriptor.ipMulticastMemberUpdatesEnabled = true;
    return descriptor;
}

} // namespace vorel::test
