// SPDX-License-Identifier: MIT
// Untrusted JSON lines packed into a drawing log: a line read straight into the encoding gives the
// bytes of the message the full JSON reader reads from it, and a line that reader refuses is
// refused the same way.
#include "room/Km2File.h"
#include "room/Km2Writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// The file of the one message the batch holds; none when the message was refused.
std::optional<QByteArray> fileOf(const std::function<void(vorel::Km2MessageBatch&)>& add) {
    vorel::Km2MessageBatch batch;
    try {
        add(batch);
    } catch (const vorel::MessageFormatError&) {
        return std::nullopt;
    } catch (const vorel::Km2FormatError&) {
        return std::nullopt;
    }
    vorel::Km2Writer writer(vorel::Km2Log::VERSION, 1920, 1080, 1);
    writer.write(std::move(batch));
    return writer.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto straight = fileOf([&](vorel::Km2MessageBatch& batch) { batch.addJsonLine(line); });
    const auto parsed =
        fileOf([&](vorel::Km2MessageBatch& batch) { batch.add(vorel::VorelData::fromJsonText(line)); });
    if (straight != parsed)
        std::abort();
    return 0;
}
