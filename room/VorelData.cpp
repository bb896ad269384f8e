// SPDX-License-Identifier: MIT
#include "room/VorelData.h"

#include "platform/codec/Md5.h"
#include "platform/codec/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <algorithm>

namespace vorel {

namespace {

// Converts room messages between JSON text and their members, and computes the sign that ties
// code, data and request together. An incoming text goes through fromJsonText and fromJson, which
// keep the received sign as it came, so that hasValidSign can compare it with a fresh getHash. A
// new message is built with create, signed with updateSign and only then serialised. That order
// matters: toJson writes whatever sign is stored, so an unsigned message carries null, and a
// member changed after signing no longer matches.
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

// Whether the concatenation of the pieces a sorts before that of the pieces b, code unit by code
// unit, without building either text.
bool joinedLess(std::initializer_list<QStringView> a, std::initializer_list<QStringView> b) {
    struct Cursor {
        const QStringView* piece;
        const QStringView* end;
        qsizetype offset = 0;

        bool atEnd() {
            // Steps over used-up and empty pieces, so it has to run before each take, which does
            // no bounds check. An empty request value is such an empty piece.
            while (piece != end && offset == piece->size()) {
                ++piece;
                offset = 0;
            }
            return piece == end;
        }
        char16_t take() { return (*piece)[offset++].unicode(); }
    };
    Cursor left{a.begin(), a.end()};
    Cursor right{b.begin(), b.end()};
    while (true) {
        // The right side is tested first so that equal texts give false, as std::sort requires of
        // its comparison. If only the left has ended, it is a proper prefix and sorts first.
        if (right.atEnd())
            return false;
        if (left.atEnd())
            return true;
        const char16_t l = left.take();
        const char16_t r = right.take();
        if (l != r)
            return l < r;
    }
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
        return platform::plainNumberText(value.toDouble());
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
    // Runs for every received stroke, so the key:value texts are compared in place instead of
    // being built one by one.
    struct Field {
        QString key;
        QString value;
    };
    QVarLengthArray<Field, 8> fields;
    // Reserve size only: the fixed punctuation takes four characters, and each field adds its
    // colon and at most one comma.
    qsizetype serialLength = 8;
    if (request) {
        for (auto it = request->begin(); it != request->end(); ++it) {
            Field field{it.key(), valueText(it.value())};
            serialLength += field.key.size() + field.value.size() + 2;
            fields.append(std::move(field));
        }
    }
    // Whole key:value texts by UTF-16 code unit, so the colon takes part ("sid2:" < "sid:").
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
        const QStringView colon(u":");
        return joinedLess({a.key, colon, a.value}, {b.key, colon, b.value});
    });

    const QString codeText = textOrNull(code);
    const QString dataText = textOrNull(data);
    // With code "a", no data and a request of sid "x" and n 1, the text is a,null,[n:1,sid:x]. A
    // missing request and an empty one both give [], and the number 1 hashes like the text "1".
    QString serial;
    serial.reserve(serialLength + codeText.size() + dataText.size());
    serial.append(codeText).append(QLatin1Char(',')).append(dataText).append(QLatin1String(",["));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            serial.append(QLatin1Char(','));
        serial.append(fields[i].key).append(QLatin1Char(':')).append(fields[i].value);
    }
    serial.append(QLatin1Char(']'));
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
    // Counts UTF-8 bytes with the sign included, so non-Latin text reaches the limit with fewer
    // characters; exactly 65535 still fits.
    if (text.size() > MAX_FRAME_PAYLOAD)
        throw FrameTooLongError("message of " + std::to_string(text.size()) +
                                " bytes does not fit one frame of at most 65535");
    QByteArray framed;
    framed.reserve(text.size() + 2);
    // High byte first: a text of 300 bytes, 0x012C, starts with 01 2C.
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
    // Assigned in both cases because a new message starts with an empty request, which would hide
    // that none was received.
    message.request = request.isObject() ? std::optional<QJsonObject>(request.toObject()) : std::nullopt;
    return message;
}

VorelData VorelData::fromJsonText(QByteArrayView text) {
    QJsonParseError error;
    // fromRawData wraps the caller's bytes without copying them, so they must stay unchanged until
    // parsing ends; the resulting document does not refer to them.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
    if (error.error != QJsonParseError::NoError)
        throw MessageFormatError("invalid JSON at offset " + std::to_string(error.offset) + ": " +
                                 error.errorString().toStdString());
    // Valid JSON such as [1] parses without error and is refused here.
    if (!document.isObject())
        throw MessageFormatError("message is not a JSON object");
    return fromJson(document.object());
}

} // namespace vorel
