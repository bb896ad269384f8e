// SPDX-License-Identifier: MIT
#include "ui/GameChat.h"

#include "platform/display/ContextMenu.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/text/RichText.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using vorel::GameChat;
using vorel::GameChatLabel;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// Checks the chat view in three ways: the markup built for a line, the stacking, scrolling and
// fading of lines on a 400 by 200 stage under a virtual clock, and the input field, copy menu and
// links as a user works them. The markup tests call the line builders on a chat without a stage,
// while the others append messages and advance frames before they measure. The redirect host and
// the filter entries are static and shared by all chats, so the fixture sets them before each test
// body runs.
const QString REDIRECT_HOST = QStringLiteral("redirect.test");

// Chat views created inside see the test's redirect host and the built-in filter.
class ChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old host is kept for TearDown to put back. The filter entries are emptied at each
        // start instead, which keeps those configured by one test out of the next.
        _previousHost = GameChat::linkRedirectHost;
        GameChat::linkRedirectHost = REDIRECT_HOST;
        GameChat::setFilterEntries({});
    }
    void TearDown() override { GameChat::linkRedirectHost = _previousHost; }

    // A chat of 400 x 200 at the stage's origin, without backings, on the virtual clock.
    std::shared_ptr<GameChat> chatOnStage(quint32 clearDelay = 20000) {
        auto chat = stage->addChild(std::make_shared<GameChat>(clearDelay));
        chat->setGrid(0, 0, 400, 200);
        chat->update();
        return chat;
    }

    // Stage y of a line's top.
    static double lineTop(const std::shared_ptr<GameChatLabel>& line) {
        return line->localToGlobal({0, 0}).y();
    }

    vorel::test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 200);

private:
    QString _previousHost;
};

// The target goes behind the question mark as it stands. Callers therefore pass both arguments
// already escaped and masked, for example with &apos; in place of a quote.
QString linkMarkup(const QString& address, const QString& target) {
    return "<font color='#0000FF' size='-2'><u><a href='http://redirect.test/jump/index.php?" + target +
           "' target='_blank'>" + address + "</a></u></font>";
}

} // namespace

TEST_F(ChatTest, BuildsUserLinesExactly) {
    GameChat chat;
    // The separator is the fullwidth greater-than sign, which is not a markup character and so
    // needs no escaping.
    const QString sep = QStringLiteral("\uFF1E");
    struct Case {
        QString name, message;
        quint32 color;
        QString expected;
    };
    // Colours are written in hex without padding, so 0xCC becomes #cc and 0 becomes #0. Angle
    // brackets and single quotes are escaped, while ampersands and double quotes pass unchanged.
    // An address needs a lower-case scheme and ends before the first Japanese character, so two
    // addresses with such text between them give two links.
    const std::vector<Case> cases = {
        {"ann", "hello", 0xFF0000, "<font color='#ff0000'>ann</font>" + sep + "hello"},
        {"ann", "a<b<c", 0xCC, "<font color='#cc'>ann</font>" + sep + "a&lt;b&lt;c"},
        {"<b>bob</b>", "it's > &amp; \"q\"", 0,
         "<font color='#0'>&lt;b&gt;bob&lt;/b&gt;</font>" + sep + "it&apos;s &gt; &amp; \"q\""},
        {"ann", "see http://ex.com/a?b=1&c=2 now", 0x123456,
         "<font color='#123456'>ann</font>" + sep + "see " +
             linkMarkup("http://ex.com/a?b=1&c=2", "http://ex.com/a?b=1&c=2") + " now"},
        {"ann", "https://ex.com/x'y", 1,
         "<font color='#1'>ann</font>" + sep +
             linkMarkup("https://ex.com/x&apos;y", "https://ex.com/x&apos;y")},
        {"ann", "HTTP://EX.COM Https://ex.com", 1,
         "<font color='#1'>ann</font>" + sep + "HTTP://EX.COM Https://ex.com"},
        {"ann", "http://ex.com/あいhttp://b.jp", 1,
         "<font color='#1'>ann</font>" + sep + linkMarkup("http://ex.com/", "http://ex.com/") + "あい" +
             linkMarkup("http://b.jp", "http://b.jp")},
        {"ann", "you ASS, a killer", 1, "<font color='#1'>ann</font>" + sep + "you A*S, a k**ler"},
        {"ann", "死ねよ まんこ Fuck", 1, "<font color='#1'>ann</font>" + sep + "**よ ま*こ F**k"},
        {"ann", "http://ex.com/kill", 1,
         "<font color='#1'>ann</font>" + sep + linkMarkup("http://ex.com/k**l", "http://ex.com/k**l")},
        // The filter leaves names alone.
        {"gay", "", 1, "<font color='#1'>gay</font>" + sep},
    };
    // Masking keeps the first and last character of a word and stars the rest, so kill becomes
    // k**l, even inside killer. A word of two characters is starred completely. Masking reaches
    // addresses as well, and changes the link's target along with its visible text.
    for (const Case& c : cases)
        EXPECT_EQ(chat.userLineHtml(c.name, c.message, c.color), c.expected) << c.message.toStdString();
}

