// SPDX-License-Identifier: MIT
#include "room/Km2Writer.h"

#include "room/Km2File.h"

#include <QJsonObject>

#include <stdexcept>

namespace vorel {

using platform::Amf3Traits;
using platform::Amf3Value;

namespace {

// Fastest zlib level: logs are written while the room goes on, and stroke records are repetitive
// enough that the stronger levels gain little for several times the work.
constexpr int LEVEL = 1;
// What the encoder has written goes to the compressor in pieces of about this size, so the pool
// compresses the start of the log while the rest is still being encoded.
constexpr qsizetype PIECE = platform::ParallelDeflater::DEFAULT_BLOCK_SIZE;

// Sealed members without a class name: the member names are written once for the whole log
// instead of once per message, and every reader finds them by name all the same.
std::shared_ptr<const Amf3Traits> sealedTraits(std::vector<QString> names) {
    auto traits = std::make_shared<Amf3Traits>();
    traits->dynamic = false;
    traits->sealedNames = std::move(names);
    return traits;
}

Km2FormatError unwritable(const platform::Amf3Error& error) {
    return Km2FormatError(std::string("KM2: the log cannot be written: ") + error.what());
}

// Each entry of drawLog: {sign, code, data, request}, the request with its value types.
const std::shared_ptr<const Amf3Traits>& entryTraits() {
    static const auto traits = sealedTraits(
        {QStringLiteral("sign"), QStringLiteral("code"), QStringLiteral("data"), QStringLiteral("request")});
    return traits;
}

void writeMessage(platform::Amf3Encoder& encoder, const VorelData& message) {
    try {
        encoder.beginSealedObject(entryTraits());
        encoder.writeText(message.sign);
        encoder.writeText(message.code);
        encoder.writeText(message.data);
        encoder.writeJson(message.request ? QJsonValue(*message.request) : QJsonValue());
    } catch (const platform::Amf3Error& error) {
        throw unwritable(error);
    }
}

// What writeMessage writes for the message VorelData::fromJsonText reads from the same line.
void writePlainMessage(platform::Amf3Encoder& encoder, const PlainMessageLine& line) {
    using Kind = PlainMessageLine::Value::Kind;
    try {
        encoder.beginSealedObject(entryTraits());
        encoder.writeUtf8Text(line.sign);
        encoder.writeUtf8Text(line.code);
        encoder.writeUtf8Text(line.data);
        if (!line.hasRequest) {
            encoder.writeJson(QJsonValue());
            return;
        }
        encoder.beginRecord();
        for (const PlainMessageLine::Member& member : line.request) {
            encoder.writeMemberName(member.name);
            const PlainMessageLine::Value& value = member.value;
            if (value.kind == Kind::Text)
                encoder.writeUtf8Text(value.text);
            else
                encoder.writeJson(value.kind == Kind::Number ? QJsonValue(value.number)
                                  : value.kind == Kind::Null ? QJsonValue()
                                                             : QJsonValue(value.kind == Kind::True));
        }
        encoder.endRecord();
    } catch (const platform::Amf3Error& error) {
        throw unwritable(error);
    }
}

} // namespace

Km2Writer::Km2Writer(qint32 version, int canvasWidth, int canvasHeight, qsizetype messageCount)
    : _version(version), _messageCount(messageCount), _deflater(LEVEL) {
    static const auto logTraits = sealedTraits(
        {QStringLiteral("canvasWidth"), QStringLiteral("canvasHeight"), QStringLiteral("drawLog")});
    try {
        _encoder.beginSealedObject(logTraits);
        _encoder.write(Amf3Value::integer(canvasWidth));
        _encoder.write(Amf3Value::integer(canvasHeight));
        _encoder.beginDenseArray(messageCount);
    } catch (const platform::Amf3Error& error) {
        throw unwritable(error);
    }
}

void Km2MessageBatch::add(const VorelData& message) {
    writeMessage(_encoder, message);
    ++_count;
}

void Km2MessageBatch::addJsonLine(QByteArrayView line) {
    if (!_plain.read(line)) {
        add(VorelData::fromJsonText(line));
        return;
    }
    writePlainMessage(_encoder, _plain);
    ++_count;
}

void Km2Writer::write(const VorelData& message) {
    count(1);
    writeMessage(_encoder, message);
    passOnFullPieces();
}

void Km2Writer::write(Km2MessageBatch&& batch) {
    count(batch.size());
    try {
        _encoder.writeFragment(batch._encoder.takeFragment());
    } catch (const platform::Amf3Error& error) {
        throw unwritable(error);
    }
    batch._count = 0;
    passOnFullPieces();
}

void Km2Writer::count(qsizetype messages) {
    if (messages > _messageCount - _written)
        throw std::logic_error("KM2: more messages than announced");
    _written += messages;
}

void Km2Writer::passOnFullPieces() {
    if (_encoder.bytes().size() < PIECE)
        return;
    _deflater.write(_encoder.bytes());
    _encoder.clearBytes();
}

QByteArray Km2Writer::finish() {
    if (_written != _messageCount)
        throw std::logic_error("KM2: fewer messages than announced");
    _deflater.write(_encoder.bytes());
    _encoder.clearBytes();
    // The version, 4 bytes big-endian, then the stream.
    const auto bits = static_cast<quint32>(_version);
    const char version[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                             static_cast<char>(bits >> 8), static_cast<char>(bits)};
    return _deflater.finish(QByteArrayView(version, 4));
}

} // namespace vorel
