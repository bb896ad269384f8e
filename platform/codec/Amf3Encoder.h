// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3TextTable.h"
#include "platform/codec/Amf3Value.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>

#include <optional>

namespace vorel::platform {

// What an encoder with deferred references wrote: the bytes, with the places whose bytes depend
// on what was written before them (a text or traits written in full or as a reference) left to
// Amf3Encoder::writeFragment.
struct Amf3Fragment {
    struct Place {
        enum class Kind : quint8 {
            // A text of up to 64 UTF-16 units: its UTF-8 bytes are at [at, at + length).
            ShortText,
            // A longer text, written in full where it stands; it still takes its slot in the
            // reader's table.
            LongText,
            // The traits traits[traitsIndex], to be written at at.
            Traits,
        };
        // A dozen places to a message: kept small. A short text's UTF-8 is at most 192 bytes.
        Kind kind;
        quint8 length = 0;
        quint32 traitsIndex = 0;
        qsizetype at = 0;
        size_t hash = 0;
    };

    QByteArray bytes;
    std::vector<Place> places;
    std::vector<std::shared_ptr<const Amf3Traits>> traits;
    // Arrays and objects written: they count in the reader's object table.
    int objects = 0;
};

// Writes AMF3 values. Repeated strings (up to 64 UTF-16 units) and traits are written once and then
// referenced; strings are the same when their UTF-8 is (a lone surrogate is written as U+FFFD, as
// which it reads back). An array or object shared within the written values (the same identity())
// is written once and then referenced. The reference tables span every value written with one
// encoder.
class Amf3Encoder {
public:
    static constexpr int MAX_DEPTH = 256;

    enum class References {
        // Texts and traits written before are referenced as they come.
        Resolved,
        // Whether a text or traits is a reference is left to the encoder that the fragment is
        // written into (takeFragment, writeFragment), so that values can be prepared on several
        // threads and joined in order. write() takes no arrays or objects then, whose references
        // would need the object table: they are written with the piece-by-piece writers below.
        Deferred,
    };

    explicit Amf3Encoder(References references = References::Resolved) : _references(references) {}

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
    // For writers that read JSON themselves: what writeText(QString::fromUtf8(utf8)) writes, for
    // valid UTF-8, without making the string.
    void writeUtf8Text(std::optional<QByteArrayView> utf8);
    // A record of dynamic members as writeJson writes a QJsonObject: after beginRecord(), a name
    // (valid UTF-8; throws Amf3Error for an empty one) and a value for each member, in the order
    // QJsonObject keeps them, then endRecord().
    void beginRecord();
    void writeMemberName(QByteArrayView utf8);
    void endRecord();
    // Drops the bytes written so far, once the caller has passed them on, and keeps the buffer for
    // what follows. The reference tables carry on, so what follows may refer to what was dropped:
    // the pieces only make sense joined in order.
    void clearBytes();

    // With deferred references: what was written since the last call.
    Amf3Fragment takeFragment();
    // Appends what an encoder with deferred references wrote, with its references settled against
    // what this one has written: the bytes are those this encoder would have written for the same
    // calls. Only an encoder that resolves references takes fragments.
    void writeFragment(const Amf3Fragment& fragment);

private:
    void writeValue(const Amf3Value& value, int depth);
    // QJsonValue, or the member and item references of QJsonObject and QJsonArray.
    template <class Json> void writeJsonValue(const Json& value, int depth);
    void writeU29(quint32 value);
    void writeLength(qsizetype length);
    void writeDouble(double value);
    void writeStringBody(const QString& text);
    void writeUtf8StringBody(QByteArrayView utf8);
    // A text of up to 64 UTF-16 units, as UTF-8, in full or as a reference.
    void writeShortText(QByteArrayView utf8, size_t hash);
    // The same at out, which has room for 4 bytes more than the text; returns the end
    // of what it wrote.
    char* putShortText(char* out, QByteArrayView utf8, size_t hash);
    // A text written in full still takes its slot in the reader's table.
    void countLongText();
    // Its length, then its UTF-8.
    void writeInFull(const char16_t* units, qsizetype count);
    // Returns true when the array or object was written before, after writing its reference.
    bool writeObjectReference(const Amf3Value& value);
    void writeTraits(const std::shared_ptr<const Amf3Traits>& traits);

    const References _references;
    QByteArray _out;
    std::vector<Amf3Value> _written;
    Amf3TextTable _strings;
    int _stringCount = 0;
    QHash<const void*, int> _objects;
    int _objectCount = 0;
    QHash<const Amf3Traits*, int> _traitsByIdentity;
    std::vector<std::shared_ptr<const Amf3Traits>> _traits;
    // With deferred references: the places and traits written since the last takeFragment().
    Amf3Fragment _fragment;
};

} // namespace vorel::platform
