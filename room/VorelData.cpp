// SPDX-License-Identifier: MIT
#include "room/VorelData.h"

#include "platform/codec/Md5.h"
#include "platform/codec/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>

namespace vorel {

namespace {

QString textOrNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

QJsonValue jsonTextOrNull(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> memberText(const QJsonObject& object, QLatin1StringView name) {
    const QJsonValue value = object.value(name);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return VorelData::valueText(value);
}

} // namespace

VorelData VorelData::create(const QString& code, std::optional<QJsonObject> request,
                            std::optional<QString> data) {
    VorelData message;
    message.code = code;
    message.request = std::move(request);
    message.data = std::move(data);
    return message;
}

QString VorelData::valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return platform::shortestNumberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QString VorelData::getHash() const {
    QStringList fields;
    if (request) {
        fields.reserve(request->size());
        for (auto it = request->begin(); it != request->end(); ++it)
            fields.append(it.key() + QLatin1Char(':') + valueText(it.value()));
    }
    // Whole key:value texts by UTF-16 code unit, so the colon takes part ("sid2:" < "sid:").
    std::sort(fields.begin(), fields.end());
    const QString serial = textOrNull(code) + QLatin1Char(',') + textOrNull(data) + QLatin1String(",[") +
                           fields.join(QLatin1Char(',')) + QLatin1Char(']');
    return platform::md5Hex(serial.toUtf8());
}

void VorelData::updateSign() {
    sign = getHash();
}

QJsonObject VorelData::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String("sign"), jsonTextOrNull(sign));
    object.insert(QLatin1String("code"), jsonTextOrNull(code));
    object.insert(QLatin1String("data"), jsonTextOrNull(data));
    object.insert(QLatin1String("request"), request ? QJsonValue(*request) : QJsonValue(QJsonValue::Null));
    return object;
}

QByteArray VorelData::toJsonText() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

QByteArray VorelData::frame() const {
    const QByteArray text = toJsonText();
    if (text.size() > MAX_FRAME_PAYLOAD)
        throw FrameTooLongError("message of " + std::to_string(text.size()) +
                                " bytes does not fit one frame of at most 65535");
    QByteArray framed;
    framed.reserve(text.size() + 2);
    framed.append(static_cast<char>((text.size() >> 8) & 0xFF));
    framed.append(static_cast<char>(text.size() & 0xFF));
    framed.append(text);
    return framed;
}

VorelData VorelData::fromJson(const QJsonObject& object) {
    VorelData message;
    message.sign = memberText(object, QLatin1StringView("sign"));
    message.code = memberText(object, QLatin1StringView("code"));
    message.data = memberText(object, QLatin1StringView("data"));
    const QJsonValue request = object.value(QLatin1StringView("request"));
    message.request = request.isObject() ? std::optional<QJsonObject>(request.toObject()) : std::nullopt;
    return message;
}

VorelData VorelData::fromJsonText(QByteArrayView text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        throw MessageFormatError("invalid JSON at offset " + std::to_string(error.offset) + ": " +
                                 error.errorString().toStdString());
    if (!document.isObject())
        throw MessageFormatError("message is not a JSON object");
    return fromJson(document.object());
}

} // namespace vorel
