// SPDX-License-Identifier: MIT
#include "service/ProxyHeader.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using service::ProxyHeader;
using Status = ProxyHeader::Status;

// Feeds ProxyHeader::parse a table of byte strings and checks the status, the client address and
// the header length it reports. Text headers are written out as literals. Binary ones are put
// together here from the 12-byte signature, a version and command byte, a family and transport
// byte, and the body's length with its high byte first, so a 12-byte body is announced as 00 0c
// and makes a 28-byte header.
QByteArray binary(int versionAndCommand, int familyAndTransport, const QByteArray& body) {
    QByteArray header("\r\n\r\n\0\r\nQUIT\n", 12);
    header.append(char(versionAndCommand));
    header.append(char(familyAndTransport));
    header.append(char(body.size() >> 8));
    header.append(char(body.size() & 0xff));
    return header + body;
}

// 10.0.0.1 to 127.0.0.1, port 54321 to 8080.
const QByteArray v4Addresses = QByteArray::fromHex("0a0000017f000001d4311f90");
// A room frame, as the client sends it right after its proxy's header.
const QByteArray frame("\x00\x02{}", 4);
// Two 16-byte addresses and two 2-byte ports make 36 bytes, which with the 16 bytes before them
// give the length of 52 expected below.
const QByteArray v6Addresses = QByteArray::fromHex("20010db8000000000000000000000001"
                                                   "00000000000000000000000000000001"
                                                   "d431"
                                                   "1f90");

struct Case {
    const char* what;
    QByteArray bytes;
    Status status;
    const char* source;
    // Bytes the header takes up, without what the client sent after it. It is 0 in the cases that
    // are not Complete.
    qsizetype length;
};

TEST(ProxyHeaderTest, ReadsTheClientAddressOfBothFormsAndRefusesAnythingElse) {
    const QByteArray text4("PROXY TCP4 10.0.0.1 127.0.0.1 54321 8080\r\n");
    const QByteArray text6("PROXY TCP6 2001:db8::1 ::1 54321 8080\r\n");
    const QByteArray binary4 = binary(0x21, 0x11, v4Addresses);
    // 16 bytes of header and 12 of addresses come before the filler, so the whole is exactly
    // maxLength, the boundary that must still be accepted.
    const QByteArray longest = binary(0x21, 0x11, v4Addresses + QByteArray(ProxyHeader::maxLength - 28, 'x'));
    // Incomplete means that more bytes could still make a header, Invalid that none could. Four of
    // twelve announced address bytes are therefore Incomplete, while a body announced as 8 bytes
    // is all there and too short for IPv4. A room frame is refused after four bytes because its
    // first one begins neither form.
    const std::vector<Case> cases{
        {"text, IPv4, with the client's bytes after it", text4 + frame, Status::Complete, "10.0.0.1",
         text4.size()},
        {"text, IPv6", text6, Status::Complete, "2001:db8::1", text6.size()},
        {"text, client unknown", "PROXY UNKNOWN\r\n", Status::Complete, "", 15},
        {"text, cut short", text4.first(20), Status::Incomplete, "", 0},
        {"text signature, cut short", "PRO", Status::Incomplete, "", 0},
        {"text, family and address differ", "PROXY TCP4 2001:db8::1 ::1 1 2\r\n", Status::Invalid, "", 0},
        {"text, port out of range", "PROXY TCP4 10.0.0.1 127.0.0.1 65536 80\r\n", Status::Invalid, "", 0},
        {"text, two spaces", "PROXY TCP4  10.0.0.1 127.0.0.1 1 80\r\n", Status::Invalid, "", 0},
        {"text, a host name", "PROXY TCP4 example 127.0.0.1 1 80\r\n", Status::Invalid, "", 0},
        {"text, no line end within its longest", "PROXY TCP4 " + QByteArray(200, '1'), Status::Invalid, "",
         0},
        {"binary, IPv4, with the client's bytes after it", binary4 + frame, Status::Complete, "10.0.0.1",
         binary4.size()},
        {"binary, IPv6", binary(0x21, 0x21, v6Addresses), Status::Complete, "2001:db8::1", 52},
        {"binary, the proxy's own connection", binary(0x20, 0x00, {}), Status::Complete, "", 16},
        {"binary, additions after the addresses skipped", longest, Status::Complete, "10.0.0.1",
         ProxyHeader::maxLength},
        {"binary, cut in its addresses", binary4.first(20), Status::Incomplete, "", 0},
        {"binary, longer than read",
         binary(0x21, 0x11, v4Addresses + QByteArray(ProxyHeader::maxLength, 'x')), Status::Invalid, "", 0},
        {"binary, addresses shorter than their family", binary(0x21, 0x11, v4Addresses.first(8)),
         Status::Invalid, "", 0},
        {"binary, unknown version", binary(0x31, 0x11, v4Addresses), Status::Invalid, "", 0},
        {"binary, unknown command", binary(0x22, 0x11, v4Addresses), Status::Invalid, "", 0},
        {"binary, datagrams", binary(0x21, 0x12, v4Addresses), Status::Invalid, "", 0},
        {"a room frame", frame, Status::Invalid, "", 0},
        {"an HTTP request", "GET / HTTP/1.1\r\n", Status::Invalid, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyHeader header = ProxyHeader::parse(c.bytes);
        EXPECT_EQ(header.status, c.status);
        // Compared as addresses, so the way an IPv6 address is spelled does not matter.
        EXPECT_EQ(header.source, QHostAddress(QString::fromLatin1(c.source)));
        EXPECT_EQ(header.length, c.length);
    }
}

} // namespace
} // namespace vorel::test
