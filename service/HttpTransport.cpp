// SPDX-License-Identifier: MIT
#include "service/HttpTransport.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QtDebug>

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorel::service {

namespace {

// The library says something about most connections that end badly; under attack that is a line
// per connection, so it is heard only when asked for (QT_LOGGING_RULES="vorel.http.library=true").
Q_LOGGING_CATEGORY(httpLibrary, "vorel.http.library", QtWarningMsg)

// The block in which a streamed answer is read from its source and written to the socket.
constexpr size_t STREAM_BLOCK_BYTES = 64 * 1024;
// A connection that has not sent its request within this time may make room for others.
constexpr std::int64_t EVICTABLE_AFTER_MS = 1000;

HttpTransport::Answer plain(int status, const QByteArray& body) {
    return {status, "text/plain; charset=utf-8", body, {}, 0, {{"Cache-Control", "no-store"}}};
}

} // namespace

QByteArray HttpTransport::Request::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// One request from its request line to its end.
struct HttpTransport::Exchange {
    explicit Exchange(HttpTransport& owner) : owner(owner) {}
    ~Exchange() { owner.finish(*this); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    HttpTransport& owner;
    Request request;
    bool started = false;
    bool answered = false;
    // What its body counts against the bound of all bodies: the declared length, or what came.
    qint64 charged = 0;
};

struct HttpTransport::Callbacks {
    static void* requestLine(void* self, const char* uri, MHD_Connection* connection) {
        auto& transport = *static_cast<HttpTransport*>(self);
        const auto found = transport._connections.find(connection);
        if (found == transport._connections.end())
            return nullptr;
        found->second.requestSince = platform::Scheduler::current().now();
        found->second.exchange = std::make_unique<Exchange>(transport);
        found->second.exchange->request.target = QByteArray(uri);
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            found->second.exchange->request.peer = QHostAddress(info->client_addr);
        return found->second.exchange.get();
    }

    static MHD_Result access(void* self, MHD_Connection* connection, const char* /*url*/, const char* method,
                             const char* /*version*/, const char* uploadData, size_t* uploadSize,
                             void** context) {
        auto& transport = *static_cast<HttpTransport*>(self);
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange)
            return MHD_NO;
        if (!exchange->started) {
            exchange->started = true;
            exchange->request.method = QByteArray(method);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &Callbacks::header,
                                      &exchange->request.headers);
            if (!transport.takeForwardedClient(exchange->request))
                return MHD_NO;
            return transport.begin(connection, *exchange) ? MHD_YES : MHD_NO;
        }
        return transport.access(connection, *exchange, uploadData, uploadSize) ? MHD_YES : MHD_NO;
    }

    static MHD_Result header(void* list, MHD_ValueKind /*kind*/, const char* key, const char* value) {
        static_cast<QList<std::pair<QByteArray, QByteArray>>*>(list)->append(
            {QByteArray(key), QByteArray(value ? value : "")});
        return MHD_YES;
    }

    static void completed(void* self, MHD_Connection* connection, void** /*context*/,
                          MHD_RequestTerminationCode /*reason*/) {
        auto& transport = *static_cast<HttpTransport*>(self);
        const auto found = transport._connections.find(connection);
        if (found == transport._connections.end())
            return;
        found->second.exchange.reset();
        // Kept alive for the next request, which the header bound covers.
        found->second.phase = Phase::Waiting;
        found->second.waitingSince = platform::Scheduler::current().now();
        found->second.requestSince = -1;
    }

    static void connection(void* self, MHD_Connection* connection, void** /*socketContext*/,
                           MHD_ConnectionNotificationCode event) {
        auto& transport = *static_cast<HttpTransport*>(self);
        if (event == MHD_CONNECTION_NOTIFY_CLOSED) {
            transport._connections.erase(connection);
            transport._connectionClosed = true;
            return;
        }
        transport._connections[connection].waitingSince = platform::Scheduler::current().now();
    }

    static ssize_t read(void* source, uint64_t offset, char* into, size_t max) {
        const qint64 count = (*static_cast<Source*>(source))(qint64(offset), into, qint64(max));
        // Nothing more from a source whose size was announced is a failure as well.
        return count > 0 ? ssize_t(count) : MHD_CONTENT_READER_END_WITH_ERROR;
    }

    static void release(void* source) { delete static_cast<Source*>(source); }

    static void log(void* /*self*/, const char* format, va_list arguments) {
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        qCDebug(httpLibrary, "%s", line);
    }
};

