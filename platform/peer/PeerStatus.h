// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"

#include <QString>

namespace vorel::platform {

class PeerGroup;

// Every status event of the runtime. Connection events reach PeerConnection::onStatus (group join
// results there as well, naming the group); events of one group reach PeerGroup::onStatus; events
// of one stream reach PeerStream::onStatus.
enum class PeerStatusCode {
    // connection
    ConnectSuccess,   // the rendezvous issued our peer identity, or local-network mode started
    ConnectClosed,    // close() of a connected connection, or the rendezvous connection was lost
    ConnectFailed,    // the rendezvous could not be reached
    ConnectRejected,  // the rendezvous refused the developer key
    NetworkChange,    // not raised by this runtime: losing the rendezvous closes the connection
    PeerStreamClosed, // a remote peer went away (peerID): its direct streams are closed
    // group join results, on the connection (group set)
    GroupConnectSuccess,
    GroupConnectFailed,
    GroupConnectRejected,
    // group
    PostingNotify,                  // message, messageID
    SendToNotify,                   // message, groupAddress (sender), fromLocal
    NeighborConnect,                // groupAddress, peerID
    NeighborDisconnect,             // groupAddress, peerID
    MulticastStreamPublishNotify,   // streamName, peerID
    MulticastStreamUnpublishNotify, // streamName, peerID
    ReplicationRequest,             // index, requestID
    ReplicationFetchResult,         // index, message (the object)
    ReplicationFetchFailed,         // index
    // stream
    StreamPublishStart,  // streamName
    StreamPlayStart,     // streamName, peerID (the publisher)
    StreamPlayStop,      // streamName
    StreamPeerConnect,   // a peer started playing a stream we publish: peerID, streamName
    StreamSenderConnect, // a direct stream we play from peerID has connected
};

// The code as it appears in log lines, for example "group.posting.notify".
QString peerStatusCodeText(PeerStatusCode code);

struct PeerStatus {
    PeerStatus() = default;
    // An event with nothing but its code; the other fields are filled in by name.
    PeerStatus(PeerStatusCode statusCode) : code(statusCode) {}

    PeerStatusCode code = PeerStatusCode::ConnectClosed;
    // The group a join result is about; nullptr for every other event.
    const PeerGroup* group = nullptr;
    QString peerID;
    QString groupAddress;
    QString streamName;
    QString messageID;
    Amf3Value message;
    bool fromLocal = false;
    qint64 index = 0;
    qint64 requestID = 0;

    QString text() const { return peerStatusCodeText(code); }
};

} // namespace vorel::platform