TEST_F(ChatTest, BuildsSystemLinesUnfiltered) {
    GameChat chat;
    // The colour wraps the whole text here, as there is no name, and a word that a user line would
    // mask stays readable.
    EXPECT_EQ(chat.systemLineHtml("you ass <3", 0xFFFFFF), "<font color='#ffffff'>you ass &lt;3</font>");
    EXPECT_EQ(chat.systemLineHtml("go http://ex.com", 0),
              "<font color='#0'>go " + linkMarkup("http://ex.com", "http://ex.com") + "</font>");
    // The switch acts on a chat that already exists, and the address is then left as plain text
    // inside the colour tag.
    chat.enableHttpAnchor = false;
    EXPECT_EQ(chat.systemLineHtml("go http://ex.com", 0), "<font color='#0'>go http://ex.com</font>");
}

TEST_F(ChatTest, ConfiguredFilterEntriesJoinTheBuiltInOnes) {
    // The entries are regular expressions: one with an escaped dot, one that does not compile and
    // one with two alternatives. The broken one must not spoil the others.
    GameChat::setFilterEntries({"spam\\.example", "(unclosed", "ab|cd"});
    GameChat chat;
    EXPECT_EQ(chat.systemLineHtml("x", 0), "<font color='#0'>x</font>");
    const QString line = chat.userLineHtml("n", "visit spam.example or spamXexample, ab cd, die", 0);
    // The 12 characters of spam.example become s, ten stars and e. The form with X stays, because
    // the escaped dot matches only a real dot. The masked die shows that the built-in words still
    // apply.
    EXPECT_TRUE(line.endsWith("visit s**********e or spamXexample, ** **, d*e")) << line.toStdString();
    EXPECT_TRUE(GameChat::ngRegExp().isValid());
}

