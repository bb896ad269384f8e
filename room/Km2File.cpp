// SPDX-License-Identifier: MIT
#include "room/Km2File.h"

#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/ParallelDeflater.h"
#include "platform/codec/Zlib.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel {

using platform::Amf3Traits;
using platform::Amf3Value;

namespace {

constexpr qsizetype VERSION_BYTES = 4;

// Sealed members without a class name: the member names are written once for the whole log
// instead of once per message, and every reader finds them by name all the same.
std::shared_ptr<const Amf3Traits> sealedTraits(std::vector<QString> names) {
    auto traits = std::make_shared<Amf3Traits>();
    traits->dynamic = false;
    traits->sealedNames = std::move(names);
    return traits;
}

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
        return platform::shortestNumberText(value.toDouble());
    default:
        return VorelData::valueText(value.toJson());
    }
}

VorelData messageFromEntry(const Amf3Value& entry) {
    VorelData message;
    message.sign = memberText(entry, u"sign");
    message.code = memberText(entry, u"code");
    message.data = memberText(entry, u"data");
    const Amf3Value& request = entry.member(u"request");
    if (request.type() == Amf3Value::Type::Object)
        message.request = request.toJson().toObject();
    else
        message.request = std::nullopt;
    return message;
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
    static const auto entryTraits = sealedTraits(
        {QStringLiteral("sign"), QStringLiteral("code"), QStringLiteral("data"), QStringLiteral("request")});
    static const auto logTraits = sealedTraits(
        {QStringLiteral("canvasWidth"), QStringLiteral("canvasHeight"), QStringLiteral("drawLog")});
    // Fastest zlib level: logs are written while the room goes on, and stroke records are
    // repetitive enough that the stronger levels gain little for several times the work.
    constexpr int LEVEL = 1;
    // What the encoder has written goes to the compressor in pieces of about this size, so the
    // pool compresses the start of the log while the rest is still being encoded.
    constexpr qsizetype PIECE = platform::ParallelDeflater::DEFAULT_BLOCK_SIZE;

    // Written straight from the messages: a tree of the whole log first would cost more than the
    // encoding itself.
    platform::ParallelDeflater deflater(LEVEL);
    platform::Amf3Encoder encoder;
    try {
        encoder.beginSealedObject(logTraits);
        encoder.write(Amf3Value::integer(log.canvasWidth));
        encoder.write(Amf3Value::integer(log.canvasHeight));
        encoder.beginDenseArray(static_cast<qsizetype>(log.drawLog.size()));
        for (const VorelData& message : log.drawLog) {
            encoder.beginSealedObject(entryTraits);
            encoder.writeText(message.sign);
            encoder.writeText(message.code);
            encoder.writeText(message.data);
            encoder.writeJson(message.request ? QJsonValue(*message.request) : QJsonValue());
            if (encoder.bytes().size() >= PIECE)
                deflater.write(encoder.takeBytes());
        }
    } catch (const platform::Amf3Error& error) {
        throw Km2FormatError(std::string("KM2: the log cannot be written: ") + error.what());
    }
    deflater.write(encoder.bytes());

    QByteArray file;
    const auto version = static_cast<quint32>(log.version);
    for (int shift = 24; shift >= 0; shift -= 8)
        file.append(static_cast<char>((version >> shift) & 0xFF));
    file.append(deflater.finish());
    return file;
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

    const auto& entries = drawLog.array().dense;
    log.drawLog.reserve(entries.size());
    for (const Amf3Value& entry : entries)
        if (entry.type() == Amf3Value::Type::Object)
            log.drawLog.push_back(messageFromEntry(entry));
    return log;
}

} // namespace vorel
