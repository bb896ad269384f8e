// SPDX-License-Identifier: MIT
#include "service/redis/RedisClient.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <poll.h>

namespace vorel::service {

namespace {

RedisReply copyOf(const redisReply& reply) {
    RedisReply copy;
    switch (reply.type) {
    case REDIS_REPLY_INTEGER:
        copy.type = RedisReply::Type::Integer;
        copy.integer = reply.integer;
        break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
        copy.type = reply.type == REDIS_REPLY_STRING   ? RedisReply::Type::Text
                    : reply.type == REDIS_REPLY_STATUS ? RedisReply::Type::Status
                                                       : RedisReply::Type::Error;
        copy.text = QByteArray(reply.str, qsizetype(reply.len));
        break;
    case REDIS_REPLY_ARRAY:
        copy.type = RedisReply::Type::Array;
        copy.elements.reserve(reply.elements);
        for (size_t i = 0; i < reply.elements; ++i)
            copy.elements.push_back(copyOf(*reply.element[i]));
        break;
    default:
        break;
    }
    return copy;
}

// Runs on the event loop after the current call has returned, so an answer never runs inside the
// client library (an answer may well give the next command), and never once the client is gone.
void later(const std::weak_ptr<int>& alive, std::function<void()> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, work = std::move(work)] {
            if (!alive.expired())
                work();
        },
        Qt::QueuedConnection);
}

} // namespace

RedisReply RedisReply::error(QByteArray text) {
    RedisReply reply;
    reply.type = Type::Error;
    reply.text = std::move(text);
    return reply;
}

// The socket notifiers through which the event loop drives the context. The client library asks
// for them to be switched on and off from inside its own read and write calls, which the
// notifiers themselves started; a notifier it no longer wants is therefore switched off at once
// and deleted only once the event loop has it back.
class RedisClient::Notifiers {
public:
    explicit Notifiers(redisAsyncContext* context) : _context(context) {
        context->ev.data = this;
        context->ev.addRead = [](void* self) { static_cast<Notifiers*>(self)->add(QSocketNotifier::Read); };
        context->ev.delRead = [](void* self) {
            static_cast<Notifiers*>(self)->remove(QSocketNotifier::Read);
        };
        context->ev.addWrite = [](void* self) { static_cast<Notifiers*>(self)->add(QSocketNotifier::Write); };
        context->ev.delWrite = [](void* self) {
            static_cast<Notifiers*>(self)->remove(QSocketNotifier::Write);
        };
        context->ev.cleanup = [](void* self) {
            auto* notifiers = static_cast<Notifiers*>(self);
            notifiers->remove(QSocketNotifier::Read);
            notifiers->remove(QSocketNotifier::Write);
            notifiers->_context = nullptr;
        };
    }
    ~Notifiers() {
        remove(QSocketNotifier::Read);
        remove(QSocketNotifier::Write);
    }
    Notifiers(const Notifiers&) = delete;
    Notifiers& operator=(const Notifiers&) = delete;

private:
    QSocketNotifier*& slot(QSocketNotifier::Type type) {
        return type == QSocketNotifier::Read ? _read : _write;
    }

    void add(QSocketNotifier::Type type) {
        QSocketNotifier*& notifier = slot(type);
        if (notifier || !_context)
            return;
        notifier = new QSocketNotifier(_context->c.fd, type);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, type] {
            if (!_context)
                return;
            if (type == QSocketNotifier::Read)
                redisAsyncHandleRead(_context);
            else
                redisAsyncHandleWrite(_context);
        });
    }

    void remove(QSocketNotifier::Type type) {
        QSocketNotifier*& notifier = slot(type);
        if (!notifier)
            return;
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
        notifier = nullptr;
    }

    redisAsyncContext* _context;
    QSocketNotifier* _read = nullptr;
    QSocketNotifier* _write = nullptr;
};

struct RedisClient::Pending {
    std::weak_ptr<int> alive;
    Answer answer;
};

RedisClient::RedisClient(QString host, quint16 port, int reconnectIntervalMs)
    : _host(std::move(host)), _port(port), _reconnectIntervalMs(reconnectIntervalMs) {
    connect();
}

