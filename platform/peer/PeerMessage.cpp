// SPDX-License-Identifier: MIT
#include "platform/peer/PeerMessage.h"

#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"

#include <array>
#include <cmath>

namespace vorel::platform {

namespace {

// Member names on the wire.
const QString TYPE = QStringLiteral("t");
const QString GROUP = QStringLiteral("g");
const QString ID = QStringLiteral("id");
const QString NAME = QStringLiteral("n");
const QString ADDRESS = QStringLiteral("a");
const QString HANDLER = QStringLiteral("h");
const QString BODY = QStringLiteral("b");
const QString ARGUMENTS = QStringLiteral("args");
const QString FIRST = QStringLiteral("f");
const QString LAST = QStringLiteral("l");
const QString REQUEST = QStringLiteral("r");
const QString INDEX = QStringLiteral("i");

// What each type carries, so encoding writes and decoding demands exactly that.
enum Field : unsigned {
    // Each value is its own bit, so a type's needs are one sum: "post" is 1 | 2 | 32 = 35. F_RANGE
    // and F_REQUEST each stand for two wire members, f with l and r with i.
    F_GROUP = 1,
    F_ID = 2,
    F_NAME = 4,
    F_ADDRESS = 8,
    F_HANDLER = 16,
    F_BODY = 32,
    F_ARGUMENTS = 64,
    F_RANGE = 128,
    F_REQUEST = 256,
};

struct TypeInfo {
    const char* code;
    unsigned fields;
};

// The order must match PeerMessage::Type: encode() uses the enum value as index and decode() casts
// the index back, so entry 3, "post", is Type::Post. A new type goes at the same position in both,
// and the array size grows with it.
constexpr std::array<TypeInfo, 15> TYPES{{
    {"hb", 0},
    {"join", F_GROUP},
    {"leave", F_GROUP},
    {"post", F_GROUP | F_ID | F_BODY},
    {"to", F_GROUP | F_ID | F_ADDRESS | F_BODY},
    {"pub", F_GROUP | F_NAME},
    {"unpub", F_GROUP | F_NAME},
    {"play", F_GROUP | F_NAME},
    {"stop", F_GROUP | F_NAME},
    {"smsg", F_GROUP | F_NAME | F_HANDLER | F_ARGUMENTS},
    {"have", F_GROUP | F_RANGE},
    {"nohave", F_GROUP | F_RANGE},
    {"req", F_GROUP | F_REQUEST},
    {"obj", F_GROUP | F_REQUEST | F_BODY},
    {"deny", F_GROUP | F_REQUEST},
}};

// Indices and identities travel as doubles; only whole numbers that a double holds exactly.
constexpr double MAX_EXACT = 9007199254740991.0;

// The range test has to come before the cast, because converting a double that qint64 cannot hold
// is undefined. 7.0 gives 7 and -3.0 gives -3, while 1.5, infinity and NaN are refused.
std::optional<qint64> readWhole(const Amf3Value& value) {
    if (!value.isNumber())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > MAX_EXACT)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The size counts UTF-16 units: 1024 pass, 1025 are refused. An empty string is accepted.
std::optional<QString> readText(const Amf3Value& value) {
    if (value.type() != Amf3Value::Type::String || value.toString().size() > PeerMessage::MAX_TEXT)
        return std::nullopt;
    return value.toString();
}

} // namespace

// Writes the type code first, then the fields its flags name; a field set on the message but not
// flagged for its type is left out. Text lengths and the argument count are not checked here, but
// decode() on the receiving side refuses what exceeds them.
QByteArray PeerMessage::encode() const {
    const TypeInfo& info = TYPES.at(static_cast<size_t>(type));
    Amf3Object object;
    const auto add = [&object](const QString& name, Amf3Value value) {
        object.dynamicMembers.push_back({name, std::move(value)});
    };
    add(TYPE, QString::fromLatin1(info.code));
    if (info.fields & F_GROUP)
        add(GROUP, group);
    if (info.fields & F_ID)
        add(ID, id);
    if (info.fields & F_NAME)
        add(NAME, name);
    if (info.fields & F_ADDRESS)
        add(ADDRESS, address);
    if (info.fields & F_HANDLER)
        add(HANDLER, handler);
    if (info.fields & F_BODY)
        add(BODY, body);
    if (info.fields & F_ARGUMENTS) {
        Amf3Array list;
        list.dense = arguments;
        add(ARGUMENTS, std::move(list));
    }
    if (info.fields & F_RANGE) {
        // Whole numbers up to 2^53 - 1 survive the conversion to double unchanged; readWhole()
        // refuses larger ones.
        add(FIRST, Amf3Value::number(static_cast<double>(first)));
        add(LAST, Amf3Value::number(static_cast<double>(last)));
    }
    if (info.fields & F_REQUEST) {
        add(REQUEST, Amf3Value::number(static_cast<double>(requestID)));
        add(INDEX, Amf3Value::number(static_cast<double>(index)));
    }
    return Amf3Encoder::encode(std::move(object));
}

// Works in stages: parse the bytes, find the type, then read the fields its flags demand. The
// first failure discards the whole message, so a caller never sees a half-filled one. Members the
// type does not list are not looked at.
std::optional<PeerMessage> PeerMessage::decode(QByteArrayView bytes) {
    Amf3Value value;
    try {
        Amf3DecoderLimits limits;
        limits.maxDepth = 32;
        limits.maxReferenceExpansion = 1 << 16;
        Amf3Decoder decoder(bytes, limits);
        value = decoder.read();
        // A message is exactly one AMF3 value; bytes left after it make the message invalid.
        if (!decoder.atEnd())
            return std::nullopt;
    } catch (const Amf3Error&) {
        return std::nullopt;
    }
    if (value.type() != Amf3Value::Type::Object)
        return std::nullopt;
    const auto code = readText(value.member(TYPE));
    if (!code)
        return std::nullopt;
    PeerMessage message;
    unsigned fields = 0;
    bool known = false;
    // The codes differ from each other, so at most one entry matches and the loop can run to its
    // end.
    for (size_t i = 0; i < TYPES.size(); ++i) {
        if (*code == QLatin1String(TYPES[i].code)) {
            message.type = static_cast<Type>(i);
            fields = TYPES[i].fields;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    // The helpers return whether the read worked, so that the checks below can combine them with
    // the flag test; on failure the target keeps its default.
    const auto text = [&value](const QString& member, QString& into) {
        const auto read = readText(value.member(member));
        if (read)
            into = *read;
        return read.has_value();
    };
    const auto whole = [&value](const QString& member, qint64& into) {
        const auto read = readWhole(value.member(member));
        if (read)
            into = *read;
        return read.has_value();
    };
    if ((fields & F_GROUP) && !text(GROUP, message.group))
        return std::nullopt;
    if ((fields & F_ID) && !text(ID, message.id))
        return std::nullopt;
    if ((fields & F_NAME) && !text(NAME, message.name))
        return std::nullopt;
    if ((fields & F_ADDRESS) && !text(ADDRESS, message.address))
        return std::nullopt;
    if ((fields & F_HANDLER) && !text(HANDLER, message.handler))
        return std::nullopt;
    // The body may be an AMF3 value of any type, so whoever uses the message has to check what it
    // holds.
    if (fields & F_BODY)
        message.body = value.member(BODY);
    if (fields & F_ARGUMENTS) {
        const Amf3Value& list = value.member(ARGUMENTS);
        // The type test comes first so that array() is reached only for an array. 64 arguments
        // pass, 65 are refused, and only the dense part is taken over.
        if (list.type() != Amf3Value::Type::Array ||
            static_cast<qsizetype>(list.array().dense.size()) > MAX_ARGUMENTS)
            return std::nullopt;
        message.arguments = list.array().dense;
    }
    if ((fields & F_RANGE) && (!whole(FIRST, message.first) || !whole(LAST, message.last)))
        return std::nullopt;
    if ((fields & F_REQUEST) && (!whole(REQUEST, message.requestID) || !whole(INDEX, message.index)))
        return std::nullopt;
    return message;
}

} // namespace vorel::platform
