// SPDX-License-Identifier: MIT
// The service as scripts/cluster runs it: PostgreSQL, Redis, three nodes and HAProxy in front.
// Members of one room are spread over the nodes; the member of a node that is killed comes back
// through the proxy to another node and finds the room as it was.
#include "platform/time/Scheduler.h"
#include "room/VorelData.h"
#include "service/DemoSeed.h"
#include "service/HttpTransport.h"
#include "service/RoomLimits.h"
#include "tests/service/ClusterScript.h"
#include "tests/service/RawHttpClient.h"
#include "tests/service/RawRoomClient.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::test {
namespace {

using service::DemoSeed;

QString openRoomKey(quint16 httpPort) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/z1/hub/room/api/getRoomKey.php?id=%2")
                                 .arg(httpPort)
                                 .arg(DemoSeed::OPEN_ROOM)))));
    waitUntil([&] { return reply->isFinished(); });
    return QJsonDocument::fromJson(reply->readAll()).object().value("room_key").toString();
}

// A member joining through the proxy, as the client's reconnect does: again, with a pause, until
// a node takes it (the proxy needs a moment to see that a node died).
std::unique_ptr<RawRoomClient> joinThroughProxy(const ClusterScript& cluster, const QString& key,
                                                const QString& name) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto member = std::make_unique<RawRoomClient>(cluster.roomPort);
        if (member->joinAs(DemoSeed::OPEN_ROOM, key, name, "sid-" + name))
            return member;
        waitUntil([] { return false; }, 250);
    }
    return nullptr;
}

std::vector<qint64> indicesOf(const std::vector<VorelData>& strokes) {
    std::vector<qint64> indices;
    for (const VorelData& stroke : strokes)
        indices.push_back(qint64(stroke.request->value("index").toDouble()));
    return indices;
}

QString stroke(int n) {
    return DemoSeed::pencilRecord(0xFF000000, 2, {{double(n), 10}, {double(n) + 5, 20}});
}

void pause(int ms) {
    waitUntil([] { return false; }, ms);
}

// Each test on a cluster of its own: scripts/cluster as it is, on the service just built.
class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        if (!_cluster.ready() && _cluster.cannotRunHere())
            GTEST_SKIP() << _cluster.failure.toStdString();
        ASSERT_TRUE(_cluster.ready()) << _cluster.failure.toStdString();
    }

    ClusterScript _cluster{sourcePath(QStringLiteral("scripts/cluster")),
                           QStringLiteral(VOREL_SERVICE_BINARY)};
};

