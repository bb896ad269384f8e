// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace vorel::platform {

// One message between two peers on their data channel: an AMF3 object whose short member names
// say what it carries. Decoding treats the bytes as hostile: the codec's AMF3 bounds, every field
// checked for its type and size, anything else refused.
struct PeerMessage {
    enum class Type {
        Heartbeat,     // -
        Join,          // group: the sender is a member
        Leave,         // group
        Post,          // group, id, body
        Directed,      // group, id, address (the destination), body
        Publish,       // group, name: a stream announced
        Unpublish,     // group, name
        Play,          // group, name: send me that stream
        Stop,          // group, name
        StreamMessage, // group, name, handler, arguments
        Have,          // group, first, last
        NoHave,        // group, first, last
        Request,       // group, requestID, index
        Object,        // group, requestID, index, body
        Deny,          // group, requestID, index
    };

    static constexpr qsizetype MAX_TEXT = 1024;
    static constexpr qsizetype MAX_ARGUMENTS = 64;

    explicit PeerMessage(Type messageType = Type::Heartbeat, QString groupID = {})
        : type(messageType), group(std::move(groupID)) {}

    Type type = Type::Heartbeat;
    // The group's identity; empty for direct streams and heartbeats.
    QString group;
    QString id;
    QString name;
    QString address;
    QString handler;
    Amf3Value body;
    std::vector<Amf3Value> arguments;
    qint64 first = 0;
    qint64 last = 0;
    qint64 requestID = 0;
    qint64 index = 0;

    QByteArray encode() const;
    static std::optional<PeerMessage> decode(QByteArrayView bytes);
};

} // namespace vorel::platform
