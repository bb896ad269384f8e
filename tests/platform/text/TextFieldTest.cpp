// SPDX-License-Identifier: MIT
#include "platform/text/TextField.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/display/TextEvent.h"
#include "platform/render/ImageCompare.h"
#include "platform/render/Renderer.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <memory>

using namespace vorel::platform;

namespace {

// Tests text fields on what a user sees and does. Layout and painting are checked by rendering a
// field or a whole stage into an in-memory image and counting visible pixels, with loose bounds
// where the result depends on the font. Editing goes through the stage instead: pointer, key, text
// and input-method events reach the focused field, whose text, selection and change callback are
// then checked. The editing fixture therefore clicks into its field first, since focus decides
// where typing goes.
TextFormat sized(double size, unsigned color = 0x000000) {
    TextFormat format;
    format.size = size;
    format.color = color;
    return format;
}

QImage rendered(const DisplayObject& root, int width, int height, QTransform transform = {}) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and transparent ones let the alpha channel tell paint
    // from untouched ground.
    image.fill(Qt::transparent);
    RenderOptions options;
    options.transform = transform;
    Renderer::render(root, image, options);
    return image;
}

// Pixels of visible paint inside area whose colour passes the test.
int inkCount(const QImage& image, const QRect& area, bool (*accept)(QColor) = nullptr) {
    int count = 0;
    // QRect counts its last row and column as inside, so the loops include them: a height of 10
    // from 0 ends at bottom() 9.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 96 && (!accept || accept(colour)))
                ++count;
        }
    return count;
}

int firstInkColumn(const QImage& image) {
    for (int x = 0; x < image.width(); ++x)
        if (inkCount(image, QRect(x, 0, 1, image.height())) > 0)
            return x;
    return -1;
}

std::shared_ptr<TextField> field(const QString& text, double size = 20) {
    auto result = std::make_shared<TextField>();
    // The default format only reaches text set later, so it comes before setText().
    result->setDefaultTextFormat(sized(size));
    result->setText(text);
    return result;
}

} // namespace

TEST(TextField, PaintsItsTextBackgroundAndBorderInsideTheBox) {
    auto label = field(QStringLiteral("Hello"));
    label->setWidth(200);
    label->setHeight(40);
    // Moving the 200 by 40 box to (10, 10) in a 220 by 60 image leaves 10 free pixels on each
    // side, where any spill would be counted.
    const QImage bare = rendered(*label, 220, 60, QTransform::fromTranslate(10, 10));
    EXPECT_GT(inkCount(bare, QRect(10, 10, 200, 40)), 30);
    EXPECT_EQ(inkCount(bare, QRect(0, 0, 220, 10)) + inkCount(bare, QRect(0, 50, 220, 10)) +
                  inkCount(bare, QRect(0, 0, 10, 60)) + inkCount(bare, QRect(210, 0, 10, 60)),
              0);

    label->setBackground(true);
    label->setBackgroundColor(0xFFFF00);
    label->setBorder(true);
    label->setBorderColor(0xFF0000);
    const QImage boxed = rendered(*label, 220, 60, QTransform::fromTranslate(10, 10));
    EXPECT_EQ(boxed.pixelColor(150, 30), QColor(0xFFFF00));
    EXPECT_EQ(boxed.pixelColor(100, 10).red(), 255);
    EXPECT_LT(boxed.pixelColor(100, 10).green(), 64);
    EXPECT_EQ(boxed.pixelColor(5, 5).alpha(), 0);

    // Text beyond the box is cut off, not painted over the neighbours.
    label->setText(QStringLiteral("a long line that runs far beyond two hundred pixels"));
    const QImage clipped = rendered(*label, 400, 60, QTransform::fromTranslate(10, 10));
    // The strip starts at 211 to leave out column 210, where the right border line may fall.
    EXPECT_EQ(inkCount(clipped, QRect(211, 0, 189, 60)), 0);
}

