// SPDX-License-Identifier: MIT
#include "locale/Localizer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>

using vorel::Localizer;

namespace {

// Pins the shipped translation table and the way Localizer parses it, looks up keys and fills
// placeholders. Localizer keeps its tables and chosen language in static state, so the fixture
// loads the embedded table and selects Japanese before each test. Some tests walk the raw lines of
// the table and ask Localizer for each key they find, which checks the parser against an
// independent split. Others compare lookups with literal texts or load small tables of their own.
class LocalizerTest : public testing::Test {
protected:
    // Loading a table replaces only the languages it names. This restores the shipped ones, while
    // a made-up code loaded by an earlier test, such as xa, stays registered.
    void SetUp() override {
        Localizer::setFromCSV(Localizer::embeddedTable());
        Localizer::setLanguage(QStringLiteral("ja"));
    }
    // Only the language is put back here; a test that loaded its own table relies on the next
    // SetUp() to bring the shipped texts back.
    void TearDown() override { Localizer::setLanguage(QStringLiteral("ja")); }
};

// Gives the raw rows with the header at index 0. Empty pieces, such as the one after a final line
// end, are dropped, but a row that merely lacks a key still holds commas and stays.
QStringList tableLines() {
    QStringList lines = Localizer::embeddedTable().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

} // namespace

// Trailing blanks are part of the shown texts and are the first thing an editor or a careless
// copy loses, so the shipped bytes are pinned.
TEST_F(LocalizerTest, ShipsTheTableByteForByte) {
    // Measured as UTF-8, since the size of the QString would count UTF-16 units and come out
    // smaller for Japanese or Korean text.
    const QByteArray bytes = Localizer::embeddedTable().toUtf8();
    EXPECT_EQ(bytes.size(), 8332);
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(),
              QByteArray("5b5187bdd02fe531a1a4a03bb40d92d4"));

    const QStringList lines = tableLines();
    // One header, 85 rows with a key and 2 without make 88. Adding a row means updating this
    // count, the size and hash above, and the key count in the next test.
    ASSERT_EQ(lines.size(), 88);
    EXPECT_EQ(lines.front(), QStringLiteral("word,ja,en,ru,ko,tr"));
    // Collects the first cell of each row that does not end in a blank. A row that loses its blank
    // then shows up by name, where the hash alone would only say that something changed.
    QStringList withoutTrailingBlank;
    for (const QString& line : lines)
        if (!line.endsWith(QLatin1Char(' ')))
            withoutTrailingBlank.append(line.section(QLatin1Char(','), 0, 0));
    // The comparison includes order, so names stand in table order. The two empty strings at the
    // end are the rows without a key; 38 of the 88 lines are listed, and the other 50 must end in
    // a blank.
    EXPECT_EQ(withoutTrailingBlank, (QStringList{"word",
                                                 "RECONNECTING",
                                                 "RETRY_NOW",
                                                 "RECONNECTED",
                                                 "STROKES_NOT_SENT",
                                                 "CHAT_NOT_SENT",
                                                 "THICKNESS",
                                                 "SHARED_OBJECT_FLUSH_FAILED",
                                                 "ASK_FULL_UNDO",
                                                 "INPUT_RGB_COLOR_CODE",
                                                 "LOG_N",
                                                 "REPLAY_SPEED",
                                                 "REPLAY_TO_END",
                                                 "REQUIRE_KEYWORD",
                                                 "WRONG_KEYWORD",
                                                 "TIP_BACK",
                                                 "TIP_RELOAD",
                                                 "TIP_FULL_UNDO",
                                                 "TIP_UNDO",
                                                 "TIP_FIT",
                                                 "TIP_SCREENSHOT",
                                                 "TIP_USER_LIST",
                                                 "TIP_NAME_CURSOR",
                                                 "TIP_CHAT",
                                                 "TIP_EXIT_ROOM",
                                                 "TIP_PENCIL",
                                                 "TIP_FILL",
                                                 "TIP_ERASER",
                                                 "TIP_PICKER",
                                                 "TIP_EXIT_REPLAY",
                                                 "TIP_PLAY_PAUSE",
                                                 "TIP_SPEED",
                                                 "TIP_COLOUR_BOX",
                                                 "TIP_PALETTE",
                                                 "DIALOG_OK",
                                                 "DIALOG_CANCEL",
                                                 "",
                                                 ""}));
}

