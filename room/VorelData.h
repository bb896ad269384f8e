// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vorel {

// A received text that is not a JSON object.
class MessageFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A message whose JSON text does not fit the 16-bit length prefix of the outgoing frame.
class FrameTooLongError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One room message. The sign is an MD5 over a fixed text form of code, data and request; it
// carries no secret and only catches damaged or half-read messages.
class VorelData {
public:
    static constexpr qsizetype MAX_FRAME_PAYLOAD = 0xFFFF;

    std::optional<QString> sign;
    std::optional<QString> code;
    std::optional<QString> data;
    // Flat: texts, numbers, booleans and nulls, with the value types the sender used.
    std::optional<QJsonObject> request = QJsonObject();

    // A missing request stays null, not an empty record.
    static VorelData create(const QString& code, std::optional<QJsonObject> request = std::nullopt,
                            std::optional<QString> data = std::nullopt);

    QString getHash() const;
    void updateSign();
    bool hasValidSign() const { return sign == getHash(); }

    // The four members sign, code, data and request; nulls stay JSON null.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    // Two bytes of big-endian length, then the JSON text; nothing follows. Throws
    // FrameTooLongError, and nothing is produced, when the text exceeds 65535 bytes.
    QByteArray frame() const;

    // code, data and sign become texts (a number through its shortest decimal text, a missing
    // member or null gives null); request is kept as parsed, or none when it is not a record.
    static VorelData fromJson(const QJsonObject& object);
    // Throws MessageFormatError when the text is not one JSON object.
    static VorelData fromJsonText(QByteArrayView text);

    // The text a request value contributes to the sign.
    static QString valueText(const QJsonValue& value);
};

} // namespace vorel
