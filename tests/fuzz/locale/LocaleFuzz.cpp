// SPDX-License-Identifier: MIT
// Any text may arrive as a table: parsing it and filling its cells must neither crash nor expand
// a placeholder brought in by an argument.
#include "locale/Localizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorel::Localizer;
    const QString csv = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString placeholder = QStringLiteral("%@");
    const QString marker = QStringLiteral("\x01%@\x01");

    const auto parsed = Localizer::parseCSV(csv);
    for (const auto& keys : parsed) {
        for (const QString& cell : keys) {
            if (cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r')) ||
                cell.contains(QLatin1Char(',')))
                std::abort();
            // The first three placeholders take the arguments; the marker's own "%@" stays.
            const qsizetype placeholders = cell.count(placeholder);
            const qsizetype expected =
                placeholders - std::min<qsizetype>(placeholders, 3) + (placeholders > 0);
            const QString filled = Localizer::fillPlaceholders(cell, {marker, 1, 2.5});
            if (filled.count(placeholder) != expected)
                std::abort();
        }
    }
    return 0;
}