HttpTransport::HttpTransport(const HttpLimits& limits, Handler handler, QList<QHostAddress> trustedProxies)
    : _limits(limits), _handler(std::move(handler)), _trustedProxies(std::move(trustedProxies)) {}

bool HttpTransport::takeForwardedClient(Request& request) const {
    if (!_trustedProxies.contains(request.peer))
        return true;
    // The proxy adds its header after any the client sent, and appends to the last one: only
    // the last entry is the proxy's own word.
    QByteArray forwarded;
    for (const auto& [name, value] : request.headers)
        if (name.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0)
            forwarded = value;
    QHostAddress client;
    if (!client.setAddress(QString::fromLatin1(forwarded.split(',').last().trimmed()))) {
        qWarning("hub: closed a request from the proxy %s that names no client",
                 qUtf8Printable(request.peer.toString()));
        return false;
    }
    request.peer = client;
    return true;
}

HttpTransport::~HttpTransport() {
    *_alive = false;
    auto& scheduler = platform::Scheduler::current();
    if (_timeout)
        scheduler.cancel(_timeout);
    if (_sweep)
        scheduler.cancel(_sweep);
    _notifier.reset();
    if (_daemon)
        MHD_stop_daemon(_daemon);
}

quint16 HttpTransport::listen(const QHostAddress& address, quint16 port) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* socketAddress = nullptr;
    unsigned int flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, &bytes, sizeof bytes);
        socketAddress = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        socketAddress = reinterpret_cast<const sockaddr*>(&v4);
    }
    _daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Callbacks::access, this, MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::log,
        this, MHD_OPTION_SOCK_ADDR, socketAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        size_t(_limits.maxHeaderBytes), MHD_OPTION_CONNECTION_LIMIT, unsigned(_limits.maxConnections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, unsigned(_limits.maxConnectionsPerAddress),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(_limits.idleTimeoutSeconds), MHD_OPTION_URI_LOG_CALLBACK,
        &Callbacks::requestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this, MHD_OPTION_END);
    if (!_daemon)
        return 0;
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(_daemon, MHD_DAEMON_INFO_BIND_PORT);
    const MHD_DaemonInfo* events = MHD_get_daemon_info(_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (!bound || !events) {
        MHD_stop_daemon(_daemon);
        _daemon = nullptr;
        return 0;
    }
    _notifier = std::make_unique<QSocketNotifier>(events->epoll_fd, QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(), [this] { run(); });
    _sweep = platform::Scheduler::current().setInterval(1000, [this] { sweep(); });
    armTimeout();
    return bound->port;
}

bool HttpTransport::begin(MHD_Connection* connection, Exchange& exchange) {
    if (const auto found = _connections.find(connection); found != _connections.end())
        found->second.phase = Phase::ReceivingBody;
    // Refused from the declared length, before a byte of the body is read. The library can answer
    // only now or once the body is complete; a body that outgrows its bounds later closes the
    // connection instead.
    bool declared = false;
    const qint64 length = exchange.request.header("Content-Length").toLongLong(&declared);
    if (declared && length > _limits.maxBodyBytes)
        return respond(connection, exchange, plain(413, "too large"));
    if (declared && length > 0) {
        if (_bufferedBodyBytes + length > _limits.maxBufferedBodyBytes)
            return respond(connection, exchange, plain(503, "busy, try again"));
        exchange.request.body.reserve(length);
        charge(exchange, length);
    }
    // The library calls again with the body, if any, and once more when the request is complete.
    return true;
}

bool HttpTransport::access(MHD_Connection* connection, Exchange& exchange, const char* uploadData,
                           size_t* uploadSize) {
    if (exchange.answered) {
        // What still comes of a refused body is dropped; the library closes the connection.
        *uploadSize = 0;
        return true;
    }
    Request& request = exchange.request;
    if (*uploadSize > 0) {
        const qint64 size = qint64(*uploadSize);
        *uploadSize = 0;
        const qint64 grown = request.body.size() + size;
        if (grown > _limits.maxBodyBytes) {
            qInfo("http: closed a connection whose body outgrew %lld bytes", _limits.maxBodyBytes);
            return false;
        }
        if (grown > exchange.charged) {
            if (_bufferedBodyBytes + grown - exchange.charged > _limits.maxBufferedBodyBytes) {
                qInfo("http: closed a connection whose body does not fit beside the others");
                return false;
            }
            charge(exchange, grown - exchange.charged);
        }
        request.body.append(uploadData, size);
        return true;
    }
    Answer answer;
    try {
        answer = _handler(request);
    } catch (const std::exception& failure) {
        qWarning("http: %s %s failed: %s", request.method.constData(), request.target.left(200).constData(),
                 failure.what());
        answer = plain(500, "internal error");
    }
    finish(exchange);
    return respond(connection, exchange, std::move(answer));
}