// A failed lookup returns the key itself, so a text equal to its key counts as missing, while an
// empty text means the cell is there but blank.
TEST_F(LocalizerTest, EveryKeyResolvesInJapanese) {
    const QStringList lines = tableLines();
    int keys = 0;
    // Starts at 1 because row 0 holds the column names.
    for (qsizetype row = 1; row < lines.size(); ++row) {
        const QString key = lines[row].section(QLatin1Char(','), 0, 0);
        if (key.isEmpty())
            continue;
        ++keys;
        const QString text = Localizer::from(key);
        EXPECT_FALSE(text.isEmpty()) << key.toStdString();
        EXPECT_NE(text, key) << key.toStdString();
        // The parser cuts at every comma, even between quotes, so no cell can contain one.
        EXPECT_FALSE(text.contains(QLatin1Char(','))) << key.toStdString();
        // No Japanese cell ends with a blank; one that does was read from the wrong column.
        EXPECT_FALSE(text.endsWith(QLatin1Char(' '))) << key.toStdString();
    }
    // Counts rows, not distinct keys: 88 lines less the header and the two rows without a key.
    EXPECT_EQ(keys, 85);

    // The keys the screens look up, with the texts a user sees.
    const std::pair<const char*, const char*> shown[] = {
        {"DECIDE", "確定"},
        {"WRONG_KEYWORD", "キーワードが違います"},
        {"CANCEL", "キャンセル"},
        {"HANDLE_NAME", "名前"},
        {"SUSPEND", "中止"},
        {"AGREE", "同意する"},
        {"YES", "はい"},
        {"NO", "いいえ"},
        {"ZOOM_IN", "ズームイン"},
        {"ZOOM_OUT", "ズームアウト"},
        {"SCALE_ADJUST", "サイズを調整"},
        {"SCALE_INITELATION", "サイズを初期化"},
        {"INPUT_RGB_COLOR_CODE", "RGBカラーコードを入力"},
        {"LOCK", "ロック"},
        {"UNLOCK", "アンロック"},
        {"BLEND_DARKEN", "比較（暗）"},
    };
    for (const auto& [key, text] : shown)
        EXPECT_EQ(Localizer::from(QString::fromUtf8(key)), QString::fromUtf8(text)) << key;
}

