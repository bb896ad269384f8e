// SPDX-License-Identifier: MIT
#include "service/ProxyHeader.h"

#include <QList>
#include <QtEndian>

#include <cstring>

namespace vorel::service {

namespace {

// Decides whether the bytes received so far start with a proxy header, which client address it
// names and how many bytes it takes up. parse picks the form by its signature and hands the bytes,
// signature included, to parseText or parseBinary. Nothing is kept between calls: after
// Incomplete, the caller comes again with the same bytes from the start and more behind them.
constexpr QByteArrayView textSignature = "PROXY ";
constexpr char binarySignatureBytes[] = "\r\n\r\n\0\r\nQUIT\n";
// The length is given outright because the signature has a NUL as its fifth byte, where a search
// for the end would stop; the 1 taken off is the literal's own terminator, which leaves 12 bytes.
constexpr QByteArrayView binarySignature(binarySignatureBytes, sizeof binarySignatureBytes - 1);
constexpr qsizetype maxTextLength = 107;
constexpr qsizetype binaryFixedLength = 16;

ProxyHeader invalid() {
    return {ProxyHeader::Status::Invalid, {}, 0};
}

ProxyHeader complete(QHostAddress source, qsizetype length) {
    return {ProxyHeader::Status::Complete, std::move(source), length};
}

// A port as the text form writes it: decimal, no sign, no leading zero.
bool isPort(const QByteArray& text) {
    // "0" passes, "080" does not.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return false;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port <= 65535;
}

// The protocol check refuses an IPv6 address in a TCP4 line and the reverse; the scope check
// refuses one such as "fe80::1%eth0".
bool isAddress(const QByteArray& text, QAbstractSocket::NetworkLayerProtocol family, QHostAddress& address) {
    return address.setAddress(QString::fromLatin1(text)) && address.protocol() == family &&
           address.scopeId().isEmpty();
}

// "PROXY TCP4 SOURCE DESTINATION SOURCEPORT DESTINATIONPORT\r\n", or "PROXY UNKNOWN ...\r\n".
ProxyHeader parseText(QByteArrayView bytes) {
    const qsizetype end = bytes.first(std::min(bytes.size(), maxTextLength)).indexOf("\r\n");
    // Below 107 bytes the line end may still come; from 107 on it can't, so a peer that never ends
    // its line is not waited for.
    if (end < 0)
        return bytes.size() >= maxTextLength ? invalid() : ProxyHeader{};
    const QByteArrayView line = bytes.first(end);
    const qsizetype length = end + 2;
    // Empty words (two spaces in a row) fail below as addresses or ports.
    const QList<QByteArray> words = line.toByteArray().split(' ');
    if (words.size() >= 2 && words[1] == "UNKNOWN")
        return complete({}, length);
    if (words.size() != 6)
        return invalid();
    const auto family = words[1] == "TCP4"   ? QAbstractSocket::IPv4Protocol
                        : words[1] == "TCP6" ? QAbstractSocket::IPv6Protocol
                                             : QAbstractSocket::UnknownNetworkLayerProtocol;
    QHostAddress source;
    QHostAddress destination;
    // The destination and both ports are checked though only the source is kept, so a line
    // malformed anywhere is refused whole.
    if (family == QAbstractSocket::UnknownNetworkLayerProtocol || !isAddress(words[2], family, source) ||
        !isAddress(words[3], family, destination) || !isPort(words[4]) || !isPort(words[5]))
        return invalid();
    return complete(source, length);
}

// Signature, version and command, family and transport, two bytes of big-endian length, then the
// addresses and whatever the proxy adds.
ProxyHeader parseBinary(QByteArrayView bytes) {
    if (bytes.size() < binaryFixedLength)
        return {};
    // char may be signed: without the cast a length byte of 0xC8 would count as -56.
    const auto byte = [&](qsizetype at) { return static_cast<quint8>(bytes[at]); };
    const int versionAndCommand = byte(12);
    const int familyAndTransport = byte(13);
    const qsizetype bodyLength = (qsizetype(byte(14)) << 8) | byte(15);
    const qsizetype length = binaryFixedLength + bodyLength;
    // Checked before waiting for the body, so a header that announces more than 240 bytes after
    // the fixed 16 is refused at once.
    if ((versionAndCommand >> 4) != 2 || (versionAndCommand & 0xf) > 1 || length > ProxyHeader::maxLength)
        return invalid();
    if (bytes.size() < length)
        return {};
    const bool local = (versionAndCommand & 0xf) == 0;
    const QByteArrayView body = bytes.sliced(binaryFixedLength, bodyLength);
    // A local connection goes to case 0 whatever family it states, so its addresses are skipped
    // unread.
    switch (local ? 0 : familyAndTransport) {
    case 0x11: // TCP over IPv4
        // Two addresses of 4 bytes and two ports of 2; a longer body is fine, as length already
        // covers the rest.
        if (body.size() < 12)
            return invalid();
        return complete(QHostAddress(qFromBigEndian<quint32>(body.data())), length);
    case 0x21: { // TCP over IPv6
        if (body.size() < 36)
            return invalid();
        Q_IPV6ADDR address;
        std::memcpy(address.c, body.data(), sizeof address.c);
        return complete(QHostAddress(address), length);
    }
    case 0x00: // the proxy's own connection, or a client it cannot name
        return complete({}, length);
    default:
        return invalid();
    }
}

} // namespace

// The signatures differ in their first byte, so bytes that have begun match one at most. A
// matching start such as "PRO" gives Incomplete, as does empty input, which matches the first
// signature over zero bytes.
ProxyHeader ProxyHeader::parse(QByteArrayView bytes) {
    for (const QByteArrayView signature : {textSignature, binarySignature}) {
        const qsizetype compared = std::min(bytes.size(), signature.size());
        if (bytes.first(compared) != signature.first(compared))
            continue;
        if (compared < signature.size())
            return {};
        return signature == textSignature ? parseText(bytes) : parseBinary(bytes);
    }
    return invalid();
}

} // namespace vorel::service
