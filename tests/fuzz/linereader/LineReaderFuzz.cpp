// SPDX-License-Identifier: MIT
// Server bytes, cut into reads at positions taken from the input itself, never crash the reader,
// and it passes on the same messages however the reads are cut.
#include "room/RoomLineReader.h"

#include "ui/Log.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QStringList readAll(QByteArrayView stream, std::size_t readSize) {
    QStringList seen;
    vorel::RoomLineReader reader;
    reader.onMessage = [&](const vorel::VorelData& message) {
        seen.append(message.code.value_or("null") + "|" + message.data.value_or("null") + "|" +
                    message.sign.value_or(""));
    };
    vorel::Log::onAppendLog = [&] { seen.append(vorel::Log::text().section(QLatin1Char('\n'), 0, 0)); };
    for (qsizetype at = 0; at < stream.size(); at += static_cast<qsizetype>(readSize))
        reader.append(
            stream.sliced(at, std::min<qsizetype>(static_cast<qsizetype>(readSize), stream.size() - at)));
    if (reader.bufferedBytes() > vorel::RoomLineReader::MAX_LINE_BYTES + 1)
        std::abort();
    vorel::Log::onAppendLog = nullptr;
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t readSize = 1 + bytes[0] % 16;
    const QByteArrayView stream(reinterpret_cast<const char*>(bytes) + 1, static_cast<qsizetype>(size - 1));
    if (readAll(stream, readSize) != readAll(stream, stream.size() + 1))
        std::abort();
    return 0;
}
