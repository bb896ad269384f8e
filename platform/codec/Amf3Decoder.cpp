// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Decoder.h"

#include <bit>

namespace vorel::platform {

// Decodes by recursive descent with one cursor, _at, that only moves forward. readValue takes a
// marker byte and hands arrays and objects to readArray and readObject, which call it again one
// level deeper. Strings, objects and traits each have a table filled in reading order; a clear low
// bit in a header (for traits, the second bit) names an entry instead of announcing inline data. A
// throw does not roll back the cursor or the tables.
Amf3Decoder::Amf3Decoder(QByteArrayView bytes, Amf3DecoderLimits limits)
    : _begin(bytes.data()), _at(bytes.data()), _end(bytes.data() + bytes.size()), _limits(limits) {}

Amf3Value Amf3Decoder::decode(QByteArrayView bytes, Amf3DecoderLimits limits) {
    return Amf3Decoder(bytes, limits).read();
}

Amf3Value Amf3Decoder::read() {
    return readValue(0);
}

void Amf3Decoder::need(qint64 count) const {
    // Compares with what remains instead of moving _at first, so no pointer past the end is
    // formed.
    if (count > _end - _at)
        throw Amf3Error("AMF3: data ends early");
}

quint8 Amf3Decoder::readByte() {
    need(1);
    return static_cast<quint8>(*_at++);
}

// The first three bytes give seven bits each and continue while their high bit is set; a fourth
// gives all eight, 29 in total. 0x81 0x00 reads as (1 << 7) | 0 = 128.
quint32 Amf3Decoder::readU29() {
    quint32 value = 0;
    for (int i = 0; i < 3; ++i) {
        const quint8 byte = readByte();
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return (value << 8) | readByte();
}

double Amf3Decoder::readDouble() {
    need(8);
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | static_cast<quint8>(_at[i]);
    _at += 8;
    return std::bit_cast<double>(bits);
}

QString Amf3Decoder::readString() {
    const quint32 header = readU29();
    const quint32 lengthOrIndex = header >> 1;
    if (!(header & 1)) {
        if (lengthOrIndex >= _strings.size())
            throw Amf3Error("AMF3: string reference out of range");
        return _strings[lengthOrIndex];
    }
    // An empty string takes no slot; storing it would shift the index of later strings. Header
    // 0x07 is an inline text of 3 bytes, 0x02 a reference to entry 1.
    if (lengthOrIndex == 0)
        return QString();
    need(lengthOrIndex);
    QString text = QString::fromUtf8(_at, static_cast<qsizetype>(lengthOrIndex));
    _at += lengthOrIndex;
    _strings.push_back(text);
    return text;
}

Amf3Value Amf3Decoder::readObjectReference(quint32 index) {
    if (index >= _objects.size())
        throw Amf3Error("AMF3: object reference out of range");
    const ObjectEntry& entry = _objects[index];
    if (!entry.complete)
        throw Amf3Error("AMF3: cyclic object reference");
    // The reference's own marker is already counted; this adds what its target held. Values read
    // in place cannot outnumber the input bytes, so only references can pass the limit, as when
    // each array refers twice to the one before.
    _values += entry.expandedValues;
    if (_values > (_end - _begin) + _limits.maxReferenceExpansion)
        throw Amf3Error("AMF3: references expand too far");
    return entry.value;
}

// Takes the slot before the content is read, so an outer array gets a lower index than those
// inside it. Callers keep an index because nested reads may grow the vector and move its entries.
size_t Amf3Decoder::beginObject() {
    _objects.emplace_back();
    return _objects.size() - 1;
}

void Amf3Decoder::completeObject(size_t index, Amf3Value value, qint64 valuesBefore) {
    ObjectEntry& entry = _objects[index];
    entry.value = std::move(value);
    entry.expandedValues = _values - valuesBefore;
    entry.complete = true;
}

Amf3Value Amf3Decoder::readValue(int depth) {
    if (depth > _limits.maxDepth)
        throw Amf3Error("AMF3: nested too deeply");
    const quint8 marker = readByte();
    ++_values;
    switch (marker) {
    case 0x00:
        return {};
    case 0x01:
        return Amf3Value::null();
    case 0x02:
        return Amf3Value::boolean(false);
    case 0x03:
        return Amf3Value::boolean(true);
    case 0x04: {
        // For example, 0x1FFFFFFF becomes 536870911 - 536870912 = -1.
        const quint32 bits = readU29();
        // Sign-extend the 29-bit value.
        return Amf3Value::integer((bits & 0x10000000) ? qint32(bits) - (qint32(1) << 29) : qint32(bits));
    }
    case 0x05:
        return Amf3Value::realNumber(readDouble());
    case 0x06:
        return readString();
    case 0x08: {
        const quint32 header = readU29();
        if (!(header & 1))
            return readObjectReference(header >> 1);
        // Taken after the marker was counted, so a later reference to the date adds nothing beyond
        // its own marker.
        const qint64 before = _values;
        const size_t index = beginObject();
        Amf3Value date(Amf3Date{readDouble()});
        completeObject(index, date, before);
        return date;
    }
    case 0x09:
        return readArray(depth);
    case 0x0A:
        return readObject(depth);
    case 0x0C: {
        const quint32 header = readU29();
        if (!(header & 1))
            return readObjectReference(header >> 1);
        const quint32 length = header >> 1;
        need(length);
        const qint64 before = _values;
        const size_t index = beginObject();
        // Copies the bytes, so the value does not depend on the input buffer.
        Amf3Value bytes(QByteArray(_at, static_cast<qsizetype>(length)));
        _at += length;
        completeObject(index, bytes, before);
        return bytes;
    }
    default:
        throw Amf3Error("AMF3: unsupported type marker " + std::to_string(marker));
    }
}

Amf3Value Amf3Decoder::readArray(int depth) {
    const quint32 header = readU29();
    if (!(header & 1))
        return readObjectReference(header >> 1);
    const quint32 denseCount = header >> 1;
    // Minus one to include the array itself: with two integers inside, expandedValues is 3.
    const qint64 before = _values - 1;
    const size_t index = beginObject();
    Amf3Array items;
    for (;;) {
        QString name = readString();
        if (name.isEmpty())
            break;
        items.associative.push_back({std::move(name), readValue(depth + 1)});
    }
    need(denseCount); // every item takes at least its marker byte
    items.dense.reserve(denseCount);
    for (quint32 i = 0; i < denseCount; ++i)
        items.dense.push_back(readValue(depth + 1));
    Amf3Value value(std::move(items));
    completeObject(index, value, before);
    return value;
}

std::shared_ptr<const Amf3Traits> Amf3Decoder::readTraits(quint32 header) {
    // Bit 0 was tested by readObject. Header 0x05 refers to traits 1; 0x13 announces one sealed
    // name and no dynamic members.
    if (!(header & 2)) {
        const quint32 traitsIndex = header >> 2;
        if (traitsIndex >= _traits.size())
            throw Amf3Error("AMF3: traits reference out of range");
        return _traits[traitsIndex];
    }
    if (header & 4)
        throw Amf3Error("AMF3: externalizable objects are not supported");
    const quint32 sealedCount = header >> 4;
    need(sealedCount); // every name takes at least one byte
    Amf3Traits traits;
    traits.dynamic = header & 8;
    traits.className = readString();
    traits.sealedNames.reserve(sealedCount);
    for (quint32 i = 0; i < sealedCount; ++i)
        traits.sealedNames.push_back(readString());
    // A plain record shares the one anonymous traits object, so objects read from a file and
    // objects built in code compare and re-encode alike.
    auto shared = traits == *Amf3Traits::anonymous() ? Amf3Traits::anonymous()
                                                     : std::make_shared<const Amf3Traits>(std::move(traits));
    // Takes a slot even for the anonymous traits or a duplicate, so later indexes stay right.
    _traits.push_back(shared);
    return shared;
}

Amf3Value Amf3Decoder::readObject(int depth) {
    const quint32 header = readU29();
    if (!(header & 1))
        return readObjectReference(header >> 1);
    const qint64 before = _values - 1;
    const size_t index = beginObject();
    Amf3Object record;
    record.traits = readTraits(header);
    const size_t sealedCount = record.traits->sealedNames.size();
    // Needed again for referenced traits: a short header can name a long list that was checked at
    // an earlier position, and the reserve below relies on this count.
    need(static_cast<qint64>(sealedCount)); // every value takes at least its marker byte
    record.sealedValues.reserve(sealedCount);
    for (size_t i = 0; i < sealedCount; ++i)
        record.sealedValues.push_back(readValue(depth + 1));
    if (record.traits->dynamic) {
        for (;;) {
            QString name = readString();
            if (name.isEmpty())
                break;
            record.dynamicMembers.push_back({std::move(name), readValue(depth + 1)});
        }
    }
    Amf3Value value(std::move(record));
    completeObject(index, value, before);
    return value;
}

} // namespace vorel::platform
