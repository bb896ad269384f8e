// SPDX-License-Identifier: MIT
#include "platform/net/HttpRequest.h"

#include "platform/net/SafeNotify.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace vorel::platform {

namespace {

// Sends an HTTP request over one shared network manager and reports its outcome through callbacks.
// get(), post() and postForm() lead to send(), which keeps the request alive in inFlight() and
// hands the reply to watch(); the reply's signals then drive reportStatus() and finish(). Every
// end, be it success, failure, refusal or abort(), sets _done and calls release(), which drops the
// timer, the reply and the reference in inFlight(). Late callbacks check _done, so it must be set
// before anyone is notified.
QNetworkAccessManager& sharedManager() {
    // Owned by the application object, so it goes before Qt's own teardown.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Replies are deleted by release() and the destructor, so the manager must not do it as
        // well.
        manager->setAutoDeleteReplies(false);
    }
    return *manager;
}

// Requests in flight, kept alive here until they end.
std::set<std::shared_ptr<HttpRequest>>& inFlight() {
    static std::set<std::shared_ptr<HttpRequest>> requests;
    return requests;
}

bool sameHeaderName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::shared_ptr<HttpRequest> HttpRequest::create() {
    return std::shared_ptr<HttpRequest>(new HttpRequest);
}

HttpRequest::~HttpRequest() {
    // release() clears the reply, so one still set here belongs to a request that did not end. It
    // is disconnected first because abort() emits finished().
    if (_reply) {
        QObject::disconnect(_reply, nullptr, nullptr, nullptr);
        _reply->abort();
        _reply->deleteLater();
    }
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    // Any earlier header of that name is replaced, whatever its letter case, so each name is sent
    // once.
    _headers.removeIf([&name](const auto& header) { return sameHeaderName(header.first, name); });
    _headers.append({name, value});
}

QByteArray HttpRequest::encodeFields(const HttpFields& fields) {
    QByteArray encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        // The field "a b" with the value "1&2" becomes a%20b=1%262, so separators inside a value
        // cannot split it.
        encoded += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    return encoded;
}

void HttpRequest::get(const QUrl& url, const HttpFields& query) {
    QUrl withQuery = url;
    if (!query.isEmpty()) {
        // A query already in the URL is kept: x=1 with the field a=2 gives x=1&a=2. Strict mode
        // takes the text as encoded already.
        QByteArray encoded = url.query(QUrl::FullyEncoded).toLatin1();
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += encodeFields(query);
        withQuery.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    send("GET", withQuery, {});
}

void HttpRequest::postForm(const QUrl& url, const HttpFields& fields) {
    // Replaces a content type set by the caller, since the body is always encoded fields; post()
    // keeps the caller's.
    setHeader("Content-Type", "application/x-www-form-urlencoded");
    send("POST", url, encodeFields(fields));
}

void HttpRequest::post(const QUrl& url, const QByteArray& body) {
    const bool typed = std::ranges::any_of(
        _headers, [](const auto& header) { return sameHeaderName(header.first, "Content-Type"); });
    if (!typed)
        setHeader("Content-Type", "application/octet-stream");
    send("POST", url, body);
}

void HttpRequest::send(const QByteArray& method, const QUrl& url, const QByteArray& body) {
    if (_sent)
        throw std::logic_error("an HttpRequest is sent once");
    _sent = true;
    _url = url;
    // Comes before the URL check because refuse() holds only a weak pointer; without this entry a
    // request the caller let go would end before its refusal is delivered.
    inFlight().insert(shared_from_this());

    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (scheme != "http" && scheme != "https")) {
        refuse(QStringLiteral("not an absolute http or https URL: ") + url.toString());
        return;
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : _headers)
        request.setRawHeader(name, value);
    // Applied after the caller's headers, so these two replace any of the same name.
    if (noCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
    }
    QNetworkAccessManager& manager = sharedManager();
    watch(method == "GET" ? manager.get(request) : manager.post(request, body));
    startTimeout();
}

void HttpRequest::startTimeout() {
    // Zero or less means no time limit. The limit covers the whole answer, as the timer runs until
    // release().
    if (!(timeoutMs > 0))
        return;
    _timeoutScheduler = &Scheduler::current();
    _timeout = _timeoutScheduler->setTimeout(timeoutMs, [weak = weak_from_this()] {
        const std::shared_ptr<HttpRequest> self = weak.lock();
        if (!self || self->_done)
            return;
        // This timer has fired, so cancelTimeout() has nothing left to cancel.
        self->_timeout = 0;
        self->fail(QStringLiteral("no answer within %1 ms").arg(self->timeoutMs));
    });
}