TEST(TextField, RichTextColoursTheRunsItNames) {
    auto line = field(QString());
    line->setAutoSize(TextFieldAutoSize::LEFT);
    line->setHtmlText(QStringLiteral("<font color='#ff0000'>RRRR</font><font color='#cc'>BBBB</font>"));
    EXPECT_EQ(line->text(), QStringLiteral("RRRRBBBB"));
    const QImage image = rendered(*line, 200, 40);
    const int half = static_cast<int>(line->width() / 2);
    auto red = [](QColor c) { return c.red() > 150 && c.blue() < 80; };
    auto blue = [](QColor c) { return c.blue() > 120 && c.red() < 80; };
    EXPECT_GT(inkCount(image, QRect(0, 0, half, 40), red), 20);
    // Two pixels of slack keep the check off the boundary, since the halves are only roughly equal
    // in width.
    EXPECT_EQ(inkCount(image, QRect(0, 0, half - 2, 40), blue), 0);
    EXPECT_GT(inkCount(image, QRect(half, 0, half, 40), blue), 20);
}

TEST(TextField, JapaneseTextRendersWithRealGlyphs) {
    auto sun = field(QStringLiteral("日"), 32);
    auto book = field(QStringLiteral("本"), 32);
    const QImage a = rendered(*sun, 60, 60);
    const QImage b = rendered(*book, 60, 60);
    EXPECT_GT(inkCount(a, a.rect()), 40);
    EXPECT_GT(inkCount(b, b.rect()), 40);
    // Missing glyphs would all be the same box.
    EXPECT_FALSE(compareImages(a, b, 64).matches());
    EXPECT_GT(field(QStringLiteral("日本語"), 32)->textWidth(), 2.5 * 32);
}

TEST(TextField, MetricsFollowFontSizeLinesAndWrapping) {
    const auto one = field(QStringLiteral("Ag"), 20);
    EXPECT_GT(one->textHeight(), 20);
    EXPECT_LT(one->textHeight(), 34);
    EXPECT_EQ(one->numLines(), 1);

    const auto two = field(QStringLiteral("Ag\nAg"), 20);
    EXPECT_EQ(two->numLines(), 2);
    EXPECT_NEAR(two->textHeight(), 2 * one->textHeight(), 2);
    EXPECT_NEAR(two->textWidth(), one->textWidth(), 0.5);

    auto bigger = field(QString(), 20);
    bigger->setHtmlText(QStringLiteral("<font size='+10'>Ag</font>"));
    // The sign adds to the default size, 20 + 10 = 30, so the height should grow about 1.5 times;
    // 1.3 leaves room for rounding.
    EXPECT_GT(bigger->textHeight(), one->textHeight() * 1.3);

    auto wrapped = field(QStringLiteral("several short words that cannot fit on one line"), 16);
    wrapped->setWidth(100);
    // Without word wrap the width of 100 does not break the text, however long it is.
    EXPECT_EQ(wrapped->numLines(), 1);
    wrapped->setWordWrap(true);
    EXPECT_GT(wrapped->numLines(), 2);
    EXPECT_LE(wrapped->textWidth(), 100 - 2 * TextField::GUTTER);
    wrapped->setAutoSize(TextFieldAutoSize::LEFT);
    EXPECT_EQ(wrapped->width(), 100); // a wrapping field keeps its width and grows downwards
    EXPECT_EQ(wrapped->height(), std::ceil(wrapped->textHeight()) + 2 * TextField::GUTTER);
}

TEST(TextField, AutoSizeKeepsTheLeftEdgeTheCentreOrTheRightEdge) {
    struct Case {
        TextFieldAutoSize mode;
        double anchor; // 0: left edge, 0.5: centre, 1: right edge
    };
    for (const Case c : {Case{TextFieldAutoSize::LEFT, 0}, Case{TextFieldAutoSize::CENTER, 0.5},
                         Case{TextFieldAutoSize::RIGHT, 1}}) {
        auto text = field(QStringLiteral("Hi"));
        text->setPosition(100, 50);
        // Taken while auto-sizing is still off, so the switch itself must keep this point. If the
        // width shrank from 100 to 40, a centred field would move right by 30 and a right-aligned
        // one by 60.
        const double anchor = 100 + c.anchor * text->width();
        text->setAutoSize(c.mode);
        EXPECT_EQ(text->width(), std::ceil(text->textWidth()) + 2 * TextField::GUTTER);
        EXPECT_EQ(text->height(), std::ceil(text->textHeight()) + 2 * TextField::GUTTER);
        EXPECT_NEAR(text->x() + c.anchor * text->width(), anchor, 1e-9);
        const double narrow = text->width();
        text->setText(QStringLiteral("Hello there"));
        EXPECT_GT(text->width(), narrow);
        EXPECT_NEAR(text->x() + c.anchor * text->width(), anchor, 1e-9);
        EXPECT_EQ(text->y(), 50);
    }
}

