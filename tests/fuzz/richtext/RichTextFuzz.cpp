// SPDX-License-Identifier: MIT
// Chat lines bring markup from other people: any text must parse without crashing, and what the
// writer makes of the runs must read back to the same characters (nothing lost, nothing turned
// into markup).
#include "platform/text/RichText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorel::platform::RichText;
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vorel::platform::TextFormat base;
    const auto plain = [](const std::vector<vorel::platform::RichTextRun>& runs) {
        QString text;
        for (const auto& run : runs)
            text += run.text;
        return text;
    };
    const auto runs = RichText::parse(html, base);
    if (plain(RichText::parse(RichText::write(runs), base)) != plain(runs))
        std::abort();
    return 0;
}
