// SPDX-License-Identifier: MIT
#include "web/API.h"

#include "platform/codec/NumberText.h"
#include "ui/Log.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>
#include <QUrlQuery>

namespace vorel {

namespace {

// Runs one HTTP request per call object and turns the answer into fields and notifications. A
// static operation calls start, which sends the request and wires its callbacks; operations with a
// JSON answer then set onJson to the function that reads it. When the body arrives, answered
// parses it, lets onJson fill the fields, stores the raw bytes and calls onComplete. Errors and
// refusals both end in onIoError. The request's callbacks own the call, while the call refers back
// weakly, so the two form no ownership cycle.
const QString KEYWORD = QStringLiteral("keyword");

// Texts as they are, numbers by their decimal text; anything else is not a usable value.
std::optional<QString> answerText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return platform::shortestNumberText(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A missing key ends here too, because QJsonObject::value gives an undefined value for it, so
    // the field stays empty.
    return std::nullopt;
}

// Without a parsed answer the fields stay empty, code included, yet the call still completes, so
// onComplete handlers have to check code before they use roomKey.
void fillRoomKey(API& api, const std::optional<QJsonObject>& answer) {
    if (!answer)
        return;
    const std::optional<QString> code = answerText(answer->value(QStringLiteral("code")));
    if (code == QStringLiteral("success")) {
        api.code = code;
        api.roomName = answerText(answer->value(QStringLiteral("room_name")));
        api.roomKey = answerText(answer->value(QStringLiteral("room_key")));
        api.id = answerText(answer->value(QStringLiteral("id")));
    } else if (code == QStringLiteral("error")) {
        api.code = code;
        api.label = answerText(answer->value(QStringLiteral("label")));
    } else {
        // A code that is missing or has no usable text appears as "null" in the message.
        throw ApiAnswerError(
            (QStringLiteral("不明なコード:") + code.value_or(QStringLiteral("null"))).toStdString());
    }
}

void fillRoomSetting(API& api, const std::optional<QJsonObject>& answer) {
    if (!answer)
        return;
    const QJsonValue gameParam = answer->value(QStringLiteral("game_param"));
    // Tested before the first assignment, so an answer refused here leaves the fields untouched.
    if (!gameParam.isObject())
        throw ApiAnswerError("getRoomSettings: no game_param in the answer");
    api.roomKey = answerText(answer->value(QStringLiteral("room_key")));
    // This answer names the value room_id, where the one for getRoomKey names it id.
    api.id = answerText(answer->value(QStringLiteral("room_id")));
    const QJsonObject parameters = gameParam.toObject();
    api.clearTime = answerText(parameters.value(QStringLiteral("clear_time")));
    api.pincilSizeMin = answerText(parameters.value(QStringLiteral("pencil_size_min")));
}

} // namespace

std::shared_ptr<API> API::getRoomKey(const QString& id, const QString& keyword) {
    platform::HttpFields fields{{QStringLiteral("id"), id}};
    if (!keyword.isEmpty())
        fields.append({KEYWORD, keyword});
    const std::shared_ptr<API> api = start(QStringLiteral("api/getRoomKey.php"), Method::Get, fields, true);
    api->onJson = fillRoomKey;
    Log::add(api->loggableUrl());
    return api;
}

std::shared_ptr<API> API::getRoomSetting(const QString& id, const QString& roomKey) {
    const std::shared_ptr<API> api =
        start(QStringLiteral("api/getRoomSettings.php"), Method::Post,
              {{QStringLiteral("id"), id}, {QStringLiteral("rk"), roomKey}}, true);
    api->onJson = fillRoomSetting;
    return api;
}

std::shared_ptr<API> API::getLogFile(const QString& id, const QString& ln) {
    // With false for jsonAnswer, answered skips the parsing and onJson, and just stores the bytes
    // and completes.
    return start(QStringLiteral("api/getLogFile.php"), Method::Post,
                 {{QStringLiteral("id"), id}, {QStringLiteral("ln"), ln}}, false);
}

// The request's notifications hold the call and the request holds itself while in flight; when
// it ends both are released, unless the caller still keeps the call.
std::shared_ptr<API> API::start(const QString& path, Method method, platform::HttpFields fields,
                                bool jsonAnswer) {
    const std::shared_ptr<API> api(new API);
    api->urlVariables = std::move(fields);
    const std::shared_ptr<platform::HttpRequest> request = platform::HttpRequest::create();
    request->noCache = true;
    const QUrl url(HOME + path);
    if (method == Method::Get)
        request->get(url, api->urlVariables);
    else
        request->postForm(url, api->urlVariables);
    api->_url = request->url();
    api->_request = request;
    // The request owns the callback below, so a strong pointer captured there would make the
    // request keep itself alive.
    const std::weak_ptr<platform::HttpRequest> weakRequest = request;
    request->onStatus = [api](int status) {
        if (api->onHttpStatus)
            api->onHttpStatus(*api, status);
    };
    request->onComplete = [api, weakRequest, jsonAnswer] {
        if (const std::shared_ptr<platform::HttpRequest> done = weakRequest.lock())
            api->answered(done->bytes(), jsonAnswer);
    };
    auto failed = [api](const QString& error) {
        if (api->onIoError)
            api->onIoError(*api, error);
    };
    request->onError = failed;
    request->onRefused = failed;
    return api;
}

// The fields and data are set before onComplete runs, so its handler can read them. A body that is
// no JSON object is logged, and onJson still runs, with an empty optional.
void API::answered(const QByteArray& body, bool jsonAnswer) {
    if (jsonAnswer) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        std::optional<QJsonObject> answer;
        // Valid JSON is not enough: [1] parses without error but is an array, so it counts as no
        // answer.
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            answer = document.object();
        else
            Log::add(QStringLiteral("JSON parseError:") + QString::fromUtf8(body));
        if (onJson) {
            try {
                onJson(*this, answer);
            } catch (const ApiAnswerError& error) {
                Log::add(error);
                if (onUnusableAnswer)
                    onUnusableAnswer(*this, QString::fromUtf8(error.what()));
                // Leaves before data is assigned, so the body of an unusable answer is not stored.
                return;
            }
        }
    }
    data = body;
    if (onComplete)
        onComplete(*this);
}

void API::abort() {
    // Once the request has been released, lock() gives null and aborting does nothing.
    if (const std::shared_ptr<platform::HttpRequest> request = _request.lock())
        request->abort();
}

QString API::loggableUrl() const {
    QUrlQuery query(_url);
    if (query.hasQueryItem(KEYWORD)) {
        // Replaced rather than just removed, so the log still shows that a keyword was sent:
        // keyword=abc becomes keyword=***. The edit is made on copies and _url keeps its value.
        query.removeAllQueryItems(KEYWORD);
        query.addQueryItem(KEYWORD, QString::fromLatin1(KEYWORD_MASK));
    }
    QUrl masked = _url;
    masked.setQuery(query);
    return masked.toString();
}

} // namespace vorel