TEST(TextField, FormatsApplyToRangesAndTheDefaultOnlyToLaterText) {
    auto text = field(QStringLiteral("abcdef"));
    // Only bold is set, so applying this format leaves the size and colour of the range alone,
    // which the size check below confirms.
    TextFormat bold;
    bold.bold = true;
    text->setTextFormat(bold, 2, 4);
    EXPECT_EQ(text->getTextFormat(2, 4).bold, true);
    EXPECT_EQ(text->getTextFormat(0, 2).bold, false);
    // The end index is not included, so 2 to 4 covers just "cd". A range with both bold and plain
    // characters has no single answer and gives nullopt.
    EXPECT_EQ(text->getTextFormat(0, 4).bold, std::nullopt);
    EXPECT_EQ(text->getTextFormat().size, 20);

    text->setDefaultTextFormat(sized(20, 0xFF0000));
    EXPECT_EQ(text->getTextFormat().color, 0x000000u);
    text->setText(QStringLiteral("red"));
    EXPECT_EQ(text->getTextFormat().color, 0xFF0000u);

    // The markup a field writes reads back into the same text and formats.
    auto copy = field(QString());
    text->setHtmlText(
        QStringLiteral("<b>bold</b> <a href='event:x' target='_self'><u>link</u></a>\n<i>next</i>"));
    copy->setHtmlText(text->htmlText());
    EXPECT_EQ(copy->text(), text->text());
    for (int i = 0; i < text->length(); ++i)
        if (text->text()[i] != u'\n') {
            EXPECT_EQ(copy->getTextFormat(i), text->getTextFormat(i)) << i;
        }
}

TEST(TextField, LeftMarginShiftsTheTextButNotItsWidth) {
    auto label = field(QStringLiteral("Mid"));
    label->setWidth(200);
    const double width = label->textWidth();
    const int before = firstInkColumn(rendered(*label, 200, 40));
    TextFormat format = label->getTextFormat();
    format.leftMargin = 60;
    label->setDefaultTextFormat(format);
    // The default set above does not reach text already in the field, so this call is what moves
    // it.
    label->setTextFormat(format);
    EXPECT_EQ(label->textWidth(), width);
    EXPECT_NEAR(firstInkColumn(rendered(*label, 200, 40)) - before, 60, 1);
}

class TextFieldEditing : public ::testing::Test {
protected:
    void SetUp() override {
        stage = std::make_shared<Stage>(400, 200);
        input = stage->addChild(field(QString(), 16));
        input->setType(TextFieldType::INPUT);
        input->setPosition(10, 10);
        input->setWidth(300);
        input->setHeight(30);
        input->onChange = [this] { ++changes; };
        // A click at (20, 20) lands inside the field, which spans 10 to 310 across and 10 to 40
        // down, and gives it the keyboard focus.
        stage->pointerDown({20, 20});
        stage->pointerUp({20, 20});
    }

    // Printable text goes through textInput(); this is for editing keys and shortcuts, where
    // letters are given as capitals such as 'A'.
    void key(unsigned code, Qt::KeyboardModifiers modifiers = {}) { stage->keyDown(code, 0, modifiers); }

    std::shared_ptr<Stage> stage;
    std::shared_ptr<TextField> input;
    int changes = 0;
};

