// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vorel;
using platform::Amf3Value;
using platform::PeerStatus;
using platform::PeerStatusCode;

namespace {

// Runs a peer group that meets through loopback multicast and checks its neighbour counts, one
// post and the addresses offered. The first test runs in two processes: the outer one starts this
// same binary again under unshare and judges it by exit code and printed output, while the inner
// one, recognised by the environment variable below, does the real checks. Where no namespace can
// be made, the outer run skips instead of failing. The second test needs no namespace, because its
// group names no multicast address and joining is expected to fail.
const char* const INSIDE = "VOREL_PEER_IN_NAMESPACE";

// The members' multicast must never reach a real network: the members run in a network namespace
// of their own with only loopback, which carries the multicast route.
const QString NAMESPACE_SETUP = QStringLiteral(
    "ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo src 127.0.0.1 && "
    "exec \"$0\" --gtest_filter=PeerLocalNetwork.MembersMeetThroughMulticastMemberUpdates");

struct LocalMember {
    // Declared first and so destroyed last: the group's status handler holds a raw pointer to this
    // member and may still push here while the group and the connection go.
    std::vector<PeerStatus> events;
    platform::PeerConnection connection{platform::PeerSettings::loopbackOnly()};
    std::shared_ptr<platform::PeerGroup> group;
};

} // namespace

TEST(PeerLocalNetwork, MembersMeetThroughMulticastMemberUpdates) {
    // The variable marks the inner run; without this branch's condition each run would start
    // another one.
    if (!qEnvironmentVariableIsSet(INSIDE)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(INSIDE), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"),
                     QStringLiteral("-c"), NAMESPACE_SETUP, QCoreApplication::applicationFilePath()});
        if (!child.waitForStarted())
            GTEST_SKIP() << "unshare is not available: local-network mode is not tested here";
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        // gtest prints this mark once a test begins. Without it the shell command ended before the
        // test did anything, which says nothing about the peers.
        if (!output.contains(QStringLiteral("[ RUN      ]")))
            GTEST_SKIP() << "no network namespace could be made here (" << output.trimmed().toStdString()
                         << "): local-network mode is not tested";
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not proof enough, since gtest also returns it when the test was skipped
        // or the filter matched nothing.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    platform::GroupDescriptor descriptor = test::testGroup(QStringLiteral("local"));
    descriptor.ipMulticastAddress = QStringLiteral("224.0.0.255:30000");
    std::vector<std::unique_ptr<LocalMember>> members;
    for (int i = 0; i < 3; ++i) {
        auto member = std::make_unique<LocalMember>();
        member->connection.connectLocal();
        ASSERT_TRUE(member->connection.connected());
        ASSERT_TRUE(member->connection.isLocal());
        member->group = member->connection.joinGroup(descriptor.toText(false));
        // The member lives on the heap, so this pointer stays good after the unique_ptr moves into
        // the vector.
        LocalMember* raw = member.get();
        member->group->onStatus = [raw](const PeerStatus& status) { raw->events.push_back(status); };
        ASSERT_TRUE(test::waitUntil([raw] { return raw->group->connected(); }));
        members.push_back(std::move(member));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(members.begin(), members.end(),
                               [](const auto& member) { return member->group->neighborCount() == 2; });
        },
        15000));
    ASSERT_TRUE(members[0]->group->post(Amf3Value("local post")));
    // The sender, members[0], is left out; each of the other two must have recorded exactly one
    // notification.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(members.begin() + 1, members.end(), [](const auto& member) {
            return std::count_if(member->events.begin(), member->events.end(), [](const PeerStatus& status) {
                       return status.code == PeerStatusCode::PostingNotify;
                   }) == 1;
        });
    }));
    for (const QString& candidate : members[0]->connection.localCandidates())
        EXPECT_TRUE(candidate.contains(QStringLiteral(" 127.0.0.1 "))) << candidate.toStdString();
}

TEST(PeerLocalNetwork, GroupWithoutMulticastAddressFailsInLocalMode) {
    platform::PeerConnection connection(platform::PeerSettings::loopbackOnly());
    connection.connectLocal();
    std::vector<PeerStatusCode> codes;
    connection.onStatus = [&](const PeerStatus& status) { codes.push_back(status.code); };
    // testGroup sets no multicast address. joinGroup still returns a group, and the failure is
    // reported as a status on the connection.
    auto group = connection.joinGroup(test::testGroup(QStringLiteral("no address")).toText(false));
    ASSERT_TRUE(group);
    ASSERT_TRUE(test::waitUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes.front(), PeerStatusCode::GroupConnectFailed);
    EXPECT_FALSE(group->connected());
}
