// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Value.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cmath>

namespace vorel::platform {

namespace {

// Builds AMF3 values and converts them to and from QVariant and QJsonValue. A value is a variant
// whose alternative index is its type, so the accessors test the type before they read and fall
// back to the constants below on a mismatch. Arrays and objects sit behind shared pointers, whose
// address serves as identity and as a shortcut when comparing. The conversions recurse through the
// tree, and numbers coming in go through integer() or number(), which choose between the integer
// and double types.
const Amf3Value UNDEFINED;
const Amf3Array EMPTY_ARRAY;
const Amf3Object EMPTY_OBJECT;
const QString EMPTY_TEXT;
const QByteArray EMPTY_BYTES;

} // namespace

// A function-local static is made on first use, so default-constructed objects such as
// EMPTY_OBJECT can call this while globals are still being initialised. Every plain record then
// shares one traits pointer, which lets the comparison of two such traits stop at the address.
const std::shared_ptr<const Amf3Traits>& Amf3Traits::anonymous() {
    static const auto traits = std::make_shared<const Amf3Traits>();
    return traits;
}

// Sealed names are searched before dynamic members, so a sealed member hides a dynamic one of the
// same name. The returned pointer points into this object and lives no longer than its vectors
// stay unchanged.
const Amf3Value* Amf3Object::find(QStringView name) const {
    const auto& names = traits->sealedNames;
    // The second bound covers an object with fewer values than its traits have names: a name
    // without a value counts as missing.
    for (size_t i = 0; i < names.size() && i < sealedValues.size(); ++i)
        if (names[i] == name)
            return &sealedValues[i];
    for (const auto& member : dynamicMembers)
        if (member.name == name)
            return &member.value;
    return nullptr;
}

bool Amf3Object::operator==(const Amf3Object& other) const {
    // The pointer test spares comparing names when both objects share their traits; separately
    // built traits with equal content still match.
    return (traits == other.traits || *traits == *other.traits) && sealedValues == other.sealedValues &&
           dynamicMembers == other.dynamicMembers;
}

// Each call allocates a new shared array, so wrapping two equal arrays gives two identities.
// Copying the resulting value, or using the shared_ptr constructors, keeps one.
Amf3Value::Amf3Value(Amf3Array array) : _value(std::make_shared<const Amf3Array>(std::move(array))) {}
Amf3Value::Amf3Value(Amf3Object object) : _value(std::make_shared<const Amf3Object>(std::move(object))) {}
// The pointer must not be null: array() and object() go by the type alone and dereference it.
Amf3Value::Amf3Value(std::shared_ptr<const Amf3Array> array) : _value(std::move(array)) {}
Amf3Value::Amf3Value(std::shared_ptr<const Amf3Object> object) : _value(std::move(object)) {}

Amf3Value Amf3Value::null() {
    return Amf3Value(Storage(nullptr));
}
Amf3Value Amf3Value::boolean(bool value) {
    return Amf3Value(Storage(value));
}

Amf3Value Amf3Value::integer(qint64 value) {
    // 268435455 is the largest integer kept as such; 268435456 becomes a double. Beyond 2^53 that
    // double may be rounded.
    if (value >= INTEGER_MIN && value <= INTEGER_MAX)
        return Amf3Value(Storage(static_cast<qint32>(value)));
    return realNumber(static_cast<double>(value));
}

Amf3Value Amf3Value::number(double value) {
    // NaN fails the range comparisons and stays a double. The range is tested before the cast,
    // which would be undefined for values qint32 cannot hold. So 3.0 becomes the integer 3, while
    // 2.5 and -0.0 stay doubles, the latter because an integer has no sign for zero.
    if (value >= INTEGER_MIN && value <= INTEGER_MAX && std::trunc(value) == value &&
        !(value == 0 && std::signbit(value)))
        return Amf3Value(Storage(static_cast<qint32>(value)));
    return realNumber(value);
}

Amf3Value Amf3Value::realNumber(double value) {
    return Amf3Value(Storage(value));
}

bool Amf3Value::toBool() const {
    // No conversion takes place: the integer 1 gives false here.
    return type() == Type::Boolean && std::get<bool>(_value);
}

qint32 Amf3Value::toInteger() const {
    return type() == Type::Integer ? std::get<qint32>(_value) : 0;
}

double Amf3Value::toDouble() const {
    if (type() == Type::Integer)
        return std::get<qint32>(_value);
    return type() == Type::Double ? std::get<double>(_value) : 0;
}

const QString& Amf3Value::toString() const {
    return type() == Type::String ? std::get<QString>(_value) : EMPTY_TEXT;
}

const QByteArray& Amf3Value::toByteArray() const {
    return type() == Type::ByteArray ? std::get<QByteArray>(_value) : EMPTY_BYTES;
}

Amf3Date Amf3Value::toDate() const {
    return type() == Type::Date ? std::get<Amf3Date>(_value) : Amf3Date{};
}

const Amf3Array& Amf3Value::array() const {
    return type() == Type::Array ? *std::get<std::shared_ptr<const Amf3Array>>(_value) : EMPTY_ARRAY;
}

const Amf3Object& Amf3Value::object() const {
    return type() == Type::Object ? *std::get<std::shared_ptr<const Amf3Object>>(_value) : EMPTY_OBJECT;
}

// The address identifies the content only while some owner keeps it alive, as a freed address can
// be used again. Whoever stores it as a key must hold the value too.
const void* Amf3Value::identity() const {
    if (type() == Type::Array)
        return std::get<std::shared_ptr<const Amf3Array>>(_value).get();
    if (type() == Type::Object)
        return std::get<std::shared_ptr<const Amf3Object>>(_value).get();
    return nullptr;
}

long Amf3Value::shareCount() const {
    // This counts every shared_ptr owner, including one a caller still holds outside a value.
    if (type() == Type::Array)
        return std::get<std::shared_ptr<const Amf3Array>>(_value).use_count();
    if (type() == Type::Object)
        return std::get<std::shared_ptr<const Amf3Object>>(_value).use_count();
    return 0;
}

const Amf3Value& Amf3Value::member(QStringView name) const {
    if (type() == Type::Object) {
        const Amf3Value* found = object().find(name);
        // A missing name gives a reference to the static undefined value, so lookups can be
        // chained without checking each step.
        return found ? *found : UNDEFINED;
    }
    // Only associative members are searched; the name "0" does not find the first dense item.
    if (type() == Type::Array)
        for (const auto& member : array().associative)
            if (member.name == name)
                return member.value;
    return UNDEFINED;
}

bool Amf3Value::operator==(const Amf3Value& other) const {
    // The type is part of the content: integer(3) and realNumber(3) differ.
    if (type() != other.type())
        return false;
    // The first test matters because identity() is null for every type but arrays and objects;
    // without it, two different texts would compare equal.
    if (identity() && identity() == other.identity())
        return true;
    switch (type()) {
    case Type::Array:
        return array() == other.array();
    case Type::Object:
        return object() == other.object();
    // Numbers compare by their bits, so a NaN equals itself and -0 differs from 0: the same
    // content, as the encoder writes it.
    case Type::Double:
        return std::bit_cast<quint64>(toDouble()) == std::bit_cast<quint64>(other.toDouble());
    case Type::Date:
        return std::bit_cast<quint64>(toDate().millisecondsSinceEpoch) ==
               std::bit_cast<quint64>(other.toDate().millisecondsSinceEpoch);
    default:
        return _value == other._value;
    }
}

QVariant Amf3Value::toVariant() const {
    switch (type()) {
    case Type::Undefined:
        return {};
    case Type::Null:
        return QVariant::fromValue(nullptr);
    case Type::Boolean:
        return toBool();
    case Type::Integer:
        return toInteger();
    case Type::Double:
        return toDouble();
    case Type::String:
        return toString();
    case Type::Date: {
        // A date comes from the file as any double; outside the range a calendar can hold (or not a
        // number at all) it has no moment to stand for, and reads as null, which survives being
        // written back.
        constexpr double MAX_DATE_MS = 8.64e15;
        const double ms = toDate().millisecondsSinceEpoch;
        // Written as a negated comparison so that NaN is caught as well. It must come before the
        // cast to qint64, which is undefined for NaN and values out of range; the cast then drops
        // fractions of a millisecond.
        if (!(std::abs(ms) <= MAX_DATE_MS))
            return QVariant::fromValue(nullptr);
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
    }
    case Type::ByteArray:
        return toByteArray();
    case Type::Array: {
        const Amf3Array& items = array();
        if (items.associative.empty()) {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(items.dense.size()));
            for (const auto& item : items.dense)
                list.append(item.toVariant());
            return list;
        }
        QVariantMap map;
        for (size_t i = 0; i < items.dense.size(); ++i)
            map.insert(QString::number(i), items.dense[i].toVariant());
        // insert() replaces, so an associative member named "0" takes the place of the first dense
        // item.
        for (const auto& member : items.associative)
            map.insert(member.name, member.value.toVariant());
        return map;
    }
    case Type::Object: {
        const Amf3Object& record = object();
        QVariantMap map;
        // The class name and the split into sealed and dynamic members are not carried over, so
        // fromVariant() turns the map into an anonymous record with dynamic members only.
        for (size_t i = 0; i < record.sealedValues.size() && i < record.traits->sealedNames.size(); ++i)
            map.insert(record.traits->sealedNames[i], record.sealedValues[i].toVariant());
        // On equal names the dynamic member wins here, whereas find() returns the sealed one.
        for (const auto& member : record.dynamicMembers)
            map.insert(member.name, member.value.toVariant());
        return map;
    }
    }
    return {};
}

