// SPDX-License-Identifier: MIT
#include "platform/net/TcpConnection.h"

#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

using test::waitUntil;

// Runs TcpConnection against a real QTcpServer on the loopback interface and checks which
// notifications it raises, and how often. record() wires the four callbacks to an Events, accept()
// produces a connected pair, and the tests then act on one end and watch the other. Expected
// events are awaited with waitUntil; for events that must not come, a predicate that stays false
// lets a fixed time pass before the counts are checked.
struct Events {
    int connects = 0;
    int closes = 0;
    QStringList errors;
    QByteArray data;
};

void record(TcpConnection& connection, Events& events) {
    connection.onConnect = [&events] { ++events.connects; };
    connection.onClose = [&events] { ++events.closes; };
    connection.onError = [&events](const QString& text) { events.errors << text; };
    connection.onData = [&events](const QByteArray& bytes) { events.data += bytes; };
}

class TcpConnectionTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, so the tests read serverPort() instead of assuming
    // a number.
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Connects `connection` to the test server and returns the server's side of it.
    QTcpSocket* accept(TcpConnection& connection) {
        connection.connect(QStringLiteral("127.0.0.1"), server.serverPort());
        // The two ends learn of the connection separately, so both are awaited. A timeout does not
        // stop the test here, and nextPendingConnection() may then return null; that is why
        // callers assert on the pointer. The socket is a child of the server and is deleted with
        // it.
        EXPECT_TRUE(waitUntil([&] { return server.hasPendingConnections() && connection.connected(); }));
        return server.nextPendingConnection();
    }

    QTcpServer server;
};

TEST_F(TcpConnectionTest, CarriesBytesBothWaysAndReportsTheRemoteClose) {
    TcpConnection connection;
    Events events;
    record(connection, events);
    QTcpSocket* peer = accept(connection);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(events.connects, 1);

    // The length is given because the data begins with a zero byte, where a plain C string would
    // end: 2 + 5 + 3 = 10 bytes.
    const QByteArray sent("\x00\x05hello\xe3\x81\x82", 10);
    connection.write(sent);
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += peer->readAll();
        return received.size() >= sent.size();
    }));
    EXPECT_EQ(received, sent);

    // Bytes written just before the close still arrive, and arrive before it.
    const QByteArray answer = QByteArray(100000, 'x') + "\r\n";
    peer->write(answer);
    peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return events.closes > 0; }));
    // The 100002 bytes may arrive in several onData calls; record() appends them, so the
    // comparison covers their order as well as their content.
    EXPECT_EQ(events.data, answer);
    EXPECT_EQ(events.closes, 1);
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_FALSE(connection.connected());
    EXPECT_THROW(connection.write("late"), TcpConnectionError);
}

TEST_F(TcpConnectionTest, RefusedPortEndsInOneErrorAndNothingElse) {
    // Read before close(), since a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    TcpConnection connection;
    Events events;
    record(connection, events);
    connection.connect(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitUntil([&] { return !events.errors.isEmpty(); }));
    waitUntil([] { return false; }, 100); // nothing more may follow
    EXPECT_EQ(events.errors.size(), 1);
    EXPECT_EQ(events.connects, 0);
    EXPECT_EQ(events.closes, 0);
    EXPECT_FALSE(connection.connected());
    EXPECT_THROW(connection.write("x"), TcpConnectionError);
}

TEST_F(TcpConnectionTest, OwnCloseRaisesNothingAndStopsDelivery) {
    TcpConnection connection;
    Events events;
    record(connection, events);
    QTcpSocket* peer = accept(connection);
    ASSERT_NE(peer, nullptr);
    // More than the system takes at once, so part of it still waits in the socket at the close.
    const QByteArray sent = QByteArray(8 << 20, 'b') + "bye";
    connection.write(sent);
    connection.close();
    EXPECT_FALSE(connection.connected());
    // The peer gets what was written, then the close.
    QByteArray received;
    // Each pass reads before it looks at the state, so bytes that came in together with the close
    // are collected before the wait ends.
    ASSERT_TRUE(waitUntil([&] {
        received += peer->readAll();
        return peer->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received.endsWith("bye"));
    EXPECT_EQ(events.closes, 0);
    EXPECT_TRUE(events.errors.isEmpty());
}

TEST_F(TcpConnectionTest, NotificationMayDestroyTheConnection) {
    auto connection = std::make_unique<TcpConnection>();
    int dataCalls = 0;
    int throwingCalls = 0;
    // The handler destroys the connection whose notification is still running. It touches none of
    // its captures after reset(), because the closure itself may be gone by then.
    connection->onData = [&](const QByteArray&) {
        ++dataCalls;
        connection.reset();
    };
    QTcpSocket* peer = accept(*connection);
    ASSERT_NE(peer, nullptr);
    peer->write("first");
    ASSERT_TRUE(waitUntil([&] { return !connection; }));
    peer->write("second");
    peer->disconnectFromHost();
    waitUntil([] { return false; }, 100);
    // The second write and the close reached a destroyed connection, so the count must stay at 1.
    EXPECT_EQ(dataCalls, 1);

    // A throwing notification is contained and the connection goes on.
    TcpConnection survivor;
    QByteArray data;
    survivor.onData = [&](const QByteArray& bytes) {
        data += bytes;
        ++throwingCalls;
        throw std::runtime_error("handler failed");
    };
    QTcpSocket* other = accept(survivor);
    ASSERT_NE(other, nullptr);
    other->write("a");
    // Waiting for the first throw before sending "b" keeps the two bytes from being merged into
    // one notification, so "ab" proves a delivery after the exception.
    ASSERT_TRUE(waitUntil([&] { return throwingCalls == 1; }));
    other->write("b");
    ASSERT_TRUE(waitUntil([&] { return data == "ab"; }));
    EXPECT_TRUE(survivor.connected());
}

TEST(TcpConnection, PolicyLocationsAreRecordedOnce) {
    TcpConnection::registerPolicyLocation(QStringLiteral("xmlsocket://example.test:843"));
    TcpConnection::registerPolicyLocation(QStringLiteral("xmlsocket://example.test:843"));
    // The list is static and may hold entries from elsewhere in the process, so the test counts
    // this one location instead of the whole list.
    EXPECT_EQ(TcpConnection::policyLocations().count(QStringLiteral("xmlsocket://example.test:843")), 1);
}

} // namespace
} // namespace vorel::platform
