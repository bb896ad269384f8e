// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/HttpRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vorel {

// An answer of the web API that the client cannot use (an unknown code, no room settings). It is
// logged and the call ends without completing; onUnusableAnswer says so.
class ApiAnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One call to the hub's web API. The static operations fill in the fields and start the request at
// once; the caller then sets the notifications, which are never called before the operation has
// returned. A call in flight keeps itself alive until it ends; abort() ends it silently. No answer
// is ever taken from a cache.
class API : public std::enable_shared_from_this<API> {
public:
    static constexpr char KEYWORD_MASK[] = "***";

    // Base of every URL: "http://" + host + "/z1/hub/room/", set once at start.
    static inline QString HOME;

    // The room key, with a keyword when the room needs one (label "RequireKeyword" otherwise).
    static std::shared_ptr<API> getRoomKey(const QString& id, const QString& keyword = {});
    static std::shared_ptr<API> getRoomSetting(const QString& id, const QString& roomKey);
    // The recorded drawing log number ln of the room, as raw bytes.
    static std::shared_ptr<API> getLogFile(const QString& id, const QString& ln);

    API(const API&) = delete;
    API& operator=(const API&) = delete;

    platform::HttpFields urlVariables;
    // Filled from the answer; numbers are kept as their decimal text.
    std::optional<QString> code;
    std::optional<QString> label;
    std::optional<QString> id;
    std::optional<QString> roomName;
    std::optional<QString> roomKey;
    std::optional<QString> clearTime;
    std::optional<QString> pincilSizeMin;
    // The raw answer, once it has arrived.
    QByteArray data;
    QString text() const { return QString::fromUtf8(data); }

    std::function<void(API&)> onComplete;
    // Fills the fields from the parsed answer (none when it was not a JSON object); set by the
    // static operations. Throws ApiAnswerError for an answer that cannot be used.
    std::function<void(API&, const std::optional<QJsonObject>&)> onJson;
    std::function<void(API&, const QString& error)> onIoError;
    // The answer arrived but cannot be used; the call ends here, without onComplete.
    std::function<void(API&, const QString& reason)> onUnusableAnswer;
    std::function<void(API&, int status)> onHttpStatus;

    void abort();

private:
    enum class Method { Get, Post };

    API() = default;
    static std::shared_ptr<API> start(const QString& path, Method method, platform::HttpFields fields,
                                      bool jsonAnswer);
    void answered(const QByteArray& body, bool jsonAnswer);
    // The URL as sent, with the keyword's value masked: it is as good as a password.
    QString loggableUrl() const;

    QUrl _url;
    std::weak_ptr<platform::HttpRequest> _request;
};

} // namespace vorel