QJsonValue Amf3Value::toJson() const {
    switch (type()) {
    case Type::Undefined:
        return QJsonValue(QJsonValue::Undefined);
    case Type::Null:
        return QJsonValue();
    case Type::Boolean:
        return toBool();
    case Type::Integer:
    case Type::Double:
        // JSON has one number type, so realNumber(3) comes back from fromJson() as an integer.
        return toDouble();
    case Type::String:
        return toString();
    case Type::Date:
        return toDate().millisecondsSinceEpoch;
    case Type::ByteArray:
        return QString::fromLatin1(toByteArray().toBase64());
    case Type::Array: {
        const Amf3Array& items = array();
        if (items.associative.empty()) {
            QJsonArray list;
            for (const auto& item : items.dense)
                list.append(item.toJson());
            return list;
        }
        QJsonObject map;
        for (size_t i = 0; i < items.dense.size(); ++i)
            map.insert(QString::number(i), items.dense[i].toJson());
        for (const auto& member : items.associative)
            map.insert(member.name, member.value.toJson());
        return map;
    }
    case Type::Object: {
        const Amf3Object& record = object();
        QJsonObject map;
        // QJsonObject::insert() removes the key when given an undefined value, so undefined
        // members are absent from the result.
        for (size_t i = 0; i < record.sealedValues.size() && i < record.traits->sealedNames.size(); ++i)
            map.insert(record.traits->sealedNames[i], record.sealedValues[i].toJson());
        for (const auto& member : record.dynamicMembers)
            map.insert(member.name, member.value.toJson());
        return map;
    }
    }
    return {};
}

