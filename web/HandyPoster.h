// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vorel::platform {
class HttpRequest;
}

namespace vorel {

// Posts one form to a path below homeDir and collects the answer as text, either URL-encoded or
// as a multipart form with file parts. Create with create(), fill variables and files, send with
// load() or loadMultipartForm(), then set the notifications: answers arrive later, on the UI
// thread. A poster in flight keeps itself alive, so the caller may drop its handle.
class HandyPoster : public std::enable_shared_from_this<HandyPoster> {
public:
    // Prefix of every request URL; set once at start to the room web API base.
    static inline QString homeDir = QStringLiteral("./");

    static std::shared_ptr<HandyPoster> create();
    HandyPoster(const HandyPoster&) = delete;
    HandyPoster& operator=(const HandyPoster&) = delete;

    // Texts or numbers; a number is sent as its decimal text.
    QVariantMap variables;
    // Multipart only; each part's file name is its name.
    QMap<QString, QByteArray> files;

    std::function<void()> onLoadComplete;
    std::function<void()> onIOError;
    // The platform refused to send the request (its URL is not a web address); the reason.
    std::function<void(const QString&)> onSecurityError;

    // The answer's body as text, once it has arrived.
    const QString& data() const { return _data; }
    // The URL of the last load, for diagnostics.
    const QString& url() const { return _url; }

    // Sends variables URL-encoded (the body of a POST, the query of a GET) and logs the URL.
    void load(const QString& relativePath, const QString& method = QStringLiteral("POST"));
    // Sends variables, then files, as a multipart POST. Nothing is logged.
    void loadMultipartForm(const QString& relativePath);

private:
    HandyPoster() = default;
    void watch(platform::HttpRequest& request);

    QString _data;
    QString _url;
};

} // namespace vorel
