// SPDX-License-Identifier: MIT
#include "platform/text/RichText.h"

#include <gtest/gtest.h>

using vorel::platform::RichText;
using vorel::platform::RichTextRun;
using vorel::platform::TextFormat;
using vorel::platform::TextFormatAlign;

namespace {

// Checks markup parsing and writing by comparing lists of runs, each a piece of text with one
// whole format. Parsing starts from a base format that tags then change, so the expected formats
// are built by changing a copy of that same base. Malformed or unknown markup is judged by its
// joined text alone. For the round trip, runs are written as markup, parsed again and compared
// after both sides have their line breaks and run boundaries evened out.
TextFormat baseFormat() {
    return TextFormat(QStringLiteral("sans-serif"), 14, 0xFFFFFF);
}

// The plain function pointer accepts only lambdas without captures. Members left alone keep the
// base values, which matters because runs are compared whole.
TextFormat with(void (*change)(TextFormat&)) {
    TextFormat format = baseFormat();
    change(format);
    return format;
}

QString plainText(const std::vector<RichTextRun>& runs) {
    QString text;
    for (const RichTextRun& run : runs)
        text += run.text;
    return text;
}

// Line breaks carry the format of the paragraph they end, which the markup does not spell out; the
// round trip compares the text and the formats of everything else.
std::vector<RichTextRun> withPlainBreaks(const std::vector<RichTextRun>& runs) {
    std::vector<RichTextRun> result;
    for (const RichTextRun& run : runs) {
        qsizetype start = 0;
        // Equality is allowed so that empty text and text ending in a break get one last, empty
        // piece, which the check below drops. For "a\nb" the pieces are "a", a break and "b";
        // start then becomes 4, past the size of 3, and the loop ends.
        while (start <= run.text.size()) {
            qsizetype end = run.text.indexOf(u'\n', start);
            if (end < 0)
                end = run.text.size();
            const RichTextRun piece{run.text.mid(start, end - start), run.format};
            const RichTextRun lineBreak{QStringLiteral("\n"), TextFormat()};
            // The null entry keeps the last piece from gaining a break that the text does not
            // have.
            for (const RichTextRun* part : {&piece, end < run.text.size() ? &lineBreak : nullptr}) {
                if (!part || part->text.isEmpty())
                    continue;
                // Neighbours with equal formats become one run, so two breaks in a row give a
                // single "\n\n" however the input was split.
                if (!result.empty() && result.back().format == part->format)
                    result.back().text += part->text;
                else
                    result.push_back(*part);
            }
            start = end + 1;
        }
    }
    return result;
}

} // namespace

namespace vorel::platform {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// RichTextRun. The format is shown as the markup written for a one-letter run, which makes a
// differing attribute readable in a failure.
void PrintTo(const RichTextRun& run, std::ostream* out) {
    *out << '"' << run.text.toStdString() << "\" "
         << RichText::write({{QStringLiteral("x"), run.format}}).toStdString();
}
} // namespace vorel::platform

