// SPDX-License-Identifier: MIT
// The service as scripts/cluster runs it: PostgreSQL, three nodes and HAProxy in front. Members
// of a node that is killed come back through the proxy to the next node and find the round.
#include "platform/time/Scheduler.h"
#include "room/VorelData.h"
#include "service/DemoSeed.h"
#include "tests/service/ClusterScript.h"
#include "tests/service/RawRoomClient.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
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

TEST(Cluster, MembersOfAKilledNodeComeBackThroughTheProxyToTheRoundAsItWas) {
    ClusterScript cluster(sourcePath(QStringLiteral("scripts/cluster")),
                          QStringLiteral(VOREL_SERVICE_BINARY));
    if (!cluster.ready() && cluster.cannotRunHere())
        GTEST_SKIP() << cluster.failure.toStdString();
    ASSERT_TRUE(cluster.ready()) << cluster.failure.toStdString();
    const QString key = openRoomKey(cluster.httpPort);
    ASSERT_FALSE(key.isEmpty());

    constexpr int STROKES = 30;
    std::unique_ptr<RawRoomClient> aki = joinThroughProxy(cluster, key, "Aki");
    ASSERT_TRUE(aki);
    const QString roundId = aki->received("roomRoundInfo").front().request->value("roundId").toString();
    for (int i = 0; i < STROKES; ++i)
        aki->send("roomDrawData", QJsonObject{}, stroke(i));
    aki->send("roomRemoveList", QJsonObject{{"list", "3,4"}});
    ASSERT_TRUE(aki->waitFor("roomRemoveList"));
    const std::vector<VorelData> acknowledged = aki->received("roomDrawData");
    ASSERT_EQ(acknowledged.size(), size_t(STROKES));
    // The nodes write what they relay every 200 ms: what was relayed longer ago survives a kill.
    waitUntil([] { return false; }, 600);

    // Every member goes to the first node that is up; kill -9 it, then the next one.
    std::vector<VorelData> seen = acknowledged;
    for (size_t killed = 0; killed < 2; ++killed) {
        const double killedAt = platform::Scheduler::current().preciseNow();
        ASSERT_EQ(::kill(pid_t(cluster.nodes[killed].pid), SIGKILL), 0);
        const QString name = QStringLiteral("Member%1").arg(killed + 2);
        std::unique_ptr<RawRoomClient> back = joinThroughProxy(cluster, key, name);
        ASSERT_TRUE(back) << "no node took the member after node " << killed + 1 << " was killed";
        // For the record, not a bound: how long the room was out of reach.
        qInfo("cluster: back in the room %.0f ms after node %zu was killed",
              platform::Scheduler::current().preciseNow() - killedAt, killed + 1);
        const std::vector<VorelData> round = back->received("roomDrawData");
        ASSERT_EQ(round.size(), seen.size());
        for (size_t i = 0; i < round.size(); ++i) {
            EXPECT_EQ(round[i].data, seen[i].data);
            EXPECT_EQ(round[i].request, seen[i].request);
        }
        EXPECT_EQ(back->received("roomRemoveList").size(), 1u);
        EXPECT_EQ(back->received("roomRoundInfo").front().request->value("roundId").toString(), roundId);
        back->send("roomDrawData", QJsonObject{}, stroke(STROKES + int(killed)));
        ASSERT_TRUE(back->waitFor("roomDrawData", int(round.size()) + 1));
        seen = back->received("roomDrawData");
        waitUntil([] { return false; }, 600);
    }
    // One index per stroke, increasing across the three nodes that ran the room.
    const std::vector<qint64> indices = indicesOf(seen);
    ASSERT_EQ(indices.size(), size_t(STROKES + 2));
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], qint64(i) + 1);

    // Stopping the cluster stops every node it started.
    const qint64 lastNode = cluster.nodes.back().pid;
    cluster.stop();
    EXPECT_NE(::kill(pid_t(lastNode), 0), 0);
}

} // namespace
} // namespace vorel::test
