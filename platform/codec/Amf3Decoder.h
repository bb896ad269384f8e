// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"

#include <QByteArrayView>

namespace vorel::platform {

struct Amf3DecoderLimits {
    int maxDepth = 256;
    // Values that array and object references may add beyond the values read in place.
    qint64 maxReferenceExpansion = qint64(1) << 20;
};

// Reads AMF3 values from untrusted bytes. Every length is checked against the bytes that remain
// before anything is allocated, nesting is bounded, references must name an entry already read, and
// a reference to an object still being read (a cycle) is refused. References to arrays and objects
// share the decoded value; since a converted tree expands them again, their total expansion is
// bounded too. Anything else throws Amf3Error; the decoder never reads outside the given bytes.
class Amf3Decoder {
public:
    // The bytes must outlive the decoder.
    explicit Amf3Decoder(QByteArrayView bytes, Amf3DecoderLimits limits = {});

    // Reads the next value; the reference tables span every value read with one decoder.
    Amf3Value read();
    bool atEnd() const { return _at == _end; }
    qsizetype position() const { return _at - _begin; }

    // The first value of the bytes; anything after it is ignored.
    static Amf3Value decode(QByteArrayView bytes, Amf3DecoderLimits limits = {});

private:
    struct ObjectEntry {
        Amf3Value value;
        qint64 expandedValues = 0;
        bool complete = false;
    };

    Amf3Value readValue(int depth);
    quint8 readByte();
    quint32 readU29();
    double readDouble();
    QString readString();
    void need(qint64 count) const;
    Amf3Value readObjectReference(quint32 index);
    size_t beginObject();
    void completeObject(size_t index, Amf3Value value, qint64 valuesBefore);
    Amf3Value readArray(int depth);
    Amf3Value readObject(int depth);
    std::shared_ptr<const Amf3Traits> readTraits(quint32 header);

    const char* _begin;
    const char* _at;
    const char* _end;
    Amf3DecoderLimits _limits;
    qint64 _values = 0;
    std::vector<QString> _strings;
    std::vector<ObjectEntry> _objects;
    std::vector<std::shared_ptr<const Amf3Traits>> _traits;
};

} // namespace vorel::platform
