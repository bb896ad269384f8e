// SPDX-License-Identifier: MIT
#include "platform/peer/PeerStatus.h"

namespace vorel::platform {

// Turns a status code into a fixed dotted text through one switch, which PeerStatus::text() uses
// as well. The switch has no default label, so a compiler that checks enum switches can point out
// a code added without a text. It keeps no state.
QString peerStatusCodeText(PeerStatusCode code) {
    switch (code) {
    case PeerStatusCode::ConnectSuccess:
        return QStringLiteral("connect.success");
    case PeerStatusCode::ConnectClosed:
        return QStringLiteral("connect.closed");
    case PeerStatusCode::ConnectFailed:
        return QStringLiteral("connect.failed");
    case PeerStatusCode::ConnectRejected:
        return QStringLiteral("connect.rejected");
    case PeerStatusCode::NetworkChange:
        return QStringLiteral("connect.networkChange");
    // The prefix is "connect" although a stream is named, because the event belongs to the
    // connection.
    case PeerStatusCode::PeerStreamClosed:
        return QStringLiteral("connect.peerStreamClosed");
    // Join results carry the "group" prefix although they are delivered on the connection: the
    // text tells what the event is about, not which handler receives it.
    case PeerStatusCode::GroupConnectSuccess:
        return QStringLiteral("group.connect.success");
    case PeerStatusCode::GroupConnectFailed:
        return QStringLiteral("group.connect.failed");
    case PeerStatusCode::GroupConnectRejected:
        return QStringLiteral("group.connect.rejected");
    case PeerStatusCode::PostingNotify:
        return QStringLiteral("group.posting.notify");
    case PeerStatusCode::SendToNotify:
        return QStringLiteral("group.sendTo.notify");
    case PeerStatusCode::NeighborConnect:
        return QStringLiteral("group.neighbor.connect");
    case PeerStatusCode::NeighborDisconnect:
        return QStringLiteral("group.neighbor.disconnect");
    // The texts of the two multicast codes say only "group.stream", so searching a log for the
    // enumerator's name does not find them.
    case PeerStatusCode::MulticastStreamPublishNotify:
        return QStringLiteral("group.stream.publishNotify");
    case PeerStatusCode::MulticastStreamUnpublishNotify:
        return QStringLiteral("group.stream.unpublishNotify");
    case PeerStatusCode::ReplicationRequest:
        return QStringLiteral("group.replication.request");
    case PeerStatusCode::ReplicationFetchResult:
        return QStringLiteral("group.replication.fetchResult");
    case PeerStatusCode::ReplicationFetchFailed:
        return QStringLiteral("group.replication.fetchFailed");
    case PeerStatusCode::StreamPublishStart:
        return QStringLiteral("stream.publish.start");
    case PeerStatusCode::StreamPlayStart:
        return QStringLiteral("stream.play.start");
    case PeerStatusCode::StreamPlayStop:
        return QStringLiteral("stream.play.stop");
    case PeerStatusCode::StreamPeerConnect:
        return QStringLiteral("stream.peerConnect");
    case PeerStatusCode::StreamSenderConnect:
        return QStringLiteral("stream.senderConnect");
    }
    // Reached only when the value matches no enumerator, for example after a cast from an integer;
    // it also gives the function a result on every path.
    return QStringLiteral("unknown");
}

} // namespace vorel::platform