TEST_F(ChatTest, NoMarkupReachesTheLineExceptTheBuildersOwn) {
    GameChat chat;
    const QStringList pieces = {"<",       ">",
                                "'",       "&",
                                "\"",      " ",
                                "a",       "Z",
                                "http://", "https://",
                                "ex.",     "/",
                                "?",       "=",
                                "あ",      "&lt;",
                                "<b>",     "</font>",
                                "ass",     "死ね",
                                "&#60;",   "\t",
                                "$&",      "\\",
                                "\u3000",  "<a href='x'>",
                                "%",       "#",
                                "kill"};
    // The fixed seed makes the generator start from the same state on each run, so a failure can
    // be repeated.
    std::mt19937 random(20240601);
    // Everything that is not the builder's own markup: no tag, attribute quote or closing bracket.
    const QRegularExpression ownLink(
        "<font color='#0000FF' size='-2'><u><a href='http://redirect\\.test/jump/index\\.php\\?[^'<>\\s]*' "
        "target='_blank'>[^'<>\\s]*</a></u></font>");
    // The colour is drawn from all 32 bits, hence up to eight hex digits. The name between the
    // tags may hold no bracket or single quote.
    const QRegularExpression ownName("^<font color='#[0-9a-f]{1,8}'>([^'<>]*)</font>\uFF1E");
    for (int round = 0; round < 3000; ++round) {
        QString name, message;
        const int length = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < length; ++i)
            message += pieces[std::uniform_int_distribution<int>(0, pieces.size() - 1)(random)];
        for (int i = 0; i < 3; ++i)
            name += pieces[std::uniform_int_distribution<int>(0, pieces.size() - 1)(random)];
        const quint32 color = random();
        const QString html = chat.userLineHtml(name, message, color);

        const QRegularExpressionMatch head = ownName.match(html);
        ASSERT_TRUE(head.hasMatch()) << html.toStdString();
        QString body = html.mid(head.capturedLength());
        // With the name's head cut off and each well-formed link removed, only message text is
        // left. A bracket or single quote found there would be markup that came from the message.
        body.remove(ownLink);
        ASSERT_FALSE(body.contains('<') || body.contains('>') || body.contains('\''))
            << "from " << message.toStdString() << " built " << html.toStdString();

        // What the label makes of it: only the name's colour and the builder's links.
        const auto runs = vorel::platform::RichText::parse(html, vorel::platform::TextFormat("", 14, 0xCC));
        for (const auto& run : runs) {
            ASSERT_FALSE(run.format.bold.value_or(false) || run.format.italic.value_or(false));
            if (run.format.url && !run.format.url->isEmpty()) {
                ASSERT_TRUE(run.format.url->startsWith("http://redirect.test/jump/index.php?http"))
                    << run.format.url->toStdString();
                ASSERT_EQ(run.format.color, 0x0000FFu);
                ASSERT_TRUE(run.format.underline.value_or(false));
            } else {
                ASSERT_FALSE(run.format.underline.value_or(false)) << html.toStdString();
                // The parsed colour has 24 bits, so the drawn one is masked before comparing:
                // 0x12345678 would arrive as 0x345678. Text outside the name's tag keeps the
                // default 0xCC passed to the parser.
                ASSERT_TRUE(run.format.color == 0xCCu || run.format.color == (color & 0xFFFFFFu) ||
                            runs.front().text.isEmpty())
                    << html.toStdString();
            }
        }
    }
}

TEST_F(ChatTest, StacksLinesUpFromTheBottomAndFollowsTheOffset) {
    auto chat = chatOnStage();
    chat->appendMessage("a", "one", 0);
    chat->appendMessage("b", "two", 0);
    chat->appendMessage("c", "three", 0);
    time->advanceFrame();
    // This is a reference to the chat's own list, newest line first, so the same index names
    // another line after each append.
    const auto& lines = chat->liveLines();
    ASSERT_EQ(lines.size(), 3u);
    // Lines are 20 high and stack up from the bottom at 200, which puts the tops at 180, 160 and
    // 140.
    EXPECT_EQ(lineTop(lines[0]), 180);
    EXPECT_EQ(lineTop(lines[1]), 160);
    EXPECT_EQ(lineTop(lines[2]), 140);

    // The offset is added to each line's position: 180 becomes 140 and 140 becomes 100.
    chat->setChatLogPositionY(-40);
    EXPECT_EQ(lineTop(lines[0]), 140);
    EXPECT_EQ(lineTop(lines[2]), 100);

    // A system line scrolls in over 8 frames; a new line cuts a running scroll short.
    chat->setChatLogPositionY(0);
    chat->appendSystemMessage("server", 0xFFFFFF);
    time->advanceFrame();
    EXPECT_GT(lineTop(lines[0]), 180);
    time->advanceFrames(7);
    EXPECT_EQ(lineTop(lines[0]), 180);
    chat->appendSystemMessage("again", 0xFFFFFF);
    chat->appendMessage("d", "four", 0);
    EXPECT_EQ(lineTop(lines[1]), 180); // the system line's scroll was completed at once
    time->advanceFrame();
    EXPECT_EQ(lineTop(lines[0]), 180);
    // Six lines are stacked by now. The oldest stands five line heights above the newest: 180 - 5
    // * 20 = 80.
    EXPECT_EQ(lineTop(lines[5]), 80);
}

