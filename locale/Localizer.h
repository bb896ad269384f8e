// SPDX-License-Identifier: MIT
#pragma once

#include "locale/StringUtils.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace vorel {

// The keyed text table behind every label, menu entry and prompt. Process-wide: filled once at
// start from the table shipped inside the application, then only read.
class Localizer {
public:
    using KeyMap = QHash<QString, QString>;

    // The language in force; "ja" from start.
    static QString language();
    static void setLanguage(const QString& code);

    // Language code -> (key -> text). Codes and keys compare exactly.
    static const QHash<QString, KeyMap>& languageReference();

    // Builds the maps from a whole CSV text: a heading line of column names (key column, then
    // language codes), then one line per key. No quoting: a comma always ends a field.
    static void setFromCSV(const QString& csv);
    // The maps that setFromCSV puts in place, one per language column.
    static QHash<QString, KeyMap> parseCSV(const QString& csv);

    // The key's text in the language in force with each "%@" replaced, in order, by the text of
    // the next argument; the key itself when the language or the key is unknown.
    static QString from(const QString& key, const QVariantList& args = {});
    template <typename... Args>
    requires(sizeof...(Args) > 0) static QString from(const QString& key, const Args&... args) {
        return from(key, QVariantList{StringUtils::toVariant(args)...});
    }
    // Replaces the "%@" placeholders of text in order; a placeholder without an argument stays.
    static QString fillPlaceholders(const QString& text, const QVariantList& args);

    // The UTF-8 table that ships with the application, exactly as shipped.
    static QString embeddedTable();
    // The languages every text of the application is written in: "ja" and "en".
    static QStringList completeLanguages();
};

} // namespace vorel