TEST_F(Cluster, MembersOnEveryNodeShareTheRoomAndAKilledNodesMemberComesBackToIt) {
    const QString key = openRoomKey(_cluster.httpPort);
    ASSERT_FALSE(key.isEmpty());

    // One member on each node, through the proxy, which hands each new member to the node with
    // the fewest.
    std::vector<std::unique_ptr<RawRoomClient>> members;
    for (const char* name : {"Aki", "Ben", "Cho"}) {
        members.push_back(joinThroughProxy(_cluster, key, name));
        ASSERT_TRUE(members.back()) << name;
    }
    for (const auto& member : members)
        ASSERT_TRUE(member->waitFor("roomUserNew", 3));
    const QString roundId =
        members[0]->received("roomRoundInfo").front().request->value("roundId").toString();

    // Under load: every member draws every 10 ms; halfway through, a node is killed, and its
    // member comes back through the proxy at once (as the client's reconnect does) and draws on.
    constexpr int STEPS = 120;
    std::optional<size_t> killedMember;
    QStringList acknowledged;
    std::unique_ptr<RawRoomClient> back;
    for (int step = 0; step < STEPS; ++step) {
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i]->connected())
                members[i]->send("roomDrawData", QJsonObject{}, stroke(step * 4 + int(i)));
        if (back)
            back->send("roomDrawData", QJsonObject{}, stroke(step * 4 + 3));
        if (step == 10)
            for (const VorelData& drawn : members[1]->received("roomDrawData"))
                if (drawn.request->value("userScreenName") == QLatin1String("Ben")) {
                    members[1]->send(
                        "roomRemoveList",
                        QJsonObject{{"list", VorelData::valueText(drawn.request->value("index"))}});
                    break;
                }
        if (step == STEPS / 2) {
            const double killedAt = platform::Scheduler::current().preciseNow();
            ASSERT_EQ(::kill(pid_t(_cluster.nodes[0].pid), SIGKILL), 0);
            ASSERT_TRUE(waitUntil([&] {
                for (size_t i = 0; i < members.size(); ++i)
                    if (!members[i]->connected())
                        killedMember = i;
                return killedMember.has_value();
            })) << "the killed node's member lost its connection";
            // What it had been sent back was acknowledged: it must be in the room's order.
            acknowledged = members[*killedMember]->roundLines();
            back = joinThroughProxy(_cluster, key, QStringLiteral("Again"));
            ASSERT_TRUE(back);
            qInfo("cluster: back in the room %.0f ms after its node was killed",
                  platform::Scheduler::current().preciseNow() - killedAt);
        }
        pause(10);
    }
    ASSERT_GT(acknowledged.size(), 30);
    const size_t survivor = *killedMember == 0 ? 1 : 0;
    back->send("roomDrawData", QJsonObject{}, stroke(999));
    ASSERT_TRUE(waitUntil([&] {
        return back->received("roomDrawData").back().data == stroke(999) &&
               members[survivor]->roundLines() == back->roundLines();
    })) << "the member back and a member who stayed see one round";
    const QStringList round = back->roundLines();
    EXPECT_EQ(round.mid(0, acknowledged.size()), acknowledged) << "nothing acknowledged is lost";
    EXPECT_EQ(back->received("roomRoundInfo").front().request->value("roundId").toString(), roundId);
    EXPECT_EQ(back->received("roomRemoveList").size(), 1u);

    // One index per stroke, increasing, through all of it.
    const std::vector<qint64> indices = indicesOf(back->received("roomDrawData"));
    for (size_t i = 1; i < indices.size(); ++i)
        ASSERT_LT(indices[i - 1], indices[i]) << "at " << i;

    // The member of the dead node leaves the others' lists once its node's sign of life runs out.
    const QString goneUid =
        members[*killedMember]->received("roomAccept").front().request->value("uid").toString();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const VorelData& out : members[survivor]->received("roomUserOut"))
                if (out.request->value("uid").toString() == goneUid)
                    return true;
            return false;
        },
        10'000));
    EXPECT_EQ(members[survivor]->received("roomInfoUsers").back().request->value("users"), 3);

    // A node stopped with SIGTERM says goodbye: its members leave the others' lists at once. A
    // node that just vanished is found only when its sign of life has run out: 2 to 4 s later.
    std::vector<RawRoomClient*> present{back.get()};
    for (size_t i = 0; i < members.size(); ++i)
        if (i != *killedMember)
            present.push_back(members[i].get());
    ASSERT_EQ(::kill(pid_t(_cluster.nodes[1].pid), SIGTERM), 0);
    const double stoppedAt = platform::Scheduler::current().preciseNow();
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(present.begin(), present.end(), [](RawRoomClient* c) { return !c->connected(); });
    }));
    // That node may have had two of them, which need not see their connections go at once.
    pause(300);
    for (RawRoomClient* gone : present) {
        if (gone->connected())
            continue;
        const QString uid = gone->received("roomAccept").front().request->value("uid").toString();
        for (RawRoomClient* stays : present) {
            if (!stays->connected())
                continue;
            ASSERT_TRUE(waitUntil(
                [&] {
                    for (const VorelData& out : stays->received("roomUserOut"))
                        if (out.request->value("uid").toString() == uid)
                            return true;
                    return false;
                },
                5000));
            // Well before a sign of life would have run out.
            EXPECT_LT(platform::Scheduler::current().preciseNow() - stoppedAt, 2000);
        }
    }

    // Stopping the cluster stops every node it started.
    const qint64 lastNode = _cluster.nodes.back().pid;
    _cluster.stop();
    EXPECT_NE(::kill(pid_t(lastNode), 0), 0);
}

