// SPDX-License-Identifier: MIT
// A member whose host vanishes without a word: in a network namespace of the test's own, the
// member's address is taken away, so nothing it was sent is ever answered again.
#include "service/RoomDirectory.h"
#include "tests/service/RawRoomClient.h"
#include "tests/service/ServiceFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <unistd.h>

namespace vorel::test {
namespace {

const char* const IN_NAMESPACE = "VOREL_TEST_IN_NETWORK_NAMESPACE";

bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

using DeadMemberTest = ServiceFixture;

TEST_F(DeadMemberTest, AMemberWhoseHostVanishedIsClosed) {
    if (!qEnvironmentVariableIsSet(IN_NAMESPACE)) {
        if (geteuid() != 0 || !run("unshare", {"--net", "ip", "link", "add", "probe0", "type", "veth", "peer",
                                               "name", "probe1"}))
            GTEST_SKIP() << "needs a network namespace of its own with a virtual cable (root, unshare --net, "
                            "ip of iproute2, veth)";
        // The same test again, inside the namespace.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(IN_NAMESPACE, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", {"--net", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=DeadMemberTest.AMemberWhoseHostVanishedIsClosed"});
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60'000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return;
    }

    // The service's host and the member's host on the two ends of a virtual cable.
    for (const QStringList& step :
         {QStringList{"link", "set", "lo", "up"},
          QStringList{"link", "add", "host", "type", "veth", "peer", "name", "member"},
          QStringList{"addr", "add", "10.9.0.1/24", "dev", "host"},
          QStringList{"addr", "add", "10.9.0.2/24", "dev", "member"},
          QStringList{"link", "set", "host", "up"}, QStringList{"link", "set", "member", "up"}})
        ASSERT_TRUE(run("ip", step)) << step.join(' ').toStdString();
    service::ServiceOptions options;
    options.bindAddress = QHostAddress::AnyIPv4;
    options.limits.keepAliveIdleSeconds = 1;
    options.limits.keepAliveIntervalSeconds = 1;
    options.limits.keepAliveProbes = 2;
    options.limits.deadPeerTimeoutSeconds = 3;
    startService(options);
    RawRoomClient member(roomPort(), QHostAddress("10.9.0.2"), QHostAddress("10.9.0.1"));
    ASSERT_TRUE(member.joinAs(openRoom.id, openRoom.roomKey, "Aki", "sid-a"));
    ASSERT_TRUE(member.waitFor("roomUserNew"));
    ASSERT_EQ(service->rooms().memberCount(openRoom.id), 1);

    // The member's host is gone: what the service sends it, keep-alive probes or lines, is
    // dropped on the way and never answered.
    ASSERT_TRUE(run("ip", {"addr", "del", "10.9.0.2/24", "dev", "member"}));
    EXPECT_TRUE(waitUntil([&] { return service->rooms().memberCount(openRoom.id) == 0; }, 15'000));
}

} // namespace
} // namespace vorel::test
