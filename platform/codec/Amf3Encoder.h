// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>

#include <optional>

namespace vorel::platform {

// Writes AMF3 values. Repeated strings (up to 64 UTF-16 units) and traits are written once and then
// referenced; an array
// or object shared within the written values (the same identity()) is written once and then
// referenced. The reference tables span every value written with one encoder.
class Amf3Encoder {
public:
    static constexpr int MAX_DEPTH = 256;

    // Appends one value; throws Amf3Error for a tree nested deeper than MAX_DEPTH, a text or byte
    // array beyond the format's 2^28 - 1 bytes, or a dynamic member with an empty name (the format
    // reads an empty name as the end of the members).
    void write(const Amf3Value& value);
    const QByteArray& bytes() const { return _out; }

    static QByteArray encode(const Amf3Value& value);

    // One large value written piece by piece, for logs too long to build as a tree first. After
    // beginSealedObject() the caller writes one value per sealed member, after beginDenseArray()
    // count items, each with write() or the writers below. A piece is an object or array of its
    // own, never a reference to one written before. Throws Amf3Error for dynamic traits.
    void beginSealedObject(const std::shared_ptr<const Amf3Traits>& traits);
    void beginDenseArray(qsizetype count);
    // A text, or null for none.
    void writeText(const std::optional<QString>& text);
    // Writes what write(Amf3Value::fromJson(value)) writes, without building the value.
    void writeJson(const QJsonValue& value);
    // Hands over the bytes written so far. The reference tables carry on, so what follows may
    // refer to what was handed over: the pieces only make sense joined in order.
    QByteArray takeBytes();

    // Key of the string table, hashed by a function suited to short texts.
    struct ReferencedText {
        QString text;
        bool operator==(const ReferencedText&) const = default;
    };

private:
    void writeValue(const Amf3Value& value, int depth);
    // QJsonValue, or the member and item references of QJsonObject and QJsonArray.
    template <class Json> void writeJsonValue(const Json& value, int depth);
    void writeU29(quint32 value);
    void writeLength(qsizetype length);
    void writeDouble(double value);
    void writeStringBody(const QString& text);
    // Returns true when the array or object was written before, after writing its reference.
    bool writeObjectReference(const Amf3Value& value);
    void writeTraits(const std::shared_ptr<const Amf3Traits>& traits);

    QByteArray _out;
    std::vector<Amf3Value> _written;
    QHash<ReferencedText, int> _strings;
    int _stringCount = 0;
    QHash<const void*, int> _objects;
    int _objectCount = 0;
    QHash<const Amf3Traits*, int> _traitsByIdentity;
    std::vector<std::shared_ptr<const Amf3Traits>> _traits;
};

size_t qHash(const Amf3Encoder::ReferencedText& key, size_t seed) noexcept;

} // namespace vorel::platform