void HttpRequest::cancelTimeout() {
    // A test may have put another scheduler in place since; the old one's timer then finds the
    // request gone or done and does nothing.
    if (_timeout != 0 && _timeoutScheduler == &Scheduler::current())
        _timeoutScheduler->cancel(_timeout);
    _timeout = 0;
    _timeoutScheduler = nullptr;
}

void HttpRequest::watch(QNetworkReply* reply) {
    _reply = reply;
    const std::weak_ptr<HttpRequest> weak = weak_from_this();
    // The locked pointer keeps the request alive while the handler runs, even if that handler
    // removes it from inFlight().
    auto guarded = [weak](void (HttpRequest::*handler)()) {
        return [weak, handler] {
            if (const std::shared_ptr<HttpRequest> self = weak.lock(); self && !self->_done)
                (self.get()->*handler)();
        };
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, guarded(&HttpRequest::reportStatus));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        const std::shared_ptr<HttpRequest> self = weak.lock();
        if (!self || self->_done)
            return;
        // One byte more than allowed is asked for, which is enough to notice an oversized answer
        // without storing the rest. With a bound of 10 and 8 bytes held, up to 3 are read, and 11
        // fails.
        const QByteArray chunk = self->_reply->read(self->maxAnswerBytes - self->_body.size() + 1);
        self->_body += chunk;
        if (self->_body.size() > self->maxAnswerBytes)
            self->fail(QStringLiteral("answer larger than %1 bytes").arg(self->maxAnswerBytes));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, guarded(&HttpRequest::finish));
}

void HttpRequest::reportStatus() {
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is reported once, though finish() calls here again in case no usable metadata
    // signal came before.
    if (_status != 0 || !status.isValid())
        return;
    _status = status.toInt();
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    const std::shared_ptr<HttpRequest> self = shared_from_this();
    notifySafely("HttpRequest", onStatus, _status);
    // A declared length over the bound is refused before any of it is read.
    if (!_done && length.isValid() && length.toLongLong() > maxAnswerBytes)
        fail(QStringLiteral("answer larger than %1 bytes").arg(maxAnswerBytes));
}

void HttpRequest::finish() {
    const std::shared_ptr<HttpRequest> self = shared_from_this();
    reportStatus();
    // The status callback may have aborted the request, or the declared length may have failed it.
    if (_done)
        return;
    if (_reply->error() != QNetworkReply::NoError) {
        fail(_reply->errorString());
        return;
    }
    _body += _reply->readAll();
    if (_body.size() > maxAnswerBytes) {
        fail(QStringLiteral("answer larger than %1 bytes").arg(maxAnswerBytes));
        return;
    }
    // Everything is released before the callback, so the handler finds the request ended and a
    // call to abort() from it does nothing.
    _done = true;
    release();
    notifySafely("HttpRequest", onComplete);
}

void HttpRequest::fail(const QString& text) {
    const std::shared_ptr<HttpRequest> self = shared_from_this();
    _done = true;
    release();
    notifySafely("HttpRequest", onError, text);
}

void HttpRequest::refuse(const QString& reason) {
    // Delivered from the event loop like every other answer, once the caller has set its
    // notifications.
    QMetaObject::invokeMethod(
        &sharedManager(),
        [weak = weak_from_this(), reason] {
            const std::shared_ptr<HttpRequest> self = weak.lock();
            // An abort() made before the event loop gets here silences the refusal.
            if (!self || self->_done)
                return;
            self->_done = true;
            self->release();
            notifySafely("HttpRequest", self->onRefused, reason);
        },
        Qt::QueuedConnection);
}

void HttpRequest::abort() {
    // Ends the request without any notification. Before send() it has no effect, and the request
    // can still be sent.
    if (_done || !_sent)
        return;
    _done = true;
    release();
}

void HttpRequest::release() {
    cancelTimeout();
    if (_reply) {
        // abort() emits finished() at once, which must not come back into this request. The reply
        // is deleted later because release() may be running inside one of its own signals.
        QObject::disconnect(_reply, nullptr, nullptr, nullptr);
        _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
    // The caller of release() holds its own reference, so this does not end the object.
    inFlight().erase(shared_from_this());
}

} // namespace vorel::platform
