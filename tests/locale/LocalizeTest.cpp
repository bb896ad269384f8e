// SPDX-License-Identifier: MIT
#include "locale/Localize.h"

#include <gtest/gtest.h>

using vorel::Localize;

// Runs trans() through one fixed sequence of language choices. The choice is static state that
// lasts from step to step, so the untranslated expectations must come first, before anything in
// the process has called setLanguage().
TEST(Localize, TranslatesOnlyOnceALocaleIsChosen) {
    const QString copyLine = QStringLiteral("この文章をコピー");
    const QString decide = QStringLiteral("決定");
    EXPECT_EQ(Localize::trans(copyLine), copyLine);
    EXPECT_EQ(Localize::trans(QString()), QString());

    Localize::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Localize::trans(copyLine), QStringLiteral("Send to Clipbaord"));
    // A text the chosen table lacks comes back unchanged, here the Japanese original, so a gap is
    // never shown as an empty text.
    EXPECT_EQ(Localize::trans(decide), decide);

    // A code without a table keeps the earlier choice.
    Localize::setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(Localize::trans(copyLine), QStringLiteral("Send to Clipbaord"));

    Localize::setLanguage(QStringLiteral("ko"));
    EXPECT_EQ(Localize::trans(copyLine), QStringLiteral("이 문장을 복사"));
    Localize::setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(Localize::trans(copyLine), QStringLiteral("Написать в буфер обмена"));
    Localize::setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(Localize::trans(copyLine), QStringLiteral("Panoya göndermek"));
    EXPECT_EQ(Localize::trans(QStringLiteral("バージョンが一致しないデータが読み込まれました")),
              QStringLiteral("バージョンが一致しないデータが読み込まれました"));
}
