// SPDX-License-Identifier: MIT
// Untrusted drawing log files: reading never crashes or inflates past the limit, and whatever
// reads writes back into a file that reads to the same messages.
#include "room/Km2File.h"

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
    QByteArray again;
    try {
        again = vorel::encodeKm2(log);
    } catch (const vorel::Km2FormatError&) {
        return 0; // readable but not writable, such as a text beyond the format's limits
    }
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
