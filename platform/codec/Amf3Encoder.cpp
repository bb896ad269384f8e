// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Encoder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace vorel::platform {

namespace {

enum Marker : char {
    UNDEFINED = 0x00,
    NULL_VALUE = 0x01,
    FALSE_VALUE = 0x02,
    TRUE_VALUE = 0x03,
    INTEGER = 0x04,
    DOUBLE = 0x05,
    STRING = 0x06,
    DATE = 0x08,
    ARRAY = 0x09,
    OBJECT = 0x0A,
    BYTE_ARRAY = 0x0C,
};

constexpr qsizetype MAX_LENGTH = (qsizetype(1) << 28) - 1;
constexpr qsizetype MAX_REFERENCED_TEXT = 64;
// Settled, a text or traits is at most this much longer than its UTF-8 alone: a reference (a U29)
// in its place, or the length (a U29) in front of it.
constexpr qsizetype MOST_GROWTH = 4;

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// UTF-8 length of UTF-16 text; a lone surrogate becomes U+FFFD (3 bytes).
qsizetype utf8Length(const char16_t* units, qsizetype count) {
    qsizetype length = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

char* writeUtf8(const char16_t* units, qsizetype count, char* out) {
    for (qsizetype i = 0; i < count; ++i) {
        char32_t point = units[i];
        if (point < 0x80) {
            *out++ = static_cast<char>(point);
            continue;
        }
        if (point < 0x800) {
            *out++ = static_cast<char>(0xC0 | (point >> 6));
            *out++ = static_cast<char>(0x80 | (point & 0x3F));
            continue;
        }
        if (isHighSurrogate(units[i]) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
            *out++ = static_cast<char>(0xF0 | (point >> 18));
            *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (point & 0x3F));
            continue;
        }
        if (isHighSurrogate(units[i]) || isLowSurrogate(units[i]))
            point = 0xFFFD;
        *out++ = static_cast<char>(0xE0 | (point >> 12));
        *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// The format's variable-length integer (29 bits) at out; returns the end of what it wrote.
char* putU29(char* out, quint32 value) {
    if (value < 0x80) {
        *out++ = static_cast<char>(value);
    } else if (value < 0x4000) {
        *out++ = static_cast<char>(0x80 | (value >> 7));
        *out++ = static_cast<char>(value & 0x7F);
    } else if (value < 0x200000) {
        *out++ = static_cast<char>(0x80 | (value >> 14));
        *out++ = static_cast<char>(0x80 | ((value >> 7) & 0x7F));
        *out++ = static_cast<char>(value & 0x7F);
    } else {
        *out++ = static_cast<char>(0x80 | ((value >> 22) & 0x7F));
        *out++ = static_cast<char>(0x80 | ((value >> 15) & 0x7F));
        *out++ = static_cast<char>(0x80 | ((value >> 8) & 0x7F));
        *out++ = static_cast<char>(value & 0xFF);
    }
    return out;
}

} // namespace

QByteArray Amf3Encoder::encode(const Amf3Value& value) {
    Amf3Encoder encoder;
    encoder._out.reserve(64 * 1024);
    encoder.write(value);
    return encoder._out;
}

void Amf3Encoder::write(const Amf3Value& value) {
    // Holding the written values keeps every identity in the object table alive and unique.
    _written.push_back(value);
    writeValue(value, 0);
}

void Amf3Encoder::beginSealedObject(const std::shared_ptr<const Amf3Traits>& traits) {
    if (traits->dynamic)
        throw Amf3Error("AMF3: only sealed objects are written piece by piece");
    _out.append(OBJECT);
    ++_objectCount;
    writeTraits(traits);
}

void Amf3Encoder::beginDenseArray(qsizetype count) {
    _out.append(ARRAY);
    ++_objectCount;
    writeLength(count);
    writeU29(1); // no associative part
}

void Amf3Encoder::writeText(const std::optional<QString>& text) {
    if (!text) {
        _out.append(NULL_VALUE);
        return;
    }
    _out.append(STRING);
    writeStringBody(*text);
}

void Amf3Encoder::writeUtf8Text(std::optional<QByteArrayView> utf8) {
    if (!utf8) {
        _out.append(NULL_VALUE);
        return;
    }
    _out.append(STRING);
    writeUtf8StringBody(*utf8);
}

void Amf3Encoder::beginRecord() {
    _out.append(OBJECT);
    ++_objectCount;
    writeTraits(Amf3Traits::anonymous());
}

void Amf3Encoder::writeMemberName(QByteArrayView utf8) {
    if (utf8.isEmpty())
        throw Amf3Error("AMF3: a dynamic member needs a name");
    writeUtf8StringBody(utf8);
}

void Amf3Encoder::endRecord() {
    writeU29(1); // the empty name ends the members
}

void Amf3Encoder::writeJson(const QJsonValue& value) {
    writeJsonValue(value, 0);
}

void Amf3Encoder::clearBytes() {
    _out.resize(0);
}

Amf3Fragment Amf3Encoder::takeFragment() {
    if (_references != References::Deferred)
        throw std::logic_error("AMF3: only an encoder with deferred references writes fragments");
    Amf3Fragment fragment = std::exchange(_fragment, Amf3Fragment());
    fragment.bytes = std::exchange(_out, QByteArray());
    fragment.objects = std::exchange(_objectCount, 0);
    return fragment;
}

void Amf3Encoder::writeFragment(const Amf3Fragment& fragment) {
    if (_references != References::Resolved)
        throw std::logic_error("AMF3: fragments are written into an encoder that resolves references");
    // This is the part of a log written on several threads that stays on one, so it writes
    // through a pointer into room made up front: settled, a place is at most MOST_GROWTH longer
    // than it stands in the fragment. Traits written in full are the exception; they are written
    // by writeTraits, which makes its own room.
    _objectCount += fragment.objects;
    const char* const from = fragment.bytes.constData();
    qsizetype done = 0;
    char* out = nullptr;
    const auto makeRoom = [&](std::size_t placesLeft) {
        const qsizetype at = _out.size();
        _out.resize(at + fragment.bytes.size() - done + MOST_GROWTH * qsizetype(placesLeft));
        out = _out.data() + at;
    };
    const auto copyUpTo = [&](qsizetype end) {
        std::memcpy(out, from + done, size_t(end - done));
        out += end - done;
        done = end;
    };
    // Traits come again and again in a fragment and, once written, are always the same reference.
    std::vector<int> traitsReferences(fragment.traits.size(), -1);
    makeRoom(fragment.places.size());
    for (std::size_t i = 0; i < fragment.places.size(); ++i) {
        const Amf3Fragment::Place& place = fragment.places[i];
        copyUpTo(place.at);
        switch (place.kind) {
        case Amf3Fragment::Place::Kind::ShortText:
            out = putShortText(out, QByteArrayView(from + place.at, place.length), place.hash);
            done += place.length;
            break;
        case Amf3Fragment::Place::Kind::LongText:
            ++_stringCount;
            break;
        case Amf3Fragment::Place::Kind::Traits: {
            int& reference = traitsReferences[place.traitsIndex];
            if (reference >= 0) {
                out = putU29(out, static_cast<quint32>(reference) << 2 | 0x1);
                break;
            }
            _out.resize(out - _out.constData());
            const auto& traits = fragment.traits[place.traitsIndex];
            writeTraits(traits);
            reference = _traitsByIdentity.value(traits.get());
            makeRoom(fragment.places.size() - i - 1);
            break;
        }
        }
    }
    copyUpTo(fragment.bytes.size());
    _out.resize(out - _out.constData());
}

template <class Json> void Amf3Encoder::writeJsonValue(const Json& value, int depth) {
    if (depth > MAX_DEPTH)
        throw Amf3Error("AMF3: values nested too deeply to encode");
    switch (value.type()) {
    case QJsonValue::Null:
        _out.append(NULL_VALUE);
        return;
    case QJsonValue::Undefined:
        _out.append(UNDEFINED);
        return;
    case QJsonValue::Bool:
        _out.append(value.toBool() ? TRUE_VALUE : FALSE_VALUE);
        return;
    case QJsonValue::Double:
        writeValue(Amf3Value::number(value.toDouble()), depth);
        return;
    case QJsonValue::String:
        _out.append(STRING);
        writeStringBody(value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray list = value.toArray();
        beginDenseArray(list.size());
        for (const auto& item : list)
            writeJsonValue(item, depth + 1);
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject map = value.toObject();
        beginRecord();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QString name = it.key();
            if (name.isEmpty())
                throw Amf3Error("AMF3: a dynamic member needs a name");
            writeStringBody(name);
            writeJsonValue(it.value(), depth + 1);
        }
        endRecord();
        return;
    }
    }
}

void Amf3Encoder::writeValue(const Amf3Value& value, int depth) {
    if (depth > MAX_DEPTH)
        throw Amf3Error("AMF3: values nested too deeply to encode");
    switch (value.type()) {
    case Amf3Value::Type::Undefined:
        _out.append(UNDEFINED);
        return;
    case Amf3Value::Type::Null:
        _out.append(NULL_VALUE);
        return;
    case Amf3Value::Type::Boolean:
        _out.append(value.toBool() ? TRUE_VALUE : FALSE_VALUE);
        return;
    case Amf3Value::Type::Integer:
        _out.append(INTEGER);
        writeU29(static_cast<quint32>(value.toInteger()) & 0x1FFFFFFF);
        return;
    case Amf3Value::Type::Double:
        _out.append(DOUBLE);
        writeDouble(value.toDouble());
        return;
    case Amf3Value::Type::String:
        _out.append(STRING);
        writeStringBody(value.toString());
        return;
    case Amf3Value::Type::Date:
        // Dates carry no identity here, so each is written in place; it still takes a slot in
        // the reader's object table.
        _out.append(DATE);
        ++_objectCount;
        writeU29(1);
        writeDouble(value.toDate().millisecondsSinceEpoch);
        return;
    case Amf3Value::Type::ByteArray: {
        const QByteArray& bytes = value.toByteArray();
        _out.append(BYTE_ARRAY);
        ++_objectCount;
        writeLength(bytes.size());
        _out.append(bytes);
        return;
    }
    case Amf3Value::Type::Array: {
        _out.append(ARRAY);
        if (writeObjectReference(value))
            return;
        const Amf3Array& items = value.array();
        writeLength(static_cast<qsizetype>(items.dense.size()));
        for (const auto& member : items.associative) {
            if (member.name.isEmpty())
                throw Amf3Error("AMF3: an associative array member needs a name");
            writeStringBody(member.name);
            writeValue(member.value, depth + 1);
        }
        writeU29(1); // the empty name ends the associative part
        for (const auto& item : items.dense)
            writeValue(item, depth + 1);
        return;
    }
    case Amf3Value::Type::Object: {
        _out.append(OBJECT);
        if (writeObjectReference(value))
            return;
        const Amf3Object& record = value.object();
        if (record.sealedValues.size() != record.traits->sealedNames.size())
            throw Amf3Error("AMF3: an object needs one value per sealed member");
        writeTraits(record.traits);
        for (const auto& sealed : record.sealedValues)
            writeValue(sealed, depth + 1);
        if (!record.traits->dynamic) {
            if (!record.dynamicMembers.empty())
                throw Amf3Error("AMF3: a sealed object cannot have dynamic members");
            return;
        }
        for (const auto& member : record.dynamicMembers) {
            if (member.name.isEmpty())
                throw Amf3Error("AMF3: a dynamic member needs a name");
            writeStringBody(member.name);
            writeValue(member.value, depth + 1);
        }
        writeU29(1);
        return;
    }
    }
}

void Amf3Encoder::writeU29(quint32 value) {
    if (value < 0x80) {
        _out.append(static_cast<char>(value));
        return;
    }
    char bytes[4];
    _out.append(bytes, putU29(bytes, value) - bytes);
}

void Amf3Encoder::writeLength(qsizetype length) {
    if (length > MAX_LENGTH)
        throw Amf3Error("AMF3: too long to encode");
    writeU29(static_cast<quint32>(length << 1) | 1);
}

void Amf3Encoder::writeDouble(double value) {
    const quint64 bits = std::bit_cast<quint64>(value);
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(bits >> (56 - 8 * i));
    _out.append(bytes, 8);
}

void Amf3Encoder::writeStringBody(const QString& text) {
    if (text.isEmpty()) {
        writeU29(1); // the empty text is never referenced
        return;
    }
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype count = text.size();
    // Names, codes and ids repeat; long texts such as stroke bodies hardly ever do, and hashing
    // them dominated encoding. They are written in place, still taking their slot in the reader's
    // table, and the file's compression packs the rare repeat anyway.
    if (count <= MAX_REFERENCED_TEXT) {
        char utf8[3 * MAX_REFERENCED_TEXT];
        const QByteArrayView bytes(utf8, writeUtf8(units, count, utf8) - utf8);
        writeShortText(bytes, Amf3TextTable::hash(bytes));
        return;
    }
    countLongText();
    writeInFull(units, count);
}

void Amf3Encoder::writeUtf8StringBody(QByteArrayView utf8) {
    if (utf8.isEmpty()) {
        writeU29(1);
        return;
    }
    // Whether the text is referenced goes by its length in UTF-16 units, as for a QString: one
    // per character, two for a character beyond U+FFFF (a 4-byte sequence). A text of more than
    // three bytes a unit has more units than that anyway, and is not counted.
    const auto units = [&] {
        qsizetype count = 0;
        for (const char byte : utf8) {
            const auto unit = static_cast<quint8>(byte);
            count += (unit & 0xC0) != 0x80 ? 1 + ((unit & 0xF8) == 0xF0) : 0;
        }
        return count;
    };
    if (utf8.size() <= 3 * MAX_REFERENCED_TEXT && units() <= MAX_REFERENCED_TEXT) {
        writeShortText(utf8, Amf3TextTable::hash(utf8));
        return;
    }
    countLongText();
    writeLength(utf8.size());
    _out.append(utf8);
}

void Amf3Encoder::countLongText() {
    if (_references == References::Deferred)
        _fragment.places.push_back({.kind = Amf3Fragment::Place::Kind::LongText, .at = _out.size()});
    else
        ++_stringCount;
}

void Amf3Encoder::writeShortText(QByteArrayView utf8, size_t hash) {
    if (_references == References::Deferred) {
        _fragment.places.push_back({.kind = Amf3Fragment::Place::Kind::ShortText,
                                    .length = static_cast<quint8>(utf8.size()),
                                    .at = _out.size(),
                                    .hash = hash});
        _out.append(utf8);
        return;
    }
    const qsizetype at = _out.size();
    _out.resize(at + MOST_GROWTH + utf8.size());
    _out.resize(putShortText(_out.data() + at, utf8, hash) - _out.constData());
}

char* Amf3Encoder::putShortText(char* out, QByteArrayView utf8, size_t hash) {
    const int known = _strings.findOrAdd(utf8, hash, _stringCount);
    if (known >= 0)
        return putU29(out, static_cast<quint32>(known) << 1);
    ++_stringCount;
    out = putU29(out, static_cast<quint32>(utf8.size() << 1) | 1);
    std::memcpy(out, utf8.data(), size_t(utf8.size()));
    return out + utf8.size();
}

void Amf3Encoder::writeInFull(const char16_t* units, qsizetype count) {
    // Stroke records, signs and names are ASCII: write them in one pass, four units at a time,
    // and start over with the general path at the first other character.
    const qsizetype start = _out.size();
    writeLength(count);
    const qsizetype at = _out.size();
    _out.resize(at + count);
    char* out = _out.data() + at;
    qsizetype i = 0;
    bool ascii = true;
    for (; i + 4 <= count && ascii; i += 4) {
        quint64 four;
        std::memcpy(&four, units + i, sizeof four);
        ascii = (four & 0xFF80FF80FF80FF80ull) == 0;
        for (int k = 0; k < 4; ++k)
            out[i + k] = static_cast<char>(units[i + k]);
    }
    for (; i < count && ascii; ++i) {
        ascii = units[i] < 0x80;
        out[i] = static_cast<char>(units[i]);
    }
    if (ascii)
        return;
    _out.resize(start);
    const qsizetype length = utf8Length(units, count);
    writeLength(length);
    const qsizetype utf8At = _out.size();
    _out.resize(utf8At + length);
    writeUtf8(units, count, _out.data() + utf8At);
}

bool Amf3Encoder::writeObjectReference(const Amf3Value& value) {
    if (_references == References::Deferred)
        throw Amf3Error("AMF3: arrays and objects as values cannot be written with deferred references");
    // An array or object held by one value only cannot come again: it needs no table entry of ours.
    if (value.shareCount() == 1) {
        ++_objectCount;
        return false;
    }
    const void* identity = value.identity();
    const auto known = _objects.constFind(identity);
    if (known != _objects.cend()) {
        writeU29(static_cast<quint32>(known.value()) << 1);
        return true;
    }
    _objects.insert(identity, _objectCount++);
    return false;
}

void Amf3Encoder::writeTraits(const std::shared_ptr<const Amf3Traits>& traits) {
    if (_references == References::Deferred) {
        // A fragment holds few traits, written again and again: each is kept once.
        const auto kept = std::find(_fragment.traits.begin(), _fragment.traits.end(), traits);
        const auto index = static_cast<std::size_t>(kept - _fragment.traits.begin());
        if (kept == _fragment.traits.end())
            _fragment.traits.push_back(traits);
        _fragment.places.push_back({.kind = Amf3Fragment::Place::Kind::Traits,
                                    .traitsIndex = static_cast<quint32>(index),
                                    .at = _out.size()});
        return;
    }
    auto known = _traitsByIdentity.constFind(traits.get());
    if (known == _traitsByIdentity.cend()) {
        // Traits built separately may still be equal; the table stays small, so a scan is enough.
        for (size_t i = 0; i < _traits.size(); ++i)
            if (*_traits[i] == *traits) {
                known = _traitsByIdentity.insert(traits.get(), static_cast<int>(i));
                break;
            }
    }
    if (known != _traitsByIdentity.cend()) {
        writeU29(static_cast<quint32>(known.value()) << 2 | 0x1);
        return;
    }
    const qsizetype sealedCount = static_cast<qsizetype>(traits->sealedNames.size());
    if (sealedCount >= (qsizetype(1) << 25))
        throw Amf3Error("AMF3: too many sealed members to encode");
    _traitsByIdentity.insert(traits.get(), static_cast<int>(_traits.size()));
    _traits.push_back(traits); // keeps the pointer valid as a key while the encoder lives
    writeU29(static_cast<quint32>(sealedCount) << 4 | (traits->dynamic ? 0x8 : 0x0) | 0x3);
    writeStringBody(traits->className);
    for (const auto& name : traits->sealedNames)
        writeStringBody(name);
}

} // namespace vorel::platform