namespace {

// Serves both QVariantMap and QVariantHash. A map yields its members sorted by key, a hash in no
// fixed order, so equal hashes may give members in different orders, and operator== on the results
// then fails.
template <typename Map> Amf3Value recordFromVariantMap(const Map& map) {
    Amf3Object record;
    record.dynamicMembers.reserve(static_cast<size_t>(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        record.dynamicMembers.push_back({it.key(), Amf3Value::fromVariant(it.value())});
    return record;
}

} // namespace

Amf3Value Amf3Value::fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Nullptr:
        return null();
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // All the types above fit in qint64, so nothing is lost before integer() picks the type.
        return integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned 64-bit values may exceed qint64, so they go through double: 5 still becomes an
        // integer, while values above 2^53 may be rounded.
        return number(static_cast<double>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QDateTime:
        // Only the moment is kept, not the time zone; toVariant() gives it back in UTC.
        return Amf3Date{static_cast<double>(value.toDateTime().toMSecsSinceEpoch())};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        Amf3Array items;
        items.dense.reserve(static_cast<size_t>(list.size()));
        for (const auto& item : list)
            items.dense.push_back(fromVariant(item));
        return items;
    }
    case QMetaType::QVariantMap:
        return recordFromVariantMap(value.toMap());
    case QMetaType::QVariantHash:
        return recordFromVariantMap(value.toHash());
    case QMetaType::QJsonValue:
        return fromJson(value.toJsonValue());
    case QMetaType::QJsonObject:
        return fromJson(value.toJsonObject());
    case QMetaType::QJsonArray:
        return fromJson(value.toJsonArray());
    case QMetaType::QJsonDocument: {
        const QJsonDocument document = value.toJsonDocument();
        // A document that holds neither an array nor an object gives an empty object.
        return document.isArray() ? fromJson(document.array()) : fromJson(document.object());
    }
    default:
        // Thrown from any depth, this abandons the whole conversion: one unsupported item in a
        // list means no value at all.
        throw Amf3Error(std::string("AMF3: cannot encode a value of type ") + value.typeName());
    }
}

// Amf3Encoder::writeJson() is documented to write the same bytes as this tree would, so a change
// to the types or member order chosen here has to be matched there.
Amf3Value Amf3Value::fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        // JSON does not tell 1 from 1.0; both become the integer 1.
        return number(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const QJsonArray list = value.toArray();
        Amf3Array items;
        items.dense.reserve(static_cast<size_t>(list.size()));
        for (const auto& item : list)
            items.dense.push_back(fromJson(item));
        return items;
    }
    case QJsonValue::Object: {
        const QJsonObject map = value.toObject();
        Amf3Object record;
        record.dynamicMembers.reserve(static_cast<size_t>(map.size()));
        for (auto it = map.begin(); it != map.end(); ++it)
            record.dynamicMembers.push_back({it.key(), fromJson(it.value())});
        return record;
    }
    }
    return {};
}

} // namespace vorel::platform
