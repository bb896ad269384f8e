// SPDX-License-Identifier: MIT
// Untrusted drawing log files: reading never crashes or inflates past the limit, every request
// reads as the plain conversion of its decoded value, and whatever reads writes back into a file
// that reads to the same messages, the same whether written whole or in batches encoded apart.
#include "room/Km2File.h"
#include "room/Km2Writer.h"

#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Zlib.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vorel::Km2Limits limits{qsizetype(1) << 20};
    vorel::Km2Log log;
    try {
        log = vorel::decodeKm2(bytes, limits);
    } catch (const vorel::Km2FormatError&) {
        return 0;
    }
    // The reader reuses the previous request's record where it can; compared as text, since a NaN
    // is unequal even to itself.
    const vorel::platform::Amf3Value root = vorel::platform::Amf3Decoder::decode(
        vorel::platform::inflate(bytes.sliced(4), limits.maxInflatedBytes));
    size_t at = 0;
    for (const auto& entry : root.member(u"drawLog").array().dense) {
        if (entry.type() != vorel::platform::Amf3Value::Type::Object)
            continue;
        const auto& request = entry.member(u"request");
        const auto& read = log.drawLog[at++].request;
        const bool isRecord = request.type() == vorel::platform::Amf3Value::Type::Object;
        if (isRecord != read.has_value() ||
            (isRecord &&
             QJsonDocument(*read).toJson() != QJsonDocument(request.toJson().toObject()).toJson()))
            std::abort();
    }

    QByteArray again;
    try {
        again = vorel::encodeKm2(log);
    } catch (const vorel::Km2FormatError&) {
        return 0; // readable but not writable, such as a text beyond the format's limits
    }
    // Batches of three, so that texts and traits are referenced across batches and within them.
    vorel::Km2Writer batched(log.version, log.canvasWidth, log.canvasHeight, qsizetype(log.drawLog.size()));
    for (size_t first = 0; first < log.drawLog.size(); first += 3) {
        vorel::Km2MessageBatch batch;
        for (size_t i = first; i < std::min(first + 3, log.drawLog.size()); ++i)
            batch.add(log.drawLog[i]);
        batched.write(std::move(batch));
    }
    if (batched.finish() != again)
        std::abort();
    const vorel::Km2Log back = vorel::decodeKm2(again, vorel::Km2Limits{qsizetype(64) << 20});
    if (back.version != log.version || back.canvasWidth != log.canvasWidth ||
        back.canvasHeight != log.canvasHeight || back.drawLog.size() != log.drawLog.size())
        std::abort();
    for (size_t i = 0; i < log.drawLog.size(); ++i)
        if (back.drawLog[i].code != log.drawLog[i].code || back.drawLog[i].data != log.drawLog[i].data ||
            back.drawLog[i].sign != log.drawLog[i].sign)
            std::abort();
    return 0;
}
