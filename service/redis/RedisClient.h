// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct redisAsyncContext;

namespace vorel::service {

// One answer of Redis, copied out of the client library's own reply, so no caller touches it.
struct RedisReply {
    enum class Type { Nil, Integer, Text, Status, Error, Array };
    Type type = Type::Nil;
    long long integer = 0;
    // Text, Status and Error.
    QByteArray text;
    std::vector<RedisReply> elements;

    bool isError() const { return type == Type::Error; }
    static RedisReply error(QByteArray text);
};

// One connection to Redis on the thread's event loop (hiredis's asynchronous context, driven by
// socket notifiers). Commands go out in the order given and their answers come back in that
// order. Commands given while it connects are sent once it is up. A lost connection is tried
// again every reconnectIntervalMs; commands given meanwhile, and those still unanswered when it
// was lost, are answered with an error reply, so no caller waits for an answer that never comes.
// Arguments are passed as they are, never parsed: no text of a caller can change what a command
// does.
class RedisClient {
public:
    RedisClient(QString host, quint16 port, int reconnectIntervalMs = 500);
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    using Answer = std::function<void(const RedisReply&)>;
    void command(const std::vector<QByteArray>& arguments, Answer answer = {});
    QString address() const;

    // Called when the connection comes up (true) or is lost (false); not for the first failed try.
    std::function<void(bool up)> onConnectionChanged;

private:
    class Notifiers;
    struct Pending;

    void connect();
    void lost(const char* why);
    void scheduleReconnect();
    static void connectedCallback(const redisAsyncContext* context, int status);
    static void disconnectedCallback(const redisAsyncContext* context, int status);
    static void replyCallback(redisAsyncContext* context, void* reply, void* pending);

    const QString _host;
    const quint16 _port;
    const int _reconnectIntervalMs;
    redisAsyncContext* _context = nullptr;
    std::unique_ptr<Notifiers> _notifiers;
    bool _connected = false;
    // A lost connection is reported once, not at every try to get it back.
    bool _downReported = false;
    // Answers queued on the event loop run only while this lives.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    platform::TimerId _reconnectTimer = 0;
};

} // namespace vorel::service