// Every user reaches a node from the proxy's address; the nodes count each by the address the
// proxy names, so one address is held to its bound while many users from others get in.
TEST_F(Cluster, UsersBehindTheProxyAreCountedByTheirOwnAddresses) {
    const int perAddressOnAllNodes =
        service::RoomLimits().maxConnectionsPerAddress * static_cast<int>(_cluster.nodes.size());
    using Connections = std::vector<std::unique_ptr<RawRoomClient>>;
    const auto connectFrom = [&](const char* address, int count) {
        Connections connections;
        for (int n = 0; n < count; ++n)
            connections.push_back(std::make_unique<RawRoomClient>(_cluster.roomPort, QHostAddress(address)));
        return connections;
    };
    // Refused connections are closed at once; the others wait to join.
    const auto stillOpen = [](const Connections& connections) {
        pause(1000);
        return std::count_if(connections.begin(), connections.end(),
                             [](const auto& connection) { return connection->connected(); });
    };

    const Connections first = connectFrom("127.0.0.2", perAddressOnAllNodes * 2 / 3);
    const Connections second = connectFrom("127.0.0.3", perAddressOnAllNodes * 2 / 3);
    EXPECT_EQ(stillOpen(first) + stillOpen(second), qsizetype(first.size() + second.size()));

    // The proxy spreads one address's crowd evenly: every node takes it up to its bound.
    const Connections crowd = connectFrom("127.0.0.4", perAddressOnAllNodes + 12);
    EXPECT_EQ(stillOpen(crowd), perAddressOnAllNodes);
}

// Every hub connection reaches a node from the proxy's address, so the proxy holds each user to
// the bound a node keeps for one address, and sends a node no more than it takes from the proxy.
TEST_F(Cluster, TheProxyHoldsEachUserToTheHubBoundAndServesMoreThanANodeTakesFromOne) {
    const int bound = service::HttpLimits().maxConnectionsPerAddress;
    using Connections = std::vector<std::unique_ptr<RawHttpClient>>;
    const auto connectFrom = [&](Connections& into, const char* address, int count) {
        for (int n = 0; n < count; ++n)
            into.push_back(std::make_unique<RawHttpClient>(_cluster.httpPort, QHostAddress(address)));
    };
    const auto openOf = [](const Connections& connections) {
        pause(500);
        return std::count_if(connections.begin(), connections.end(),
                             [](const auto& connection) { return connection->connected(); });
    };
    // Asks once more on every connection at once; how many have all their answers, each a 200.
    const auto askAll = [](const Connections& connections, int asked) {
        for (const auto& connection : connections)
            connection->write("GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto answered = [asked](const RawHttpClient& connection) {
            return connection.received().count("HTTP/1.1 200 ") == asked;
        };
        waitUntil([&] {
            return std::all_of(connections.begin(), connections.end(), [&](const auto& connection) {
                return answered(*connection) || !connection->connected();
            });
        });
        return std::count_if(connections.begin(), connections.end(),
                             [&](const auto& connection) { return answered(*connection); });
    };

    // Four users, each with all the connections it may hold, asking on all of them at once and
    // again on the same connections: four times what a node takes from one address.
    Connections users;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        connectFrom(users, address, bound);
    EXPECT_EQ(openOf(users), qsizetype(users.size()));
    for (int asked = 1; asked <= 2; ++asked)
        EXPECT_EQ(askAll(users, asked), qsizetype(users.size())) << "asked " << asked << " times";

    // One user beyond its bound: the proxy closes the connections over it at once and takes a new
    // one when one of the others goes.
    Connections crowd;
    connectFrom(crowd, "127.0.0.6", bound + 4);
    EXPECT_EQ(openOf(crowd), bound);
    std::erase_if(crowd, [](const auto& connection) { return !connection->connected(); });
    crowd.erase(crowd.begin());
    pause(300);
    connectFrom(crowd, "127.0.0.6", 2);
    EXPECT_EQ(openOf(crowd), bound);
    std::erase_if(crowd, [](const auto& connection) { return !connection->connected(); });
    EXPECT_EQ(askAll(crowd, 1), bound);
}

} // namespace
} // namespace vorel::test
