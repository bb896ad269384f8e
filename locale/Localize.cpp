// SPDX-License-Identifier: MIT
#include "locale/Localize.h"

namespace vorel {

namespace {

// Only the rows whose sources this application passes to trans() are carried: every other row
// would translate a screen that does not exist here.
QHash<QString, Localize::Table> makeTables() {
    const QString copyLine = QStringLiteral("この文章をコピー");
    return {
        {QStringLiteral("ko"), {{copyLine, QStringLiteral("이 문장을 복사")}}},
        {QStringLiteral("ru"), {{copyLine, QStringLiteral("Написать в буфер обмена")}}},
        {QStringLiteral("tr"), {{copyLine, QStringLiteral("Panoya göndermek")}}},
        {QStringLiteral("en"), {{copyLine, QStringLiteral("Send to Clipbaord")}, {QString(), QString()}}},
    };
}

struct LocalizeState {
    QHash<QString, Localize::Table> tables = makeTables();
    Localize::Table current;
};

LocalizeState& state() {
    static LocalizeState instance;
    return instance;
}

} // namespace

void Localize::setLanguage(const QString& code) {
    const auto found = state().tables.constFind(code);
    if (found != state().tables.cend())
        state().current = *found;
}

QString Localize::trans(const QString& source) {
    return state().current.value(source, source);
}

const QHash<QString, Localize::Table>& Localize::tables() {
    return state().tables;
}

} // namespace vorel
