// SPDX-License-Identifier: MIT
#include "locale/Localizer.h"

#include <QStringList>

#include <algorithm>

namespace vorel {

// Defined in the source generated from LocaleTable.csv at build time.
extern const unsigned char EMBEDDED_LOCALE_TABLE[];
extern const std::size_t EMBEDDED_LOCALE_TABLE_SIZE;

namespace {

struct LocalizerState {
    QString language = QStringLiteral("ja");
    QHash<QString, Localizer::KeyMap> languageReference;
};

// Building the state on first use frees callers from depending on the order in which static
// objects are initialised.
LocalizerState& state() {
    static LocalizerState instance;
    return instance;
}

const QString PLACEHOLDER = QStringLiteral("%@");

} // namespace

QString Localizer::language() {
    return state().language;
}

void Localizer::setLanguage(const QString& code) {
    state().language = code;
}

const QHash<QString, Localizer::KeyMap>& Localizer::languageReference() {
    return state().languageReference;
}

// A language named in the heading has its whole map replaced, so keys missing from the new text
// are gone. Languages the heading does not name keep the map they had.
void Localizer::setFromCSV(const QString& csv) {
    const auto parsed = parseCSV(csv);
    for (auto language = parsed.cbegin(); language != parsed.cend(); ++language)
        state().languageReference.insert(language.key(), language.value());
}

QHash<QString, Localizer::KeyMap> Localizer::parseCSV(const QString& csv) {
    QString text = csv;
    // CRLF goes first, otherwise the next replacement would turn it into two breaks. With no
    // replacement at all, the last column name would end in a carriage return and no language code
    // would match it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // split() yields at least one element even for an empty text, so front() below has something
    // to return.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList columns = lines.front().split(QLatin1Char(','));

    QHash<QString, KeyMap> parsed;
    // Column 0 holds the keys. A language gets its map here even if no row fills it.
    for (qsizetype column = 1; column < columns.size(); ++column)
        parsed.insert(columns[column], KeyMap());

    for (qsizetype row = 1; row < lines.size(); ++row) {
        if (lines[row].isEmpty())
            continue;
        const QStringList fields = lines[row].split(QLatin1Char(','));
        const QString& key = fields.front();
        // With the heading "key,ja,en", the row "ok,はい" gives a count of 2: "ja" gets the text,
        // "en" lacks the key, and from() then returns "ok". Fields beyond the heading are dropped.
        const qsizetype count = std::min(fields.size(), columns.size());
        // A repeated key overwrites the earlier row. An empty field is stored as an empty text,
        // which from() returns instead of the key.
        for (qsizetype column = 1; column < count; ++column)
            parsed[columns[column]].insert(key, fields[column]);
    }
    return parsed;
}

QString Localizer::from(const QString& key, const QVariantList& args) {
    const auto& reference = state().languageReference;
    const auto language = reference.constFind(state().language);
    if (language == reference.cend())
        return key;
    const auto found = language->constFind(key);
    if (found == language->cend())
        return key;
    return fillPlaceholders(*found, args);
}

// For "%@/%@" with 3 and 5, the first pass writes "3" at 0 and searches on from 1, finds the
// second placeholder at 2 and ends with "3/5". Surplus arguments are ignored.
QString Localizer::fillPlaceholders(const QString& text, const QVariantList& args) {
    QString result = text;
    qsizetype position = 0;
    for (const QVariant& arg : args) {
        position = result.indexOf(PLACEHOLDER, position);
        if (position < 0)
            break;
        const QString inserted = StringUtils::toText(arg);
        result.replace(position, PLACEHOLDER.size(), inserted);
        // Searching on after the inserted text keeps a "%@" inside an argument as it is.
        position += inserted.size();
    }
    return result;
}

QString Localizer::embeddedTable() {
    return QString::fromUtf8(reinterpret_cast<const char*>(EMBEDDED_LOCALE_TABLE),
                             static_cast<qsizetype>(EMBEDDED_LOCALE_TABLE_SIZE));
}

QStringList Localizer::completeLanguages() {
    return {QStringLiteral("ja"), QStringLiteral("en")};
}

} // namespace vorel
