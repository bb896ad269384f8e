// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

namespace vorel::service {

// What the room server allows one client and one room. The defaults are generous for people
// drawing (a fast pencil sends about ten records a second) and tight enough that a broken or
// hostile client cannot take the service down; tests shrink them.
struct RoomLimits {
    // Token bucket per connection: messages may come in bursts of messageBurst, and are refilled
    // at messagesPerSecond. A client that empties the bucket is disconnected.
    double messagesPerSecond = 100;
    double messageBurst = 400;
    // Frames that are not JSON objects or whose sign does not match; more and the client goes.
    int maxBadFrames = 20;
    // Bytes written to a client and not yet taken by it; a client that stops reading goes.
    qint64 maxPendingWriteBytes = qint64(16) << 20;
    // A late joiner is sent the round so far while fewer than this many bytes wait for it, and
    // more once it has read half of them: a round of any size reaches it at its own pace.
    qint64 replayWindowBytes = qint64(1) << 20;
    // A connection that has not joined a room by then is closed.
    int joinTimeoutMs = 30'000;
    // A trusted proxy names the client at once; a connection from it that has not by then is closed.
    int proxyHeaderTimeoutMs = 5'000;
    // Kick attempts with a wrong password before the connection is closed.
    int maxWrongKicks = 3;
    // Open connections in all, and from one address: one host opening connections by the
    // hundred must not lock everyone else out. A school behind one address still fits.
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 32;
    // Members that vanish without a word (a phone that lost its network) are found by TCP
    // keep-alive: probes after this much silence, and the connection goes when they stay
    // unanswered for keepAliveProbes * keepAliveIntervalSeconds more. What the server writes and
    // nobody acknowledges closes the connection after deadPeerTimeoutSeconds. The protocol has
    // no ping of its own and a member may watch for hours without sending, so silence from the
    // client alone closes nothing.
    int keepAliveIdleSeconds = 60;
    int keepAliveIntervalSeconds = 10;
    int keepAliveProbes = 6;
    int deadPeerTimeoutSeconds = 120;
    int maxNameLength = 64;
    int maxChatLength = 1000;
    // The relayed messages of one round that a late joiner is sent; when a round's log reaches
    // this size the round ends early, recorded and cleared like any other.
    qint64 maxRoundLogBytes = qint64(32) << 20;
    // The remaining round time is sent to everyone at this interval, besides on joining.
    int timeSyncIntervalMs = 60'000;
    // How often one member is asked for a thumbnail of the room while it is drawn in.
    int thumbnailIntervalMs = 120'000;
    // How long after the request an uploaded log is accepted for the round that ended.
    int uploadGraceMs = 120'000;
    // Largest accepted upload (a drawing log or a thumbnail).
    qint64 maxUploadBytes = qint64(32) << 20;
};

} // namespace vorel::service
