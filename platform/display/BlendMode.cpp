// SPDX-License-Identifier: MIT
#include "platform/display/BlendMode.h"

#include <array>

namespace vorel::platform {

namespace {
// Translates between blend modes and their names through one table, built on first use. A name's
// position equals the enum value, so table and enum must keep the same order.
const std::array<QString, 15>& names() {
    static const std::array<QString, 15> list = {
        QStringLiteral("normal"),     QStringLiteral("layer"),     QStringLiteral("multiply"),
        QStringLiteral("screen"),     QStringLiteral("lighten"),   QStringLiteral("darken"),
        QStringLiteral("difference"), QStringLiteral("add"),       QStringLiteral("subtract"),
        QStringLiteral("invert"),     QStringLiteral("alpha"),     QStringLiteral("erase"),
        QStringLiteral("overlay"),    QStringLiteral("hardlight"), QStringLiteral("shader"),
    };
    return list;
}
} // namespace

QString blendModeName(BlendMode mode) {
    // A value outside the table makes at() throw std::out_of_range.
    return names().at(static_cast<std::size_t>(mode));
}

std::optional<BlendMode> blendModeFromName(const QString& name) {
    const auto& list = names();
    // The match is exact and case-sensitive: "add" sits at position 7 and gives ADD, while "Add"
    // gives nothing.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name)
            return static_cast<BlendMode>(i);
    }
    return std::nullopt;
}

} // namespace vorel::platform
