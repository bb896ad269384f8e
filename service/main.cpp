// SPDX-License-Identifier: MIT
// vorel-service: the drawing service for development, demos and integration tests.
#include "platform/time/QtScheduler.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"
#include "service/RoomServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

quint16 portOption(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535)
        throw std::invalid_argument("--" + name.toStdString() + " needs a port number from 0 to 65535");
    return static_cast<quint16>(port);
}

// A whole number of at least 1 given to the option.
qint64 countOption(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const qint64 count = parser.value(name).toLongLong(&ok);
    if (!ok || count < 1)
        throw std::invalid_argument("--" + name.toStdString() + " needs a whole number of at least 1");
    return count;
}

// Every connection the bounds allow takes a descriptor, and the usual soft limit of 1024 is below
// them: a service out of descriptors cannot even accept the connection it would refuse.
void raiseDescriptorLimit(const vorel::service::ServiceOptions& options) {
    const rlim_t wanted = rlim_t(options.limits.maxConnections) + rlim_t(options.http.maxConnections) + 256;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted)
        std::fprintf(
            stderr, "vorel-service: %llu descriptors at most, fewer than the %llu the bounds allow\n",
            static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(wanted));
}

// SIGTERM and SIGINT end the event loop, so the service stops the way it is built to: its
// members leave their rooms and, with Redis, its leases go to the other nodes at once rather than
// when they run out. The handler only writes a byte; the event loop reads it.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

void stopOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorel-service"));
    vorel::platform::QtScheduler scheduler;
    vorel::platform::Scheduler::setCurrent(&scheduler);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The shared drawing service: hub pages, web API, uploads and rooms."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("db"),
         QStringLiteral("SQLite database file, :memory:, or a postgresql://user@host:port/database address."),
         QStringLiteral("PATH"), QStringLiteral(":memory:")},
        {QStringLiteral("http-port"), QStringLiteral("Port of the hub and web API (0: any free port)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("room-port"), QStringLiteral("Port of the room server (0: any free port)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("rendezvous-port"),
         QStringLiteral("Port of the peers' rendezvous (0: any free port)."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("developer-key"), QStringLiteral("Developer key peers present to the rendezvous."),
         QStringLiteral("KEY"), vorel::service::RendezvousOptions().developerKey},
        {QStringLiteral("bind"), QStringLiteral("Address to listen on."), QStringLiteral("ADDRESS"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("seed"), QStringLiteral("Create demo rooms: demo."), QStringLiteral("NAME")},
        {QStringLiteral("demo-keyword"), QStringLiteral("Keyword of the demo keyword room."),
         QStringLiteral("TEXT")},
        {QStringLiteral("kick-password"),
         QStringLiteral("Kick password of the demo rooms (none: no kicking)."), QStringLiteral("TEXT")},
        {QStringLiteral("redis"),
         QStringLiteral("Share the rooms with the other nodes on one PostgreSQL database through Redis at "
                        "HOST:PORT: members of one room may be on any node."),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("keep-logs-per-room"),
         QStringLiteral("Recorded logs kept per room; the oldest go first."), QStringLiteral("N"),
         QString::number(vorel::service::RetentionLimits().maxLogsPerRoom)},
        {QStringLiteral("max-unsaved-mib"),
         QStringLiteral("Drawing held in memory while it cannot be written, in MiB; beyond it no new "
                        "strokes are taken."),
         QStringLiteral("N"), QString::number(vorel::service::RecordingOptions().maxUnsavedBytes >> 20)},
        {QStringLiteral("keep-logs-mib"),
         QStringLiteral("Size of all recorded logs together, in MiB; the oldest go first."),
         QStringLiteral("N"), QString::number(vorel::service::RetentionLimits().maxTotalLogBytes >> 20)},
        {QStringLiteral("room-connections-per-address"),
         QStringLiteral("Room connections open at once from one address."), QStringLiteral("N"),
         QString::number(vorel::service::RoomLimits().maxConnectionsPerAddress)},
        {QStringLiteral("trusted-proxy"),
         QStringLiteral("A proxy in front of the service that names each client: in a PROXY protocol "
                        "header on the room port, in X-Forwarded-For on the hub. Its connections count "
                        "as the client's address. Repeatable or comma-separated."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("http-connections-per-address"),
         QStringLiteral("HTTP connections open at once from one address."), QStringLiteral("N"),
         QString::number(vorel::service::HttpLimits().maxConnectionsPerAddress)},
    });
    parser.process(app);

    try {
        vorel::service::ServiceOptions options;
        options.databasePath = parser.value(QStringLiteral("db"));
        if (parser.isSet(QStringLiteral("redis"))) {
            options.redis = vorel::service::RedisOptions::parse(parser.value(QStringLiteral("redis")));
            if (!vorel::service::ServiceDatabase::isPostgresqlAddress(options.databasePath))
                throw std::invalid_argument("--redis needs a postgresql:// database that the nodes share");
        }
        options.httpPort = portOption(parser, QStringLiteral("http-port"));
        options.roomPort = portOption(parser, QStringLiteral("room-port"));
        options.rendezvousPort = portOption(parser, QStringLiteral("rendezvous-port"));
        options.rendezvous.developerKey = parser.value(QStringLiteral("developer-key"));
        if (!options.bindAddress.setAddress(parser.value(QStringLiteral("bind"))))
            throw std::invalid_argument("--bind needs an IP address");
        options.recording.retention.maxLogsPerRoom =
            int(std::min<qint64>(countOption(parser, QStringLiteral("keep-logs-per-room")), 1'000'000));
        options.recording.maxUnsavedBytes =
            std::min<qint64>(countOption(parser, QStringLiteral("max-unsaved-mib")), qint64(1) << 30) << 20;
        options.recording.retention.maxTotalLogBytes =
            std::min<qint64>(countOption(parser, QStringLiteral("keep-logs-mib")), qint64(1) << 30) << 20;

        // Many people behind one address (a school) may need more than the defaults.
        options.limits.maxConnectionsPerAddress =
            int(std::min<qint64>(countOption(parser, QStringLiteral("room-connections-per-address")),
                                 options.limits.maxConnections));
        options.http.maxConnectionsPerAddress =
            int(std::min<qint64>(countOption(parser, QStringLiteral("http-connections-per-address")),
                                 options.http.maxConnections));
        for (const QString& values : parser.values(QStringLiteral("trusted-proxy"))) {
            for (const QString& value : values.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QHostAddress proxy;
                if (!proxy.setAddress(value.trimmed()))
                    throw std::invalid_argument("--trusted-proxy needs IP addresses");
                options.trustedProxies.append(proxy);
            }
        }
        raiseDescriptorLimit(options);
        // The service stops (its members leave, its leases go back) while the scheduler is there.
        int result = 0;
        {
            vorel::service::DrawingService service(options);
            if (parser.isSet(QStringLiteral("seed"))) {
                if (parser.value(QStringLiteral("seed")) != QLatin1String("demo"))
                    throw std::invalid_argument("--seed knows only demo");
                if (parser.value(QStringLiteral("demo-keyword")).isEmpty())
                    throw std::invalid_argument("--seed demo needs --demo-keyword for its keyword room");
                vorel::service::DemoSeed::seed(service.database(),
                                               parser.value(QStringLiteral("demo-keyword")),
                                               parser.value(QStringLiteral("kick-password")));
            }
            service.start();
            stopOnSignals(app);
            std::printf("http %u\nroom %u\nrendezvous %u\n", service.httpPort(), service.roomPort(),
                        service.rendezvousPort());
            std::fflush(stdout);
            result = QCoreApplication::exec();
        }
        vorel::platform::Scheduler::setCurrent(nullptr);
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorel-service: %s\n", error.what());
        return 1;
    }
}