TEST(RichText, AppliesTheMarkupSubsetOnTopOfTheBaseFormat) {
    struct Case {
        const char* html;
        std::vector<RichTextRun> runs;
    };
    // A signed size is added to the base size of 14, so -2 gives 12 and +3 gives 17, while a plain
    // 20 replaces it. A paragraph followed by another ends in a line break with its own format;
    // the last one adds none.
    const Case cases[] = {
        // A short colour is a number: "#cc" is 0x0000cc, as chat lines write it.
        {"<font color='#cc'>name</font>＞hi",
         {{"name", with([](TextFormat& f) { f.color = 0xCC; })}, {"＞hi", baseFormat()}}},
        {"<font color=\"#FF8000\" face='monospace'>x</font>", {{"x", with([](TextFormat& f) {
                                                                    f.color = 0xFF8000;
                                                                    f.font = QStringLiteral("monospace");
                                                                })}}},
        {"<font size='-2'>a</font><font size=\"+3\">b</font><font size=20>c</font>",
         {{"a", with([](TextFormat& f) { f.size = 12; })},
          {"b", with([](TextFormat& f) { f.size = 17; })},
          {"c", with([](TextFormat& f) { f.size = 20; })}}},
        {"<b>a<i>b</i></b><U><a href='http://h/?a=1&amp;b=2' target='_blank'>c</a></U>",
         {{"a", with([](TextFormat& f) { f.bold = true; })},
          {"b", with([](TextFormat& f) { f.bold = f.italic = true; })},
          {"c", with([](TextFormat& f) {
               f.underline = true;
               f.url = QStringLiteral("http://h/?a=1&b=2");
               f.target = QStringLiteral("_blank");
           })}}},
        // A closing tag pops back to where its opening tag was, also past unclosed inner tags.
        {"<font color='#ff0000'><b>x</font>y",
         {{"x", with([](TextFormat& f) {
               f.color = 0xFF0000;
               f.bold = true;
           })},
          {"y", baseFormat()}}},
        {"<p align='center'>a</p><p align=\"right\">b<br>c</p>",
         {{"a\n", with([](TextFormat& f) { f.align = TextFormatAlign::Center; })},
          {"b\nc", with([](TextFormat& f) { f.align = TextFormatAlign::Right; })}}},
        {"<textformat leading='4' leftmargin=\"30\"><p>a</p></textformat>", {{"a", with([](TextFormat& f) {
                                                                                  f.leading = 4;
                                                                                  f.leftMargin = 30;
                                                                                  // A paragraph without an align attribute sets Left
                                                                                  // outright, so the expected format has to name it.
                                                                                  f.align =
                                                                                      TextFormatAlign::Left;
                                                                              })}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RichText::parse(QString::fromUtf8(c.html), baseFormat()), c.runs) << c.html;
}

TEST(RichText, KeepsTheTextOfAnythingOutsideTheSubset) {
    // The img and script tags vanish, but the text between script tags stays. Numbers that name no
    // usable character, such as 0, the surrogate 0xD800 and 0x110000 just past the last code
    // point, stay as written.
    const std::pair<const char*, const char*> cases[] = {
        {"&lt;b&gt; &amp; &apos;&quot; &#65;&#x3042; &bogus; & alone", "<b> & '\" Aあ &bogus; & alone"},
        {"a < b and c > d", "a < b and c > d"},
        {"<img src='x.png'>t<script>s</script><!-- note -->", "ts"},
        {"</i>stray <b>unclosed", "stray unclosed"},
        {"x<font color='#f00'", "x<font color='#f00'"},
        {"<<<>>>", "<<<>>>"},
        {"line\r\nnext\rlast", "line\nnext\nlast"},
        {"&#0; &#xD800; &#x110000;", "&#0; &#xD800; &#x110000;"},
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(plainText(RichText::parse(QString::fromUtf8(html), baseFormat())), QString::fromUtf8(text))
            << html;
}

TEST(RichText, BoundsSizesAndNestingFromHostileMarkup) {
    // Against the base of 14, -99 would give -85, so the lower bound applies; 99999 is cut to the
    // upper one.
    const auto huge =
        RichText::parse(QStringLiteral("<font size='99999'>a</font><font size='-99'>b</font>"), baseFormat());
    ASSERT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge[0].format.size, RichText::MAX_FONT_SIZE);
    EXPECT_EQ(huge[1].format.size, RichText::MIN_FONT_SIZE);

    const auto deep =
        RichText::parse(QStringLiteral("<i>").repeated(10000) + QStringLiteral("deep"), baseFormat());
    EXPECT_EQ(plainText(deep), QStringLiteral("deep"));
    EXPECT_EQ(deep.back().format.italic, true);

    // Many '<' without any '>', or '&' without any ';', stay text (and the parse linear).
    for (const QString& hostile :
         {QStringLiteral("<a").repeated(200000), QStringLiteral("&").repeated(200000)})
        EXPECT_EQ(plainText(RichText::parse(hostile, baseFormat())), hostile);
}

TEST(RichText, WrittenTextParsesBackToTheSameRuns) {
    const TextFormat bold = with([](TextFormat& f) {
        f.bold = true;
        f.align = TextFormatAlign::Left;
    });
    const TextFormat link = with([](TextFormat& f) {
        // The quotes and the ampersand would end the attribute or start a reference unless the
        // writer escapes them.
        f.url = QStringLiteral("http://h/?q=\"x\"&y");
        f.target = QStringLiteral("_blank");
        f.underline = true;
        f.size = 10.5;
        f.align = TextFormatAlign::Left;
    });
    const TextFormat centred = with([](TextFormat& f) {
        f.align = TextFormatAlign::Center;
        f.leading = 3;
        f.font = QStringLiteral("Noto Sans CJK JP");
    });
    const std::vector<std::vector<RichTextRun>> samples = {
        {{"plain <&> text", bold}},
        {{"a", bold}, {"link", link}, {"\n\n", bold}, {"日本語", centred}},
        {{"ends with a break\n", centred}},
        // A carriage return from a character reference is a character, not a line break.
        {{"carriage\rreturn", bold}},
    };
    for (const auto& runs : samples) {
        const QString html = RichText::write(runs);
        EXPECT_EQ(withPlainBreaks(RichText::parse(html, baseFormat())), withPlainBreaks(runs))
            << html.toStdString();
    }
}
