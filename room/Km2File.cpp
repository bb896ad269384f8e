// SPDX-License-Identifier: MIT
#include "room/Km2File.h"

#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/PoolRuns.h"
#include "platform/codec/Zlib.h"
#include "room/Km2Writer.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel {

using platform::Amf3Value;

namespace {

constexpr qsizetype VERSION_BYTES = 4;

// The text form VorelData gives a received JSON member: numbers by their shortest decimal text,
// null and absent as none.
std::optional<QString> memberText(const Amf3Value& entry, QStringView name) {
    const Amf3Value& value = entry.member(name);
    switch (value.type()) {
    case Amf3Value::Type::Undefined:
    case Amf3Value::Type::Null:
        return std::nullopt;
    case Amf3Value::Type::String:
        return value.toString();
    case Amf3Value::Type::Integer:
    case Amf3Value::Type::Double:
        return platform::plainNumberText(value.toDouble());
    default:
        return VorelData::valueText(value.toJson());
    }
}

// The requests of one log nearly all have the same members with mostly the same values (the
// sender's ids and name), the index being what changes. Building a JSON record member by member
// is the most expensive step of reading a log, while a copy of the previous record with the
// changed members replaced costs a fraction of it; any other request is built in full.
class RequestReader {
public:
    QJsonObject read(const Amf3Value& request) {
        const platform::Amf3Object& current = request.object();
        if (!sameNames(current)) {
            _previous = request;
            _record = request.toJson().toObject();
            return _record;
        }
        const platform::Amf3Object& previous = _previous.object();
        for (size_t i = 0; i < current.sealedValues.size(); ++i)
            if (!(current.sealedValues[i] == previous.sealedValues[i]))
                _record.insert(current.traits->sealedNames[i], current.sealedValues[i].toJson());
        for (size_t i = 0; i < current.dynamicMembers.size(); ++i)
            if (!(current.dynamicMembers[i].value == previous.dynamicMembers[i].value))
                _record.insert(current.dynamicMembers[i].name, current.dynamicMembers[i].value.toJson());
        _previous = request;
        return _record;
    }

private:
    // Whether the request has the previous one's member names in the same order, none of them
    // twice: then replacing the changed values gives what building the record would.
    bool sameNames(const platform::Amf3Object& current) const {
        if (_previous.type() != Amf3Value::Type::Object)
            return false;
        const platform::Amf3Object& previous = _previous.object();
        if (!(current.traits == previous.traits || *current.traits == *previous.traits) ||
            current.sealedValues.size() != current.traits->sealedNames.size() ||
            current.sealedValues.size() != previous.sealedValues.size() ||
            current.dynamicMembers.size() != previous.dynamicMembers.size() ||
            static_cast<size_t>(_record.size()) !=
                current.sealedValues.size() + current.dynamicMembers.size())
            return false;
        for (size_t i = 0; i < current.dynamicMembers.size(); ++i)
            if (current.dynamicMembers[i].name != previous.dynamicMembers[i].name)
                return false;
        return true;
    }

    Amf3Value _previous;
    QJsonObject _record;
};

VorelData messageFromEntry(const Amf3Value& entry, RequestReader& requests) {
    VorelData message;
    message.sign = memberText(entry, u"sign");
    message.code = memberText(entry, u"code");
    message.data = memberText(entry, u"data");
    const Amf3Value& request = entry.member(u"request");
    if (request.type() == Amf3Value::Type::Object)
        message.request = requests.read(request);
    else
        message.request = std::nullopt;
    return message;
}

// Converting is most of the reading work after inflating and decoding; the decoded values are
// immutable and the messages apart, so the entries are cut into runs converted side by side on
// Qt's global pool and here. A run that finds no free thread is converted here, so the call never
// waits on a busy pool.
void convertInParallel(const std::vector<const Amf3Value*>& entries, std::vector<VorelData>& messages) {
    // Runs shorter than this cost more in hand-over than they gain.
    constexpr size_t MINIMUM_RUN = 4096;
    const size_t runs = platform::poolRunCount(entries.size(), MINIMUM_RUN);
    platform::runOnPool(runs, [&](size_t run) {
        RequestReader requests;
        const size_t end = entries.size() * (run + 1) / runs;
        for (size_t i = entries.size() * run / runs; i < end; ++i)
            messages[i] = messageFromEntry(*entries[i], requests);
    });
}

// A canvas size as the file gives it, kept within int; a missing or non-numeric one keeps the
// room's size.
int dimension(const Amf3Value& value, int fallback) {
    if (!value.isNumber() || !std::isfinite(value.toDouble()))
        return fallback;
    return static_cast<int>(std::clamp(value.toDouble(), 0.0, double(std::numeric_limits<int>::max())));
}

} // namespace

QByteArray encodeKm2(const Km2Log& log) {
    // Written straight from the messages: a tree of the whole log first would cost more than the
    // encoding itself.
    Km2Writer writer(log.version, log.canvasWidth, log.canvasHeight,
                     static_cast<qsizetype>(log.drawLog.size()));
    for (const VorelData& message : log.drawLog)
        writer.write(message);
    return writer.finish();
}

Km2Log decodeKm2(QByteArrayView bytes, const Km2Limits& limits) {
    if (bytes.size() < VERSION_BYTES)
        throw Km2FormatError("KM2: " + std::to_string(bytes.size()) +
                             " bytes, shorter than the 4-byte version");
    Km2Log log;
    quint32 version = 0;
    for (qsizetype i = 0; i < VERSION_BYTES; ++i)
        version = (version << 8) | static_cast<quint8>(bytes[i]);
    log.version = static_cast<qint32>(version);

    QByteArray amf;
    try {
        amf = platform::inflate(bytes.sliced(VERSION_BYTES), limits.maxInflatedBytes);
    } catch (const platform::ZlibError& error) {
        throw Km2FormatError(std::string("KM2: the log does not inflate: ") + error.what());
    }
    Amf3Value root;
    try {
        root = platform::Amf3Decoder::decode(amf);
    } catch (const platform::Amf3Error& error) {
        throw Km2FormatError(std::string("KM2: the log does not decode: ") + error.what());
    }
    const Amf3Value& drawLog = root.member(u"drawLog");
    if (root.type() != Amf3Value::Type::Object || drawLog.type() != Amf3Value::Type::Array)
        throw Km2FormatError("KM2: the log has no drawLog list");

    log.canvasWidth = dimension(root.member(u"canvasWidth"), log.canvasWidth);
    log.canvasHeight = dimension(root.member(u"canvasHeight"), log.canvasHeight);

    std::vector<const Amf3Value*> entries;
    entries.reserve(drawLog.array().dense.size());
    for (const Amf3Value& entry : drawLog.array().dense)
        if (entry.type() == Amf3Value::Type::Object)
            entries.push_back(&entry);
    log.drawLog.resize(entries.size());
    convertInParallel(entries, log.drawLog);
    return log;
}

} // namespace vorel