RedisClient::~RedisClient() {
    if (_reconnectTimer)
        platform::Scheduler::current().cancel(_reconnectTimer);
    _alive.reset();
    if (!_context)
        return;
    // What was given last (a lease given back, a member's leave) still goes out, for a moment.
    if (_connected) {
        int done = 0;
        for (int tries = 0; tries < 20 && !done; ++tries) {
            if (redisBufferWrite(&_context->c, &done) != REDIS_OK)
                break;
            pollfd writable{_context->c.fd, POLLOUT, 0};
            if (!done)
                ::poll(&writable, 1, 50);
        }
    }
    // Unanswered commands and the disconnect are reported to nobody now.
    _context->data = nullptr;
    redisAsyncFree(_context);
}

QString RedisClient::address() const {
    return QStringLiteral("%1:%2").arg(_host).arg(_port);
}

void RedisClient::connect() {
    _context = redisAsyncConnect(_host.toUtf8().constData(), _port);
    if (!_context || _context->err) {
        if (_context)
            redisAsyncFree(_context);
        _context = nullptr;
        lost("cannot connect");
        return;
    }
    _context->data = this;
    _notifiers = std::make_unique<Notifiers>(_context);
    redisAsyncSetConnectCallback(_context, &RedisClient::connectedCallback);
    redisAsyncSetDisconnectCallback(_context, &RedisClient::disconnectedCallback);
}

void RedisClient::connectedCallback(const redisAsyncContext* context, int status) {
    auto* self = static_cast<RedisClient*>(context->data);
    if (!self)
        return;
    if (status != REDIS_OK) {
        // The library frees the context once this returns.
        self->_context = nullptr;
        self->lost(context->errstr);
        return;
    }
    self->_connected = true;
    self->_downReported = false;
    qInfo("redis %s: connected", qUtf8Printable(self->address()));
    later(self->_alive, [self] {
        if (self->_connected && self->onConnectionChanged)
            self->onConnectionChanged(true);
    });
}

void RedisClient::disconnectedCallback(const redisAsyncContext* context, int /*status*/) {
    auto* self = static_cast<RedisClient*>(context->data);
    if (!self)
        return;
    self->_context = nullptr;
    self->lost(context->errstr[0] ? context->errstr : "connection closed");
}

void RedisClient::lost(const char* why) {
    const bool wasConnected = std::exchange(_connected, false);
    if (!std::exchange(_downReported, true))
        qWarning("redis %s: %s; trying again every %d ms", qUtf8Printable(address()), why,
                 _reconnectIntervalMs);
    if (wasConnected)
        later(_alive, [this] {
            if (!_connected && onConnectionChanged)
                onConnectionChanged(false);
        });
    scheduleReconnect();
}

void RedisClient::scheduleReconnect() {
    if (_reconnectTimer)
        return;
    // The old context is freed by the library once its callback returns; a new one is made later.
    _reconnectTimer = platform::Scheduler::current().setTimeout(_reconnectIntervalMs, [this] {
        _reconnectTimer = 0;
        _notifiers.reset();
        if (!_context)
            connect();
    });
}

void RedisClient::replyCallback(redisAsyncContext* /*context*/, void* reply, void* pending) {
    std::unique_ptr<Pending> taken(static_cast<Pending*>(pending));
    if (!taken->answer || taken->alive.expired())
        return;
    RedisReply copy = reply ? copyOf(*static_cast<redisReply*>(reply))
                            : RedisReply::error("ERR the connection to Redis was lost");
    later(taken->alive, [answer = std::move(taken->answer), copy = std::move(copy)] { answer(copy); });
}

void RedisClient::command(const std::vector<QByteArray>& arguments, Answer answer) {
    // While it connects, the library holds the commands and sends them once it is up.
    if (_context) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        argv.reserve(arguments.size());
        lengths.reserve(arguments.size());
        for (const QByteArray& argument : arguments) {
            argv.push_back(argument.constData());
            lengths.push_back(size_t(argument.size()));
        }
        auto pending = std::make_unique<Pending>(Pending{_alive, std::move(answer)});
        if (redisAsyncCommandArgv(_context, &RedisClient::replyCallback, pending.get(), int(argv.size()),
                                  argv.data(), lengths.data()) == REDIS_OK) {
            pending.release();
            return;
        }
        answer = std::move(pending->answer);
    }
    if (answer)
        later(_alive,
              [answer = std::move(answer)] { answer(RedisReply::error("ERR Redis cannot be reached")); });
}

} // namespace vorel::service