TEST_F(TextFieldEditing, TypingAndKeysEditAtTheCaret) {
    ASSERT_EQ(stage->focus(), input);
    stage->textInput(QStringLiteral("hello"));
    EXPECT_EQ(input->text(), QStringLiteral("hello"));
    EXPECT_EQ(input->caretIndex(), 5);
    key(KeyEvent::KEY_LEFT);
    key(KeyEvent::KEY_LEFT);
    // Two steps left from 5 put the caret at 3, and typing moves it to 4, so Shift+Home then
    // selects the four characters before it.
    stage->textInput(QStringLiteral("X"));
    EXPECT_EQ(input->text(), QStringLiteral("helXlo"));
    key(KeyEvent::KEY_HOME, Qt::ShiftModifier);
    EXPECT_EQ(input->selectedText(), QStringLiteral("helX"));
    key(KeyEvent::KEY_BACKSPACE);
    EXPECT_EQ(input->text(), QStringLiteral("lo"));
    // Each committed string or deletion counts once, whatever its length: "hello", "X" and the
    // removal of "helX" make 3.
    EXPECT_EQ(changes, 3);

    key(KeyEvent::KEY_END);
    key(KeyEvent::KEY_DELETE); // nothing after the caret: no change
    key(KeyEvent::KEY_HOME);
    key(KeyEvent::KEY_DELETE);
    EXPECT_EQ(input->text(), QStringLiteral("o"));
    EXPECT_EQ(changes, 4);

    key(KeyEvent::KEY_ENTER); // a one-line field takes no line break
    EXPECT_EQ(input->text(), QStringLiteral("o"));
    input->setMultiline(true);
    key(KeyEvent::KEY_ENTER);
    EXPECT_EQ(input->text(), QStringLiteral("\no"));
    EXPECT_EQ(changes, 5);

    input->setType(TextFieldType::DYNAMIC);
    stage->textInput(QStringLiteral("ignored"));
    key(KeyEvent::KEY_BACKSPACE);
    EXPECT_EQ(input->text(), QStringLiteral("\no"));
}

TEST_F(TextFieldEditing, RestrictAndMaxCharsLimitWhatTheUserEnters) {
    input->setRestrict(QStringLiteral("0-9."));
    input->setMaxChars(4);
    // The letters are dropped one by one rather than the whole string being refused. That leaves 3
    // characters, so only the 4 of the next input fits under the limit of 4.
    stage->textInput(QStringLiteral("1a2.b"));
    EXPECT_EQ(input->text(), QStringLiteral("12."));
    stage->textInput(QStringLiteral("456"));
    EXPECT_EQ(input->text(), QStringLiteral("12.4"));
    // Both limits bind user input only; text set by code passes.
    input->setText(QStringLiteral("code may set anything"));
    EXPECT_EQ(input->length(), 21);

    input->setText(QString());
    // Zero means no limit, or nothing could be typed below.
    input->setMaxChars(0);
    // A leading ^ turns the list into characters to refuse, and the backslash makes the second ^
    // an ordinary member. So a to z and ^ are dropped, leaving "B-D".
    input->setRestrict(QStringLiteral("^a-z\\^"));
    stage->textInput(QStringLiteral("aB^c-D"));
    EXPECT_EQ(input->text(), QStringLiteral("B-D"));
}

