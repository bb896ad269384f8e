// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QHostAddress>

namespace vorel::service {

// The header a TCP proxy in front of the service writes first on every connection it passes on,
// naming the client it came from (text form 1 or binary form 2 of the PROXY protocol). Only a
// peer the operator trusts may send it: from anyone else the bytes are the client's own.
struct ProxyHeader {
    enum class Status {
        // What came so far can still start a header.
        Incomplete,
        // Not a header, a malformed one, or one longer than maxLength.
        Invalid,
        Complete,
    };

    // The longest header read: form 1 is at most 107 bytes; form 2 brings IPv6 addresses (52
    // bytes) and what the proxy adds after them, which is skipped.
    static constexpr qsizetype maxLength = 256;

    // Reads the header at the start of bytes.
    static ProxyHeader parse(QByteArrayView bytes);

    Status status = Status::Incomplete;
    // The client's address; null when the proxy connected for itself (its health checks) or
    // did not know the client.
    QHostAddress source;
    // Bytes of the header; what follows is the client's.
    qsizetype length = 0;
};

} // namespace vorel::service
