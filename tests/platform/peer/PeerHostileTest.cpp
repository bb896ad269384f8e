// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace vorel;
using platform::Amf3Value;
using platform::PeerSettings;
using platform::PeerStatusCode;

// Sends peers and the rendezvous server input beyond their limits and checks that it is dropped or
// refused while the rest keeps working. The first tests use PeerNetwork, with different settings
// for sender and receiver where the receiver's limits are at stake. The last one talks JSON to the
// server over a bare web socket through RawRendezvousClient, which has to finish its hello
// exchange before it sends anything else. Refusals are seen as the absence of a message after a
// fixed wait.
TEST(PeerHostile, FloodsAndOversizedPostsAreDroppedByTheReceiver) {
    test::PeerNetwork network;
    PeerSettings generous = PeerSettings::loopbackOnly();
    generous.maxMessagesPerSecond = 100000;
    generous.maxMessageBytes = 1 << 20;
    PeerSettings strict = PeerSettings::loopbackOnly();
    strict.maxMessagesPerSecond = 20;
    strict.maxMessageBytes = 16 * 1024;
    auto& flooder = network.addPeer(generous);
    auto& receiver = network.addPeer(strict);
    ASSERT_TRUE(network.joinAll(test::testGroup(QStringLiteral("hostile"))));

    ASSERT_TRUE(flooder.group->post(Amf3Value(QByteArray(32 * 1024, 'x'))));
    for (int i = 0; i < 200; ++i)
        flooder.group->post(Amf3Value::integer(i));
    test::waitUntil([] { return false; }, 1000);
    const int delivered = receiver.count(PeerStatusCode::PostingNotify);
    // At most one second's worth (a second boundary may fall inside the burst), never the
    // oversized post.
    EXPECT_GT(delivered, 0);
    EXPECT_LE(delivered, 2 * strict.maxMessagesPerSecond);
    for (const auto& status : receiver.groupEvents)
        EXPECT_NE(status.message.type(), Amf3Value::Type::ByteArray);
    // The flood ends; the link stays and the next second's posts arrive again.
    test::waitUntil([] { return false; }, 1100);
    receiver.groupEvents.clear();
    ASSERT_TRUE(flooder.group->post(Amf3Value("after the flood")));
    ASSERT_TRUE(test::waitUntil([&] { return receiver.count(PeerStatusCode::PostingNotify) == 1; }));
}

TEST(PeerHostile, OwnPostAboveTheMessageBoundIsNotSent) {
    test::PeerNetwork network;
    auto& a = network.addPeer();
    // A second member is present, so the refusal below cannot be put down to an empty group.
    network.addPeer();
    ASSERT_TRUE(network.joinAll(test::testGroup(QStringLiteral("big"))));
    // The payload alone is as large as the bound, and AMF3 encoding adds a marker and a length to
    // it, so the whole message is over the limit.
    EXPECT_FALSE(a.group->post(Amf3Value(QByteArray(a.connection->settings().maxMessageBytes, 'x'))));
}

namespace {

// A raw client of the rendezvous, to try what a well-behaved peer never sends.
class RawRendezvousClient {
public:
    // Performs the handshake before returning: it opens the socket, waits for the connection,
    // sends hello with the default developer key and takes the peer ID from the first reply. The
    // message handler is connected before open(), so that reply cannot be missed.
    explicit RawRendezvousClient(const QString& address) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            // Text that is not a JSON object is stored as an empty object, which count() matches
            // to no named type.
            received.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        socket.open(QUrl(address));
        test::waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
        send({{QStringLiteral("type"), QStringLiteral("hello")},
              {QStringLiteral("key"), service::RendezvousOptions().developerKey}});
        test::waitUntil([this] { return !received.empty(); });
        peerID = received.front().value(QStringLiteral("peerID")).toString();
    }
    void send(const QJsonObject& message) {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    // Counts over everything received since the connection was made, so the checks in the test
    // compare running totals.
    int count(const QString& type) const {
        return static_cast<int>(
            std::count_if(received.begin(), received.end(), [&type](const QJsonObject& m) {
                return m.value(QStringLiteral("type")).toString() == type;
            }));
    }

    QWebSocket socket;
    // Kept in order of arrival: front() is the reply to hello and back() is the newest message.
    std::vector<QJsonObject> received;
    QString peerID;
};

} // namespace

TEST(RendezvousServer, MembershipAndSignalsStayInsideTheGroup) {
    test::PeerNetwork network;
    RawRendezvousClient member(network.address());
    RawRendezvousClient outsider(network.address());
    ASSERT_EQ(member.peerID.size(), 64);
    const QString group = test::testGroup(QStringLiteral("private")).groupID();
    const QString other = test::testGroup(QStringLiteral("other")).groupID();
    member.send({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("group"), group}});
    outsider.send({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("group"), other}});
    ASSERT_TRUE(test::waitUntil([&] {
        return member.count(QStringLiteral("joined")) == 1 && outsider.count(QStringLiteral("joined")) == 1;
    }));
    // The outsider learns nobody, and its signals to a member of another group go nowhere.
    EXPECT_TRUE(outsider.received.back().value(QStringLiteral("members")).toArray().isEmpty());
    outsider.send({{QStringLiteral("type"), QStringLiteral("signal")},
                   {QStringLiteral("to"), member.peerID},
                   {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")}}}});
    // A name that is not a group digest is refused.
    outsider.send(
        {{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("group"), QStringLiteral("*")}});
    // One wait covers both attempts, the signal across groups and the join with a bad name.
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(member.count(QStringLiteral("signal")), 0);
    EXPECT_EQ(member.count(QStringLiteral("memberJoined")), 0);
    // Still the one confirmation from the first join, so the bad name was not acknowledged.
    EXPECT_EQ(outsider.count(QStringLiteral("joined")), 1);

    // Once in the same group they hear of each other and may signal.
    outsider.send({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("group"), group}});
    ASSERT_TRUE(test::waitUntil([&] { return member.count(QStringLiteral("memberJoined")) == 1; }));
    outsider.send({{QStringLiteral("type"), QStringLiteral("signal")},
                   {QStringLiteral("to"), member.peerID},
                   {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")}}}});
    ASSERT_TRUE(test::waitUntil([&] { return member.count(QStringLiteral("signal")) == 1; }));
    // The outsider's message had no "from" field, so the server adds the sender's ID itself.
    EXPECT_EQ(member.received.back().value(QStringLiteral("from")).toString(), outsider.peerID);

    // Leaving tells the others; a closed connection leaves every group.
    outsider.socket.close();
    // No leave message was sent, so this notice comes from the closed socket alone.
    ASSERT_TRUE(test::waitUntil([&] { return member.count(QStringLiteral("memberLeft")) == 1; }));
    EXPECT_EQ(member.received.back().value(QStringLiteral("peerID")).toString(), outsider.peerID);
}