TEST_F(TextFieldEditing, ClipboardCopiesCutsAndPastes) {
    stage->textInput(QStringLiteral("copy me"));
    key('A', Qt::ControlModifier);
    key('C', Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    key('X', Qt::ControlModifier);
    EXPECT_EQ(input->text(), QString());
    key('V', Qt::ControlModifier);
    key('V', Qt::ControlModifier);
    EXPECT_EQ(input->text(), QStringLiteral("copy mecopy me"));
    // A one-line field pastes line breaks as blanks.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\nb"));
    key('V', Qt::ControlModifier);
    EXPECT_EQ(input->text(), QStringLiteral("copy mecopy mea b"));
}

// A secret typed in shows as bullets, edits as text and never reaches the clipboard.
TEST_F(TextFieldEditing, APasswordFieldShowsBulletsAndKeepsItsTextOffTheClipboard) {
    input->setDisplayAsPassword(true);
    stage->textInput(QStringLiteral("sakura"));
    key(KeyEvent::KEY_BACKSPACE);
    EXPECT_EQ(input->text(), QStringLiteral("sakur"));
    // Taking the focus away keeps a caret out of the picture, which the exact comparison with an
    // unfocused field below depends on.
    stage->setFocus(nullptr);
    const QImage masked = rendered(*stage, 400, 60);

    // The same picture as five bullets typed in plainly; nothing like the word itself.
    auto plain = std::make_shared<Stage>(400, 200);
    auto bullets = plain->addChild(field(QString(5, QChar(0x2022)), 16));
    bullets->setType(TextFieldType::INPUT);
    bullets->setPosition(10, 10);
    bullets->setWidth(300);
    bullets->setHeight(30);
    EXPECT_TRUE(compareImages(masked, rendered(*plain, 400, 60), 0).matches());
    // Showing the letters must change the picture, which proves the comparison can tell bullets
    // from text.
    input->setDisplayAsPassword(false);
    EXPECT_FALSE(compareImages(masked, rendered(*stage, 400, 60), 0).matches());
    input->setDisplayAsPassword(true);

    // A known value on the clipboard exposes any copy or cut that gets through. The cut must leave
    // the field's text in place too.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    stage->setFocus(input);
    key('A', Qt::ControlModifier);
    key('C', Qt::ControlModifier);
    key('X', Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(input->text(), QStringLiteral("sakur"));
}

TEST_F(TextFieldEditing, DraggingThePointerSelects) {
    input->setText(QStringLiteral("hello world"));
    // The field starts at x = 10, so 12 falls before the first letter and the selection begins at
    // index 0. The end, 11, is the full length of "hello world".
    stage->pointerDown({12, 20});
    stage->pointerMove({200, 20});
    stage->pointerMove({380, 150}); // outside the field, still selecting
    stage->pointerUp({380, 150});
    EXPECT_EQ(input->selectionBeginIndex(), 0);
    EXPECT_EQ(input->selectionEndIndex(), 11);
    stage->textInput(QStringLiteral("bye"));
    EXPECT_EQ(input->text(), QStringLiteral("bye"));
}

TEST_F(TextFieldEditing, PreeditShowsWithoutEnteringTheTextUntilCommitted) {
    stage->textInput(QStringLiteral("a"));
    const QImage typed = rendered(*stage, 400, 60);
    stage->inputMethodPreedit(QStringLiteral("にほん"), 3);
    EXPECT_EQ(input->text(), QStringLiteral("a"));
    const QImage composing = rendered(*stage, 400, 60);
    EXPECT_GT(inkCount(composing, composing.rect()), inkCount(typed, typed.rect()) + 40);
    // An empty preedit ends the composition, and the picture has to return to exactly what it was.
    stage->inputMethodPreedit(QString(), 0);
    EXPECT_TRUE(compareImages(typed, rendered(*stage, 400, 60), 0).matches());

    stage->inputMethodPreedit(QStringLiteral("にほん"), 3);
    stage->textInput(QStringLiteral("日本"));
    EXPECT_EQ(input->text(), QStringLiteral("a日本"));
    // Only the typed "a" and the committed text count as changes; the three preedit calls raise
    // none.
    EXPECT_EQ(changes, 2);
}

TEST(TextFieldLinks, ClickingALinkRaisesTheLinkEventWithItsHref) {
    auto stage = std::make_shared<Stage>(400, 100);
    auto line = stage->addChild(field(QString()));
    line->setSelectable(false);
    line->setWidth(400);
    line->setHtmlText(QStringLiteral("<a href='event:open'>link</a> and plain text after it"));
    std::vector<QString> links;
    auto listener = line->on(TextEvent::LINK, [&](TextEvent& event) { links.push_back(event.text); });
    // The first click falls on the link and the second, at x = 200, on the plain text after it, so
    // exactly one event is expected.
    stage->pointerDown({10, 12});
    stage->pointerUp({10, 12});
    stage->pointerDown({200, 12});
    stage->pointerUp({200, 12});
    // The event carries the whole address, with its event: prefix.
    EXPECT_EQ(links, std::vector<QString>{QStringLiteral("event:open")});
}
