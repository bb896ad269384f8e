// SPDX-License-Identifier: MIT
// The peer runtime on loopback: joining to the first video frame, data-channel round trips, post
// fan-out, the CPU of one received stream, and connect/teardown cycles.
#include "platform/peer/GroupDescriptor.h"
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

// Runs the event loop until condition() holds or timeoutMs pass. It sleeps between events (a
// 10 ms tick bounds the sleep), so the process's CPU figures are its own work, not our polling.
bool pumpUntil(const std::function<bool()>& condition, std::int64_t timeoutMs) {
    platform::Scheduler& clock = platform::Scheduler::current();
    const std::int64_t end = clock.now() + timeoutMs;
    const platform::TimerId tick = clock.setInterval(10, [] {});
    bool held = condition();
    while (!held && clock.now() <= end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        held = condition();
    }
    clock.cancel(tick);
    return held;
}

platform::GroupDescriptor benchGroup() {
    platform::GroupDescriptor descriptor;
    descriptor.groupName = QStringLiteral("bench");
    descriptor.multicastEnabled = true;
    descriptor.postingEnabled = true;
    descriptor.routingEnabled = true;
    return descriptor;
}

// A rendezvous and members of one group on it.
struct Network {
    explicit Network(int maxMessagesPerSecond = PeerSettings().maxMessagesPerSecond) {
        settings.maxMessagesPerSecond = maxMessagesPerSecond;
    }

    PeerSettings settings = PeerSettings::loopbackOnly();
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
        member->connection = std::make_unique<PeerConnection>(settings);
        member->connection->connect(address(), service::RendezvousOptions().developerKey);
        Member* raw = member.get();
        members.push_back(std::move(member));
        pumpUntil([raw] { return raw->connection->connected(); }, 5000);
        raw->group = raw->connection->joinGroup(benchGroup().toText(false));
        pumpUntil([raw] { return raw->group && raw->group->connected(); }, 5000);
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

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(fraction * static_cast<double>(values.size() - 1)));
}

void reportPercentiles(benchmark::State& state, const std::vector<double>& millis) {
    state.counters["p50_ms"] = percentile(millis, 0.5);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = percentile(millis, 1.0);
}

const QString STREAM = QStringLiteral("mv2_bench");
const char* const PUBLISHER_ADDRESS = "VOREL_BENCH_PUBLISHER";

// A member that publishes the test tone and a 320x240 30 fps test pattern, as a bot does.
std::shared_ptr<platform::PeerStream> publishTestMedia(Network::Member& member) {
    auto stream = member.connection->openGroupStream(benchGroup().toText(true));
    stream->attachAudio(platform::MediaSource::testTone());
    stream->attachVideo(platform::MediaSource::testPattern(320, 240, 30));
    stream->publish(STREAM);
    return stream;
}