bool HttpTransport::respond(MHD_Connection* connection, Exchange& exchange, Answer answer) {
    exchange.answered = true;
    MHD_Response* response = nullptr;
    if (answer.source) {
        response = MHD_create_response_from_callback(uint64_t(answer.sourceSize), STREAM_BLOCK_BYTES,
                                                     &Callbacks::read, new Source(std::move(answer.source)),
                                                     &Callbacks::release);
    } else {
        response = MHD_create_response_from_buffer(size_t(answer.body.size()), answer.body.data(),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return false;
    if (!answer.contentType.isEmpty())
        MHD_add_response_header(response, "Content-Type", answer.contentType.constData());
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
    MHD_destroy_response(response);
    if (const auto found = _connections.find(connection); found != _connections.end())
        found->second.phase = Phase::Answering;
    return queued == MHD_YES;
}

void HttpTransport::charge(Exchange& exchange, qint64 bytes) {
    exchange.charged += bytes;
    _bufferedBodyBytes += bytes;
}

void HttpTransport::finish(Exchange& exchange) {
    _bufferedBodyBytes -= exchange.charged;
    exchange.charged = 0;
    exchange.request.body = QByteArray();
}

void HttpTransport::run() {
    if (!_daemon)
        return;
    _connectionClosed = false;
    MHD_run(_daemon);
    armTimeout();
}

void HttpTransport::armTimeout() {
    auto& scheduler = platform::Scheduler::current();
    if (_timeout) {
        scheduler.cancel(_timeout);
        _timeout = 0;
    }
    MHD_UNSIGNED_LONG_LONG due = 0;
    const bool timed = MHD_get_timeout(_daemon, &due) == MHD_YES;
    // A connection that went may have freed a place below the bound in all; the library takes the
    // listening socket back into its events at its next run, which nothing else would cause.
    if (!timed && !_connectionClosed)
        return;
    if (due > 0 && !_connectionClosed) {
        _timeout = scheduler.setTimeout(double(due), [this] {
            _timeout = 0;
            run();
        });
        return;
    }
    // Work is pending now (the library's sockets are edge-triggered): run again once the events
    // already queued on this thread, room traffic included, have had their turn.
    if (_runQueued)
        return;
    _runQueued = true;
    QMetaObject::invokeMethod(
        _notifier.get(),
        [this, alive = std::weak_ptr<bool>(_alive)] {
            if (alive.expired())
                return;
            _runQueued = false;
            run();
        },
        Qt::QueuedConnection);
}

void HttpTransport::sweep() {
    const std::int64_t now = platform::Scheduler::current().now();
    const std::int64_t headerBound = std::int64_t(_limits.headerTimeoutSeconds) * 1000;
    const std::int64_t requestBound = std::int64_t(_limits.requestTimeoutSeconds) * 1000;
    std::vector<MHD_Connection*> waiting;
    int late = 0;
    int open = 0;
    for (auto& [connection, state] : _connections) {
        if (state.closing)
            continue;
        const bool waits = state.phase == Phase::Waiting;
        if ((waits && now - state.waitingSince > headerBound) ||
            (state.phase != Phase::Answering && state.requestSince >= 0 &&
             now - state.requestSince > requestBound)) {
            close(connection, state);
            ++late;
            continue;
        }
        ++open;
        if (waits && now - state.waitingSince >= EVICTABLE_AFTER_MS)
            waiting.push_back(connection);
    }
    // When the places are nearly all taken, every connection that has waited a while without
    // sending its request gives its place up: clients that send a request at once are then served
    // within a second even while slow ones hold the rest.
    const int spare = std::max(1, _limits.maxConnections / 16);
    const bool crowded = open > _limits.maxConnections - spare;
    if (crowded)
        for (MHD_Connection* connection : waiting)
            close(connection, _connections[connection]);
    // One line a second at most, however many go.
    if (late > 0 || (crowded && !waiting.empty()))
        qInfo("http: closed %d connections whose request took too long and %d to make room", late,
              crowded ? int(waiting.size()) : 0);
}

void HttpTransport::close(MHD_Connection* connection, Connection& state) {
    state.closing = true;
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // The library owns the socket; shutting it down makes the library see the end and close it.
    if (socket)
        ::shutdown(socket->connect_fd, SHUT_RDWR);
}

} // namespace vorel::service