TEST_F(ChatTest, KeepsSixLiveLinesAndFadesTheRestAfterQuiet) {
    auto chat = chatOnStage();
    for (int i = 0; i < 6; ++i)
        chat->appendMessage("n", QString::number(i), 0);
    // The last entry is the oldest line. Holding it here keeps it alive for the checks after the
    // chat has let go of it.
    const std::shared_ptr<GameChatLabel> first = chat->liveLines().back();
    time->advance(10000);
    chat->appendMessage("n", "6", 0);
    // The seventh line pushes the oldest out of the list at once, but that one stays a child of
    // the holder until its fade of at most 20 frames is over.
    EXPECT_EQ(chat->liveLines().size(), 6u);
    time->advanceFrames(10);
    EXPECT_GT(first->alpha(), 0);
    EXPECT_LT(first->alpha(), 1);
    EXPECT_TRUE(first->parent());
    time->advanceFrames(10);
    EXPECT_FALSE(first->parent()); // faded out and removed
    EXPECT_EQ(chat->lineHolder()->numChildren(), 6);

    // The quiet spell counts from the newest line.
    time->advance(19000);
    // The first six lines are now more than 29000 old, past the delay of 20000, and five of them
    // are still live. Only the newest line's age counts, and the next 1000 completes its 20000.
    EXPECT_EQ(chat->liveLines().size(), 6u);
    time->advance(1000);
    EXPECT_TRUE(chat->liveLines().empty());
    time->advanceFrames(20);
    EXPECT_EQ(chat->lineHolder()->numChildren(), 0);
}

TEST_F(ChatTest, BuiltInInputSendsTrimmedTextAndClosesOnEscape) {
    auto chat = chatOnStage();
    QStringList sent;
    chat->onChatSending = [&](const QString& text) { sent << text; };
    chat->appendMessage("a", "one", 0);
    chat->openChatInput();
    time->advanceFrame();
    ASSERT_TRUE(chat->chatInput()->visible());
    // The input takes the bottom 22 of the 200, and the lines move up by as much, from 180 to 158.
    EXPECT_EQ(chat->chatInput()->y(), 178);
    EXPECT_EQ(lineTop(chat->liveLines()[0]), 158);
    ASSERT_EQ(stage->focus(), chat->chatInput()->textField);

    // The leading blanks include an ideographic space, which has to be trimmed like the ordinary
    // ones.
    stage->textInput(QStringLiteral(" \u3000 hi there"));
    stage->keyDown(KeyEvent::KEY_ENTER);
    stage->keyDown(KeyEvent::KEY_ENTER);
    // After sending, the field is left with a single space, which trims to nothing. The second
    // Enter therefore sends an empty string.
    EXPECT_EQ(sent, (QStringList{"hi there", ""}));
    EXPECT_EQ(chat->chatInput()->text(), " ");

    vorel::test::pressKeyInWindow(stage, Qt::Key_Escape);
    EXPECT_FALSE(chat->chatInput()->visible());
    EXPECT_EQ(lineTop(chat->liveLines()[0]), 180);
    EXPECT_EQ(stage->focus(), nullptr);
    chat->toggleOpenChatInput();
    stage->setFocus(nullptr); // losing the focus closes it too
    EXPECT_FALSE(chat->chatInput()->visible());
}