// Each case selects its own language, so the cases do not depend on their order. The expected
// texts are the table's cells exactly as shipped, trailing blanks included.
TEST_F(LocalizerTest, LooksUpOddRowsAndFillsPlaceholders) {
    // Texts are UTF-8 literals, converted where they are used. An empty args list leaves the cell
    // as it is.
    struct Case {
        const char* language;
        const char* key;
        QVariantList args;
        const char* expected;
    };
    // Arguments fill "%@" from left to right, so 3 and 7 give "3 m 7 s" in English. The Turkish
    // cell has "@%" in second place, which is no placeholder, so 7 goes unused. A comma inside
    // quotes also shifts the later columns by one: ko receives the rest of the Russian text and tr
    // the Korean one. Keys and language codes are case-sensitive, and an unknown one yields the
    // key, with no fallback to Japanese.
    const Case cases[] = {
        {"en", "ZOOM_IN", {}, "Zoom out"},
        {"en", "ZOOM_OUT", {}, "Zoom in"},
        {"tr", "PLAYERS", {5}, "5 Oyuncular "},
        {"en", "PLAYERS", {2.5}, "2.5 players"},
        {"ru", "CANCEL", {}, "отменить "},
        {"en", "N_MINUTES_N_SECONDS", {3, 7}, "3 m 7 s"},
        {"tr", "N_MINUTES_N_SECONDS", {3, 7}, "3 M @% s "},
        {"en", "SHARED_OBJECT_FLUSH_FAILED", {}, ""},
        {"ru", "SHARED_OBJECT_FLUSH_FAILED", {}, ""},
        {"ko", "SHARED_OBJECT_FLUSH_FAILED", {}, "로컬 저장소 사용 이 허용 되지 않습니다"},
        {"ru", "INPUT_RGB_COLOR_CODE", {}, ""},
        {"en", "INPUT_RGB_COLOR_CODE", {}, "Input #RGB color code"},
        // A quoted cell is not special: the comma inside it splits the Russian text in two.
        {"ru", "EXCLUDE_VOTE_CONFIRM", {"Kei"}, "\"Вы уверены"},
        {"ko",
         "EXCLUDE_VOTE_CONFIRM",
         {"Kei"},
         " что хотите проголосовать за исключить голосование за [Kei]? \""},
        {"tr", "EXCLUDE_VOTE_CONFIRM", {"Kei"}, "[Kei] 사용자를 제외 투표 하시겠습니까?"},
        {"ru", "ASK_FULL_UNDO", {}, "\"Вы уверены"},
        {"ko", "ASK_FULL_UNDO", {}, " что хотите полной отмены?\""},
        {"tr", "ASK_FULL_UNDO", {}, "이번 라운드에서 기록한 선 을 모두 실행 취소 하시겠습니까?"},
        {"ko", "KICK_ASK_GM", {"Kei"}, "[Kei를 킥 합니다. GM 경로를 입력 하십시오"},
        {"ja", "EXCLUDE_VOTE_CONFIRM", {"Kei"}, "[Kei] ユーザーを除外投票しますか？"},
        // An inserted "%@" is not expanded again, and surplus arguments are ignored.
        {"en", "DIRECT_MESSAGE_TO_N", {"%@", "surplus"}, "DM to [%@]"},
        {"ja", "PLAYERS", {"%@%@"}, "%@%@ 人"},
        // A placeholder without an argument stays.
        {"ja", "N_MINUTES_N_SECONDS", {1}, "1 分 %@ 秒"},
        // Both rows without a key land under the empty key; the later one wins.
        {"ja", "", {}, "アンロック"},
        {"en", "", {}, "Unlock"},
        {"ja", "NO_SUCH_KEY", {1}, "NO_SUCH_KEY"},
        {"ja", "decide", {}, "decide"},
        {"JA", "DECIDE", {}, "DECIDE"},
        {"de", "DECIDE", {}, "DECIDE"},
    };
    // Failures print the language and key, since one loop covers all the cases.
    for (const Case& c : cases) {
        Localizer::setLanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(Localizer::from(QString::fromUtf8(c.key), c.args), QString::fromUtf8(c.expected))
            << c.language << " " << c.key;
    }
}

// Covers the call that takes loose arguments in place of a list, with integers and string literals
// mixed freely.
TEST_F(LocalizerTest, VariadicArgumentsOfAnyType) {
    Localizer::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Localizer::from(QStringLiteral("N_MINUTES_N_SECONDS"), 3, "7"), QStringLiteral("3 m 7 s"));
    EXPECT_EQ(Localizer::from(QStringLiteral("DIRECT_MESSAGE_TO_N"), QStringLiteral("Kei")),
              QStringLiteral("DM to [Kei]"));
    // A double is written with enough digits to read back as the same value. Formatting with Qt's
    // default of six digits would give 0.3 here.
    EXPECT_EQ(Localizer::from(QStringLiteral("PLAYERS"), 0.1 + 0.2),
              QStringLiteral("0.30000000000000004 players"));
    EXPECT_EQ(Localizer::from(QStringLiteral("PLAYERS"), true), QStringLiteral("true players"));
}

