// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace vorel::platform {

class Amf3Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Amf3Array;
struct Amf3Object;

struct Amf3Date {
    double millisecondsSinceEpoch = 0;
    bool operator==(const Amf3Date&) const = default;
};

// One AMF3 value. Arrays and objects are immutable once wrapped and shared between copies, so a
// value that appears twice in a tree is one object to the encoder (written once, then referenced)
// and copying a decoded tree is cheap.
class Amf3Value {
public:
    enum class Type { Undefined, Null, Boolean, Integer, Double, String, Date, Array, Object, ByteArray };

    // The 29-bit signed range of the integer type.
    static constexpr qint32 INTEGER_MIN = -(1 << 28);
    static constexpr qint32 INTEGER_MAX = (1 << 28) - 1;

    Amf3Value() = default; // undefined
    Amf3Value(QString text) : _value(std::move(text)) {}
    Amf3Value(const char* text) : _value(QString::fromUtf8(text)) {}
    Amf3Value(Amf3Date date) : _value(date) {}
    Amf3Value(QByteArray bytes) : _value(std::move(bytes)) {}
    Amf3Value(Amf3Array array);
    Amf3Value(Amf3Object object);
    Amf3Value(std::shared_ptr<const Amf3Array> array);
    Amf3Value(std::shared_ptr<const Amf3Object> object);

    static Amf3Value null();
    static Amf3Value boolean(bool value);
    // A whole number within the integer range is an integer; anything else a double.
    static Amf3Value integer(qint64 value);
    // As integer() for whole numbers (negative zero stays a double); other numbers as doubles.
    static Amf3Value number(double value);
    // Always the double type, whatever the value.
    static Amf3Value realNumber(double value);

    Type type() const { return static_cast<Type>(_value.index()); }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }

    // Accessors for the held type; a value of another type gives false, 0, an empty text, an empty
    // byte array, the epoch, or an empty array or object.
    bool toBool() const;
    qint32 toInteger() const;
    double toDouble() const; // integers too
    const QString& toString() const;
    const QByteArray& toByteArray() const;
    Amf3Date toDate() const;
    const Amf3Array& array() const;
    const Amf3Object& object() const;
    // The shared array or object behind the value, nullptr for every other type.
    const void* identity() const;
    // How many values hold that array or object; 1 means it occurs only here.
    long shareCount() const;

    // The member of an object (sealed or dynamic) or the associative member of an array by name;
    // undefined when missing.
    const Amf3Value& member(QStringView name) const;

    // Deep comparison of type and content.
    bool operator==(const Amf3Value& other) const;

    // Conversions to Qt values. Undefined becomes an invalid QVariant, null a nullptr QVariant;
    // objects and arrays with an associative part become QVariantMap (dense items keyed "0", "1",
    // …), other arrays QVariantList; dates QDateTime in UTC. QJsonValue has no byte arrays or dates:
    // they become base64 text and milliseconds since the epoch.
    QVariant toVariant() const;
    QJsonValue toJson() const;
    // Maps and JSON objects become anonymous dynamic objects, lists dense arrays. A QVariant of any
    // other type than the ones listed throws Amf3Error.
    static Amf3Value fromVariant(const QVariant& value);
    static Amf3Value fromJson(const QJsonValue& value);

private:
    using Storage =
        std::variant<std::monostate, std::nullptr_t, bool, qint32, double, QString, Amf3Date,
                     std::shared_ptr<const Amf3Array>, std::shared_ptr<const Amf3Object>, QByteArray>;
    explicit Amf3Value(Storage value) : _value(std::move(value)) {}
    Storage _value;
};

struct Amf3Member {
    QString name;
    Amf3Value value;
    bool operator==(const Amf3Member&) const = default;
};

struct Amf3Array {
    std::vector<Amf3Value> dense;
    std::vector<Amf3Member> associative;
    bool operator==(const Amf3Array&) const = default;
};

// Class name, whether the object may have dynamic members, and the names of its sealed members.
// Shared by the objects of one class, so the encoder recognises a repeated trait cheaply.
struct Amf3Traits {
    QString className;
    bool dynamic = true;
    std::vector<QString> sealedNames;
    bool operator==(const Amf3Traits&) const = default;

    // The traits of a plain record: no class name, dynamic, no sealed members.
    static const std::shared_ptr<const Amf3Traits>& anonymous();
};

struct Amf3Object {
    std::shared_ptr<const Amf3Traits> traits = Amf3Traits::anonymous();
    std::vector<Amf3Value> sealedValues; // one per traits->sealedNames, in the same order
    std::vector<Amf3Member> dynamicMembers;

    const Amf3Value* find(QStringView name) const;
    bool operator==(const Amf3Object& other) const;
};

} // namespace vorel::platform
