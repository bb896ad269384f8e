// SPDX-License-Identifier: MIT
// The peer runtime on loopback: joining to the first video frame, data-channel round trips, post
// fan-out, the CPU of one received stream, and connect/teardown cycles.
#include "platform/peer/GroupSpecification.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerGroup.h"
#include "platform/peer/PeerStream.h"
#include "platform/time/QtScheduler.h"
#include "service/RendezvousServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vorel;
using platform::PeerConnection;
using platform::PeerSettings;
using platform::PeerStatus;
using platform::PeerStatusCode;

bool pumpUntil(const std::function<bool()>& condition, std::int64_t timeoutMs) {
    platform::Scheduler& clock = platform::Scheduler::current();
    const std::int64_t end = clock.now() + timeoutMs;
    while (!condition()) {
        if (clock.now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

platform::GroupSpecification benchGroup() {
    platform::GroupSpecification specification;
    specification.groupName = QStringLiteral("bench");
    specification.multicastEnabled = true;
    specification.postingEnabled = true;
    specification.routingEnabled = true;
    return specification;
}

// A rendezvous and members of one group on it.
struct Network {
    service::RendezvousServer server{service::RendezvousOptions{}};
    quint16 port = server.listen(QHostAddress::LocalHost, 0);

    struct Member {
        std::unique_ptr<PeerConnection> connection;
        std::shared_ptr<platform::PeerGroup> group;
    };
    std::vector<std::unique_ptr<Member>> members;

    QString address() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(port); }

    Member& add() {
        auto member = std::make_unique<Member>();
        member->connection = std::make_unique<PeerConnection>(PeerSettings::loopbackOnly());
        member->connection->connect(address(), service::RendezvousOptions().developerKey);
        Member* raw = member.get();
        members.push_back(std::move(member));
        pumpUntil([raw] { return raw->connection->connected(); }, 5000);
        raw->group = raw->connection->joinGroup(benchGroup().toText(false));
        return *raw;
    }

    bool meshed() {
        const int others = static_cast<int>(members.size()) - 1;
        return pumpUntil(
            [&] {
                return std::all_of(members.begin(), members.end(),
                                   [others](const auto& m) { return m->group->neighborCount() == others; });
            },
            20000);
    }
};

// Threads and resident memory of this process, from /proc.
std::pair<int, double> threadsAndRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    int threads = 0;
    double rss = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            threads = line.mid(8).trimmed().toInt();
        else if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return {threads, rss};
}

// Two peers meet, open their link and part, over and over; the counters are the thread count and
// RSS after the first cycle and after the last, which must stay flat.
void ConnectTeardownCycles(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::pair<int, double> first{};
        for (int cycle = 0; cycle < cycles; ++cycle) {
            {
                Network network;
                network.add();
                network.add();
                if (!network.meshed()) {
                    state.SkipWithError("peers did not meet");
                    return;
                }
            }
            // Let the retired links finish on the event loop.
            pumpUntil([] { return false; }, 50);
            if (cycle == 0)
                first = threadsAndRssMb();
        }
        const auto last = threadsAndRssMb();
        state.counters["threads_after_1"] = first.first;
        state.counters["threads_after_n"] = last.first;
        state.counters["rss_mb_after_1"] = first.second;
        state.counters["rss_mb_after_n"] = last.second;
    }
}
BENCHMARK(ConnectTeardownCycles)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::QtScheduler scheduler;
    platform::Scheduler::setCurrent(&scheduler);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Scheduler::setCurrent(nullptr);
    return 0;
}