// From a new member's connect() to the first decoded frame of a stream already published in the
// group: rendezvous, group join, WebRTC negotiation, the play request and a key frame.
void JoinToFirstVideoFrame(benchmark::State& state) {
    Network network;
    auto& publisher = network.add();
    auto published = publishTestMedia(publisher);
    platform::Scheduler& clock = platform::Scheduler::current();
    std::vector<double> millis;
    for (auto _ : state) {
        const double start = clock.preciseNow();
        PeerConnection player(PeerSettings::loopbackOnly());
        player.connect(network.address(), service::RendezvousOptions().developerKey);
        std::shared_ptr<platform::PeerGroup> group;
        std::shared_ptr<platform::PeerStream> stream;
        double firstFrame = 0;
        player.onStatus = [&](const PeerStatus& status) {
            if (status.code == PeerStatusCode::ConnectSuccess)
                group = player.joinGroup(benchGroup().toText(false));
        };
        pumpUntil([&] { return group != nullptr; }, 5000);
        if (!group) {
            state.SkipWithError("no group");
            return;
        }
        group->onStatus = [&](const PeerStatus& status) {
            if (status.code != PeerStatusCode::MulticastStreamPublishNotify || stream)
                return;
            stream = player.openGroupStream(benchGroup().toText(true));
            stream->onVideoFrame = [&](const QImage&) {
                if (firstFrame == 0)
                    firstFrame = clock.preciseNow();
            };
            stream->play(status.streamName);
        };
        if (!pumpUntil([&] { return firstFrame != 0; }, 10000)) {
            state.SkipWithError("no frame");
            return;
        }
        millis.push_back(firstFrame - start);
        state.SetIterationTime((firstFrame - start) / 1000);
    }
    reportPercentiles(state, millis);
}
BENCHMARK(JoinToFirstVideoFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Times every iteration from `send` until `deliveries` has grown by `perSend`, as the iteration's
// manual time, and reports the percentiles; a delivery missing for 2 s ends the run with `lost`.
void timeEachDelivery(benchmark::State& state, const std::function<void()>& send,
                      const std::function<int()>& deliveries, int perSend, const char* lost) {
    platform::Scheduler& clock = platform::Scheduler::current();
    std::vector<double> millis;
    for (auto _ : state) {
        const int expected = deliveries() + perSend;
        const double start = clock.preciseNow();
        send();
        if (!pumpUntil([&] { return deliveries() == expected; }, 2000)) {
            state.SkipWithError(lost);
            return;
        }
        const double elapsed = clock.preciseNow() - start;
        millis.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    reportPercentiles(state, millis);
}

// Directed messages of range(0) bytes to the other member and straight back.
void DataChannelRoundTrip(benchmark::State& state) {
    // The flood bound would drop a round trip per millisecond; this measures latency, not it.
    Network network(1000000);
    auto& a = network.add();
    auto& b = network.add();
    if (!network.meshed()) {
        state.SkipWithError("peers did not meet");
        return;
    }
    const QString addressA = a.group->localGroupAddress();
    const QString addressB = b.group->localGroupAddress();
    b.group->onStatus = [&](const PeerStatus& status) {
        if (status.code == PeerStatusCode::SendToNotify)
            b.group->sendToNearest(status.message, addressA);
    };
    int answers = 0;
    a.group->onStatus = [&](const PeerStatus& status) {
        if (status.code == PeerStatusCode::SendToNotify)
            ++answers;
    };
    const platform::Amf3Value payload(QByteArray(static_cast<qsizetype>(state.range(0)), 'x'));
    timeEachDelivery(
        state, [&] { a.group->sendToNearest(payload, addressB); }, [&] { return answers; }, 1, "no answer");
}
BENCHMARK(DataChannelRoundTrip)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One member posts to a group of eight; the time until all seven others have it.
void PostFanOutGroupOf8(benchmark::State& state) {
    Network network(1000000);
    for (int i = 0; i < 8; ++i)
        network.add();
    if (!network.meshed()) {
        state.SkipWithError("peers did not meet");
        return;
    }
    int delivered = 0;
    for (size_t i = 1; i < network.members.size(); ++i) {
        network.members[i]->group->onStatus = [&delivered](const PeerStatus& status) {
            if (status.code == PeerStatusCode::PostingNotify)
                ++delivered;
        };
    }
    const platform::Amf3Value payload(QByteArray(256, 'p'));
    timeEachDelivery(
        state, [&] { network.members[0]->group->post(payload); }, [&] { return delivered; }, 7, "post lost");
}
BENCHMARK(PostFanOutGroupOf8)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU this process spends receiving one member's sound and 320x240 30 fps video (decoding,
// colour conversion, the newest frame handed to the Qt thread, sound played into a clock-paced
// sink), with the publisher in a process of its own. The figure is a share of one core.
void ReceiveOneStreamCpu(benchmark::State& state) {
    Network network;
    QProcess publisher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(PUBLISHER_ADDRESS), network.address());
    publisher.setProcessEnvironment(environment);
    publisher.start(QCoreApplication::applicationFilePath(), {});
    auto& player = network.add();
    std::shared_ptr<platform::PeerStream> stream;
    player.group->onStatus = [&](const PeerStatus& status) {
        if (status.code != PeerStatusCode::MulticastStreamPublishNotify || stream)
            return;
        stream = player.connection->openGroupStream(benchGroup().toText(true));
        stream->play(status.streamName);
    };
    if (!pumpUntil([&] { return stream && stream->receivedVideoFrames() > 30; }, 20000)) {
        state.SkipWithError("no stream");
        return;
    }
    platform::Scheduler& clock = platform::Scheduler::current();
    for (auto _ : state) {
        const int framesBefore = stream->receivedVideoFrames();
        const double cpuBefore = processCpuSeconds();
        const double start = clock.preciseNow();
        pumpUntil([] { return false; }, 5000);
        const double seconds = (clock.preciseNow() - start) / 1000;
        state.counters["cpu_percent_of_core"] = 100 * (processCpuSeconds() - cpuBefore) / seconds;
        state.counters["frames_per_second"] = (stream->receivedVideoFrames() - framesBefore) / seconds;
    }
    publisher.kill();
    publisher.waitForFinished();
}
BENCHMARK(ReceiveOneStreamCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The publisher of ReceiveOneStreamCpu; ends by itself after a minute if nobody stops it.
int runPublisher(const QString& address) {
    PeerConnection connection(PeerSettings::loopbackOnly());
    connection.connect(address, service::RendezvousOptions().developerKey);
    if (!pumpUntil([&] { return connection.connected(); }, 5000))
        return 1;
    auto group = connection.joinGroup(benchGroup().toText(false));
    pumpUntil([&] { return group->connected(); }, 5000);
    auto stream = connection.openGroupStream(benchGroup().toText(true));
    stream->attachAudio(platform::MediaSource::testTone());
    stream->attachVideo(platform::MediaSource::testPattern(320, 240, 30));
    stream->publish(STREAM);
    pumpUntil([] { return false; }, 60000);
    return 0;
}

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
    if (qEnvironmentVariableIsSet(PUBLISHER_ADDRESS))
        return runPublisher(qEnvironmentVariable(PUBLISHER_ADDRESS));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Scheduler::setCurrent(nullptr);
    return 0;
}
