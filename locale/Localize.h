// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>

namespace vorel {

// Translations keyed by the Japanese source text, for the places where code writes a Japanese
// text directly. Process-wide; no locale is chosen at start, so every source comes back as is.
class Localize {
public:
    using Table = QHash<QString, QString>;

    // Chooses the table of that locale code; a code without a table keeps the current choice.
    static void setLanguage(const QString& code);
    // The current table's translation of source, else source unchanged.
    static QString trans(const QString& source);

    // Locale code -> (source -> translation).
    static const QHash<QString, Table>& tables();
};

} // namespace vorel
