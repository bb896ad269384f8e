// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "platform/time/Scheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

using namespace vorel;
using platform::PeerStatusCode;

namespace {

// Checks how fast a peer notices that another one has gone without saying goodbye. The watcher
// lives in the test's process, while the vanishing member is this same binary started again with a
// filter that selects only PeerChild. The environment variable below carries the rendezvous
// address to it and also tells that test that it runs as a child. Once the child's stream is
// announced, the parent sends it a signal and times how long the disconnect and the unpublish take
// to arrive.
const char* const CHILD_ADDRESS = "VOREL_PEER_CHILD_ADDRESS";
const QString GROUP = QStringLiteral("vanishing");

// A member in a process of its own, publishing a stream, that the test stops or kills.
class ChildPeer {
public:
    explicit ChildPeer(const QString& address) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(CHILD_ADDRESS), address);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=PeerChild.*")});
        _process.waitForStarted();
    }
    // kill sends SIGKILL, which ends even a process frozen by SIGSTOP; waiting afterwards reaps it
    // before the QProcess goes.
    ~ChildPeer() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    void signal(int number) { ::kill(static_cast<pid_t>(_process.processId()), number); }

private:
    QProcess _process;
};

void expectNoticedWithin5s(int signalNumber) {
    test::PeerNetwork network;
    auto& watcher = network.addPeer();
    // The watcher joins before the child starts, so it is present for the child's announcement.
    ASSERT_TRUE(network.joinGroup(watcher, test::testGroup(GROUP)));
    ChildPeer child(network.address());
    // The long limit covers starting a process, connecting and joining, none of which is being
    // measured.
    ASSERT_TRUE(test::waitUntil(
        [&] { return watcher.count(PeerStatusCode::MulticastStreamPublishNotify) == 1; }, 20000));
    platform::Scheduler& clock = platform::Scheduler::current();
    const std::int64_t start = clock.now();
    child.signal(signalNumber);
    // The wait allows 8 s although the limit is 5 s, so a notice that comes a little late fails
    // with its measured time rather than as a bare timeout.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return watcher.count(PeerStatusCode::NeighborDisconnect) == 1 &&
                   watcher.count(PeerStatusCode::MulticastStreamUnpublishNotify) == 1;
        },
        8000));
    EXPECT_LT(clock.now() - start, 5000);
    EXPECT_EQ(watcher.group->neighborCount(), 0);
}

} // namespace

TEST(PeerVanish, KilledPeerIsNoticedWithin5s) {
    expectNoticedWithin5s(SIGKILL);
}

// A frozen process keeps its sockets open: only our own heartbeat can tell it is gone.
TEST(PeerVanish, FrozenPeerIsNoticedWithin5s) {
    expectNoticedWithin5s(SIGSTOP);
}

TEST(PeerChild, JoinsPublishesAndWaits) {
    // ChildPeer sets this variable. In an ordinary run of the whole suite it is absent and the
    // test skips.
    const QString address = qEnvironmentVariable(CHILD_ADDRESS);
    if (address.isEmpty())
        GTEST_SKIP() << "runs only as the child of a PeerVanish test";
    platform::PeerConnection connection(platform::PeerSettings::loopbackOnly());
    connection.connect(address, service::RendezvousOptions().developerKey);
    ASSERT_TRUE(test::waitUntil([&] { return connection.connected(); }));
    auto group = connection.joinGroup(test::testGroup(GROUP).toText(false));
    ASSERT_TRUE(test::waitUntil([&] { return group->connected(); }));
    // The name gives the same descriptor the watcher joined with, which is how the two processes
    // end up in one group.
    auto stream = connection.openGroupStream(test::testGroup(GROUP).toText(true));
    stream->publish(QStringLiteral("child"));
    // Until the parent stops or kills us; a bound, so an orphan ends by itself.
    test::waitUntil([] { return false; }, 30000);
}