TEST_F(LocalizerTest, ParsesLineEndsAndRaggedRowsAlike) {
    // One text holds the irregular shapes: an empty line, a row that is a cell short, a row with a
    // cell too many, a repeated key and a cell that is a single blank.
    const QString lf = QStringLiteral("word,xa,xb\nK1,a1,b1\n\nK2,a2\nK3,a3,b3,dropped\nK1,again, \n");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString cr = lf;
    cr.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QString mixed = lf;
    // Puts an extra CR LF before K2, so an empty line ending in CR LF stands among lines ending in
    // LF.
    mixed.replace(QStringLiteral("K2"), QStringLiteral("\r\nK2"));

    Localizer::setFromCSV(lf);
    // Both maps are copied out, so they stay as the reference while the loop below loads other
    // tables.
    const auto xa = Localizer::languageReference().value(QStringLiteral("xa"));
    const auto xb = Localizer::languageReference().value(QStringLiteral("xb"));
    // The second K1 row overwrites "a1" with "again", and the surplus cell of K3 reaches no
    // language.
    EXPECT_EQ(xa, (Localizer::KeyMap{{"K1", "again"}, {"K2", "a2"}, {"K3", "a3"}}));
    // K2 has no entry here, rather than an empty one, because its row ends before this column. The
    // blank of the last K1 row is kept, not trimmed.
    EXPECT_EQ(xb, (Localizer::KeyMap{{"K1", " "}, {"K3", "b3"}}));

    for (const QString& text : {crlf, cr, mixed}) {
        Localizer::setFromCSV(text);
        EXPECT_EQ(Localizer::languageReference().value(QStringLiteral("xa")), xa);
        EXPECT_EQ(Localizer::languageReference().value(QStringLiteral("xb")), xb);
    }

    // A later table replaces the maps of the codes it names and keeps the others.
    Localizer::setFromCSV(QStringLiteral("word,xb\nK9,b9"));
    EXPECT_EQ(Localizer::languageReference().value(QStringLiteral("xb")), (Localizer::KeyMap{{"K9", "b9"}}));
    EXPECT_EQ(Localizer::languageReference().value(QStringLiteral("xa")), xa);
    Localizer::setLanguage(QStringLiteral("xb"));
    // K1 was in the replaced xb map and is still in xa, yet the lookup returns the key: old
    // entries are not merged in, and other languages are not searched.
    EXPECT_EQ(Localizer::from(QStringLiteral("K1")), QStringLiteral("K1"));
    EXPECT_EQ(Localizer::from(QStringLiteral("K9")), QStringLiteral("b9"));
}

// Every text the application shows is written in the languages --language offers; the one
// empty English cell is the shipped table's own.
TEST_F(LocalizerTest, JapaneseAndEnglishAreCompleteForEveryKey) {
    const QStringList lines = tableLines();
    // The languages come from Localizer itself, so adding one to that list puts it under this
    // check without a change here.
    for (const QString& language : Localizer::completeLanguages()) {
        Localizer::setLanguage(language);
        for (qsizetype row = 1; row < lines.size(); ++row) {
            const QString key = lines[row].section(QLatin1Char(','), 0, 0);
            if (key.isEmpty() ||
                (language == QLatin1String("en") && key == QLatin1String("SHARED_OBJECT_FLUSH_FAILED")))
                continue;
            // Both checks below are needed: an empty cell returns an empty text, while a cell
            // missing from a short row returns the key.
            const QString text = Localizer::from(key);
            EXPECT_FALSE(text.isEmpty()) << language.toStdString() << " " << key.toStdString();
            EXPECT_NE(text, key) << language.toStdString();
        }
    }
    Localizer::setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(Localizer::from(QStringLiteral("TIP_UNDO")), QStringLiteral("元に戻す (Ctrl+Z)"));
    // The number replaces the placeholder in the Japanese cell, whose text is "Log" in Latin
    // letters.
    EXPECT_EQ(Localizer::from(QStringLiteral("LOG_N"), 3), QStringLiteral("Log 3"));
    Localizer::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Localizer::from(QStringLiteral("TIP_UNDO")), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(Localizer::from(QStringLiteral("REPLAY_TO_END")), QStringLiteral("To the end"));
}
