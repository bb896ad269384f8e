// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace vorel::platform {

// What the peer runtime may use and how much it takes from other peers. Everything a peer sends
// is outside input: the bounds below hold for every remote peer on its own.
struct PeerSettings {
    // The local addresses ICE gathers candidates on; remote candidates outside them are dropped.
    // Empty: every address the system offers (loopback and veth interfaces excepted, as libnice
    // does). Tests and benchmarks use loopbackOnly().
    QStringList allowedAddresses;
    // "stun://host:port" and "turn(s)://user:password@host:port"; none by default.
    QString stunServer;
    QStringList turnServers;

    // Our own liveness check on each data channel: ICE keeps a killed peer "connected" for most
    // of a minute, so a peer that sends nothing for peerTimeoutMs is taken for gone.
    int heartbeatIntervalMs = 1000;
    int peerTimeoutMs = 3500;

    // Members a group connects to; further members are not introduced.
    int maxGroupMembers = 16;
    // A data-channel message above this size is dropped (and logged) unread, and one of ours is not
    // sent. The SCTP transport carries messages of up to 64 KiB.
    int maxMessageBytes = 60 * 1024;
    // Messages one peer may send per second; beyond that they are dropped (and logged) until the
    // next second begins.
    int maxMessagesPerSecond = 500;
    // The largest replication range one have or want message may name, and the indices a peer may
    // ask for at once.
    qint64 maxReplicationRange = 4096;

    // Where received sound plays: a GStreamer sink description ("autoaudiosink", "fakesink
    // sync=true" where nothing may be heard).
    QString audioOutput = QStringLiteral("autoaudiosink");

    // Candidates on 127.0.0.1 only and received sound into a clock-paced fakesink: what tests,
    // benchmarks and the headless bot use.
    static PeerSettings loopbackOnly();
};

} // namespace vorel::platform
