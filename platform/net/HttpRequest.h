// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QNetworkReply;
class QNetworkRequest;

namespace vorel::platform {

// Named fields of a query or a form, sent in this order.
using HttpFields = QList<std::pair<QString, QString>>;

// One HTTP request and its answer, on the application's shared network access manager. Create
// it, set the options, send it with get(), postForm() or post(), then set the notifications:
// they are never called before the sending call has returned. A request in flight keeps itself
// alive, so the caller may drop its handle; abort() ends it without further notifications.
//
// Exactly one of onComplete, onError or onRefused ends a request. onStatus comes before it as
// soon as the HTTP status is known, also for an error status (which then ends in onError).
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    // Large enough for any drawing log; small enough that a hostile server cannot exhaust memory.
    static constexpr std::int64_t DEFAULT_MAX_ANSWER_BYTES = std::int64_t{64} << 20;
    // Milliseconds a request may take from sending to its last byte; a setting of the application.
    static inline double defaultTimeoutMs = 60'000;

    static std::shared_ptr<HttpRequest> create();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Never answered from a cache, and asks every cache on the way not to answer either.
    bool noCache = false;
    // A longer answer is cut off and reported through onError.
    std::int64_t maxAnswerBytes = DEFAULT_MAX_ANSWER_BYTES;
    // A request still unanswered after this many milliseconds is abandoned and reported through
    // onError, so a stalled server never holds a caller for ever; 0 waits without end.
    double timeoutMs = defaultTimeoutMs;
    // An extra header, sent as written (for example a Content-Type of a raw body).
    void setHeader(const QByteArray& name, const QByteArray& value);

    // The fields are URL-encoded and appended to the URL's query.
    void get(const QUrl& url, const HttpFields& query = {});
    // The fields go as an application/x-www-form-urlencoded body.
    void postForm(const QUrl& url, const HttpFields& fields);
    // The body goes unchanged; without a Content-Type header it is sent as application/octet-stream.
    void post(const QUrl& url, const QByteArray& body);
    void abort();

    // The URL as sent, with the query of get().
    const QUrl& url() const { return _url; }
    // 0 until the server's status is known.
    int status() const { return _status; }
    // The answer received so far; complete once onComplete has been called.
    const QByteArray& bytes() const { return _body; }
    QString text() const { return QString::fromUtf8(_body); }

    std::function<void(int)> onStatus;
    std::function<void()> onComplete;
    std::function<void(const QString&)> onError;
    // The request was not sent at all: its URL is not an absolute http or https URL.
    std::function<void(const QString&)> onRefused;

    // name=value pairs joined by "&"; every byte but letters, digits and "-._~" is %-escaped.
    static QByteArray encodeFields(const HttpFields& fields);

private:
    HttpRequest() = default;
    void send(const QByteArray& method, const QUrl& url, const QByteArray& body);
    void watch(QNetworkReply* reply);
    void reportStatus();
    void fail(const QString& text);
    void finish();
    void refuse(const QString& reason);
    void release();
    void startTimeout();
    void cancelTimeout();

    QUrl _url;
    QList<std::pair<QByteArray, QByteArray>> _headers;
    QPointer<QNetworkReply> _reply; // owned by the manager; deleted once this request is done
    QByteArray _body;
    int _status = 0;
    // The scheduler the time-out runs on, while it is pending.
    Scheduler* _timeoutScheduler = nullptr;
    TimerId _timeout = 0;
    bool _sent = false;
    bool _done = false;
};

} // namespace vorel::platform
