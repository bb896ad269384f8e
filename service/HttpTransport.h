// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

class QSocketNotifier;
struct MHD_Connection;
struct MHD_Daemon;

namespace vorel::service {

// What one HTTP client may cost the service. Every bound holds for hostile clients: headers that
// never end, bodies larger than declared or declared larger than allowed, a byte every few
// seconds, answers nobody reads.
struct HttpLimits {
    // Request line and headers together; larger requests are answered by the HTTP library.
    int maxHeaderBytes = 32 * 1024;
    // A body declared larger is refused (413) before a byte of it is read; one that grows larger
    // while it arrives (chunked) closes its connection.
    qint64 maxBodyBytes = qint64(32) << 20;
    // Bodies held at once by all requests together, counted from their declared lengths; beyond
    // it requests get 503 until some end.
    qint64 maxBufferedBodyBytes = qint64(96) << 20;
    // A connection on which nothing moves for this long is closed (a reader that stopped).
    int idleTimeoutSeconds = 20;
    // For the request line and headers, counted from the connection's start or the end of its
    // previous request, so it bounds kept-alive waits as well.
    int headerTimeoutSeconds = 10;
    // From the request line to the last byte of the body; answers, which go at the reader's pace,
    // are not bounded by it.
    int requestTimeoutSeconds = 120;
    // Connections open at once, in all and from one address. When nearly all are taken, those
    // that have waited a second or more for their request are closed to make room.
    int maxConnections = 256;
    int maxConnectionsPerAddress = 16;
};

// An HTTP/1.1 server on libmicrohttpd. The library parses and enforces the limits; this class
// hands each complete request to one handler and sends what it answers, streaming large answers
// from their source as the client reads them.
//
// The library runs in its external mode on this thread: its epoll descriptor is watched by a
// socket notifier and its time-outs by the scheduler, so the handler, the answer sources and every
// piece of service state stay on the Qt thread, as the rest of the service expects, without locks
// or hand-over between threads. A request only reaches the handler once its body is complete,
// so no handler ever waits on a client.
class HttpTransport {
public:
    struct Request {
        QByteArray method;
        // The request target as sent: path and query, still encoded.
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Where the request comes from (guesses at secrets and uploads are judged by it).
        QHostAddress peer;

        // The first header of that name, in any case; empty when there is none.
        QByteArray header(QByteArrayView name) const;
    };

    // Reads up to max bytes at offset into the buffer; the count read, or -1 when the source
    // failed (the connection is then closed, so the client sees a cut answer, not a wrong one).
    using Source = std::function<qint64(qint64 offset, char* into, qint64 max)>;

    struct Answer {
        int status = 200;
        QByteArray contentType;
        // Sent as it is, unless a source is set.
        QByteArray body;
        // A large answer, read from its source piece by piece as the client takes it.
        Source source;
        qint64 sourceSize = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    using Handler = std::function<Answer(const Request&)>;

    // Requests from a trusted proxy come from the client its X-Forwarded-For names; one that
    // names none closes the connection.
    HttpTransport(const HttpLimits& limits, Handler handler, QList<QHostAddress> trustedProxies = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Port 0 picks a free port; returns the port listened on, or 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return static_cast<int>(_connections.size()); }

private:
    // Replaces a trusted proxy's address by its client's; false when it names none.
    bool takeForwardedClient(Request& request) const;
    struct Exchange;
    enum class Phase {
        // For the request line and headers, or, kept alive, for the next request.
        Waiting,
        ReceivingBody,
        Answering,
    };
    struct Connection {
        Phase phase = Phase::Waiting;
        std::int64_t waitingSince = 0;
        // The request line came then; -1 before it.
        std::int64_t requestSince = -1;
        // Shut down, and about to be closed by the library.
        bool closing = false;
        // The request now on this connection (the library takes them one at a time).
        std::unique_ptr<Exchange> exchange;
    };

    // The library's callbacks, with its types; they forward to the members below.
    struct Callbacks;
    friend struct Callbacks;

    // False when the connection is to be closed.
    bool begin(MHD_Connection* connection, Exchange& exchange);
    bool access(MHD_Connection* connection, Exchange& exchange, const char* uploadData, size_t* uploadSize);
    bool respond(MHD_Connection* connection, Exchange& exchange, Answer answer);
    void charge(Exchange& exchange, qint64 bytes);
    // Gives back the body and what it counted against the bound of all bodies.
    void finish(Exchange& exchange);
    void run();
    void armTimeout();
    // Once a second: closes requests beyond their time, and makes room when the places run out.
    void sweep();
    void close(MHD_Connection* connection, Connection& state);

    HttpLimits _limits;
    Handler _handler;
    QList<QHostAddress> _trustedProxies;
    MHD_Daemon* _daemon = nullptr;
    std::unique_ptr<QSocketNotifier> _notifier;
    platform::TimerId _timeout = 0;
    platform::TimerId _sweep = 0;
    bool _runQueued = false;
    bool _connectionClosed = false;
    qint64 _bufferedBodyBytes = 0;
    std::unordered_map<MHD_Connection*, Connection> _connections;
    // Cleared when the transport goes, so a run already queued does nothing.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace vorel::service
