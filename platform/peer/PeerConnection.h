// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/PeerSettings.h"
#include "platform/peer/PeerStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorel::platform {

class PeerCore;
class PeerGroup;
class PeerStream;

// One peer connection: this process's identity among peers, its groups and its streams. It meets
// other peers either through the rendezvous service (connect) or, without any server, through the
// IP multicast member updates of its groups on the local network (connectLocal). Each remote peer
// gets one WebRTC connection (one GStreamer webrtcbin, data and media bundled on one ICE
// connection) that every group and direct stream shared with that peer uses.
//
// Lives on the Qt thread, like everything it calls back. Groups and streams it makes hold it
// weakly: after close() or destruction their operations do nothing and return none.
class PeerConnection {
public:
    explicit PeerConnection(PeerSettings settings = {});
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Connects to the rendezvous service at "ws://host:port/" with the developer key it checks.
    // Ends in ConnectSuccess (nearID() known), ConnectRejected or ConnectFailed.
    void connect(const QString& address, const QString& developerKey);
    // Serverless local-network mode: makes its own peer identity and reports ConnectSuccess at
    // once; members of a group are found through the group's IP multicast address.
    void connectLocal();
    // Leaves every group, closes every stream and peer connection; reports ConnectClosed when it
    // was connected.
    void close();

    bool connected() const;
    bool isLocal() const;
    // Our peer identity (64 lower-case hexadecimal digits); empty until connected.
    QString nearID() const;
    const PeerSettings& settings() const;

    // Joins the group of a descriptor text (GroupDescriptor::toText, either form). The
    // result arrives as GroupConnectSuccess, GroupConnectFailed or GroupConnectRejected on
    // onStatus, naming the returned group. nullptr while not connected or for a malformed text.
    std::shared_ptr<PeerGroup> joinGroup(const QString& descriptorText);
    // A stream on a joined group (the descriptor text of joinGroup, with or without
    // authorisations): publish() announces it to the group, play() plays a member's stream by
    // the name it was published under. nullptr while that group is not joined.
    std::shared_ptr<PeerStream> openGroupStream(const QString& descriptorText);
    // The direct one-to-one mode: a stream to publish() for peers that ask for it by our peer
    // identity, and a stream that plays the stream a peer published. Direct streams carry
    // messages only, and a peer can be reached only while it shares a group with us.
    std::shared_ptr<PeerStream> openDirectStream();
    std::shared_ptr<PeerStream> openDirectStream(const QString& peerID);

    // The ICE candidate lines gathered so far on every peer link: what the addresses setting let
    // through.
    QStringList localCandidates() const;

    // Connection events, group join results included; see PeerStatusCode.
    std::function<void(const PeerStatus&)> onStatus;
    // A peer plays our direct publish stream: the subscriber's stream, whose send() reaches that
    // one peer (peerID() names it). Every subscription is accepted.
    std::function<void(std::shared_ptr<PeerStream>)> onPeerConnect;

private:
    std::shared_ptr<PeerCore> _core;
};

} // namespace vorel::platform