TEST_F(ChatTest, CutsVeryLongLinesWithAnEllipsis) {
    auto chat = chatOnStage();
    // Each of these characters takes four in the markup, as &lt;. The limit has to count visible
    // characters, so cutting the escaped text would leave too few or split an entity.
    const QString huge(100000, u'<');
    chat->appendMessage(QString(5000, u'n'), huge, 0);
    chat->appendSystemMessage(QString(100000, u'y'), 0);
    const auto& field = *chat->liveLines()[1]->label()->textField;
    const QString shown = field.text();
    EXPECT_EQ(shown, QString(GameChat::MAX_NAME_LENGTH, u'n') + "\u2026\uFF1E" +
                         QString(GameChat::MAX_MESSAGE_LENGTH, u'<') + "\u2026");
    // The one character above the limit is the ellipsis.
    EXPECT_EQ(chat->liveLines()[0]->label()->textField->text().size(), GameChat::MAX_MESSAGE_LENGTH + 1);
    // A cut never splits a character in two.
    QString faces;
    // Each face is a surrogate pair, two units in a QString, so the text is 800 units long. A cut
    // inside a pair would leave half a character before the ellipsis.
    for (int i = 0; i < 400; ++i)
        faces += QString::fromUcs4(U"\U0001F600", 1);
    chat->appendMessage("n", faces, 0);
    const QString cut = chat->liveLines()[0]->label()->textField->text();
    EXPECT_TRUE(cut.endsWith(QString::fromUcs4(U"\U0001F600", 1) + "\u2026")) << cut.right(4).toStdString();
}

TEST_F(ChatTest, LinesCopyToTheClipboardAndOpenLinks) {
    // Records what would go to the clipboard and the browser. Declared before the chat is made, it
    // is in place when the line is copied and clicked.
    vorel::platform::RecordingHostServices host;
    auto chat = chatOnStage();
    chat->labelBackground = false;
    chat->appendMessage("ann", "http://ex.com/p", 0xFF0000);
    time->advanceFrame();
    const auto line = chat->liveLines()[0];
    const auto field = line->label()->textField;
    const auto menu = stage->contextMenuAt(field->localToGlobal({5, 5}));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->customItems.size(), 1u);
    EXPECT_EQ(menu->customItems[0]->caption, "この文章をコピー");
    menu->customItems[0]->select();
    // The copy is the visible text, with the separator and the plain address, and not the markup
    // or the redirect target.
    EXPECT_EQ(host.clipboard, "ann\uFF1Ehttp://ex.com/p");

    // Click on the address: the redirect page opens in the system browser.
    const double x = field->textWidth() - 10;
    const QPointF point = field->localToGlobal({x, field->height() / 2});
    stage->pointerDown(point);
    stage->pointerUp(point);
    EXPECT_EQ(host.openedUrls, QStringList{"http://redirect.test/jump/index.php?http://ex.com/p"});
}

TEST_F(ChatTest, DrawsBackingsBehindTheLines) {
    auto chat = chatOnStage();
    chat->appendMessage("ann", "hello there", 0xFF3300);
    chat->appendSystemMessage("system line http://ex.com", 0xFFFFFF);
    chat->appendMessage("→bob", "死ね <b>bold?</b>", 0);
    time->advanceFrames(8);
    const QImage image = vorel::test::renderToImage(*stage, 400, 200, "controls-chat.png");
    // Backing: black at half opacity behind the newest line, nothing right of it.
    const auto newest = chat->liveLines()[0];
    // Height 190 is the middle of the newest line, which covers 180 to 200. The image starts out
    // transparent, so an alpha near 128 comes from the backing alone.
    EXPECT_NEAR(qAlpha(image.pixel(1, 190)), 128, 3);
    EXPECT_EQ(qAlpha(image.pixel(newest->label()->textField->textWidth() + 20, 190)), 0);
    // Three lines fill 140 to 200, so this point lies above the stack and must stay unpainted.
    EXPECT_EQ(qAlpha(image.pixel(200, 100)), 0);
}
