// SPDX-License-Identifier: MIT
#include "ui/Label.h"
#include "ui/TextArea.h"
#include "ui/TextInput.h"

#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

using vorel::Label;
using vorel::TextArea;
using vorel::TextInput;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;
using vorel::test::inkBounds;
using vorel::test::renderToImage;

namespace {

// Opaque white as alpha, red, green, blue; inkBounds() is given it as the background to tell ink
// from.
constexpr QRgb WHITE = 0xFFFFFFFF;

// The label comes back laid out but on no stage; renderOnWhite() puts it on one.
std::shared_ptr<Label> makeLabel(const QString& text, int width, int height, bool multiLine = false) {
    auto label = std::make_shared<Label>();
    label->setMultiLine(multiLine);
    label->setText(text);
    label->setGrid(0, 0, width, height);
    label->update();
    return label;
}

// A label on a white box, so ink is anything clearly darker than white.
QImage renderOnWhite(const std::shared_ptr<vorel::Interface>& element, const QString& artifact) {
    // The stage and the picture take their size from the element, so it must have its grid set
    // before it gets here.
    Stage stage(element->interfaceWidth, element->interfaceHeight);
    stage.addChild(element);
    QImage image(element->interfaceWidth, element->interfaceHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The rendering is drawn over the white image, so its transparent parts turn white instead of
    // counting as ink.
    const QImage drawn = renderToImage(stage, image.width(), image.height(), artifact);
    // The painter is a temporary that ends with this statement, so it has let go of the image
    // before the return.
    QPainter(&image).drawImage(0, 0, drawn);
    return image;
}

} // namespace

TEST(Label, CentresItsTextInTheBox) {
    for (const auto& [text, width, height] : std::vector<std::tuple<QString, int, int>>{
             {"OK", 100, 22}, {"確定", 150, 40}, {"Cancel", 300, 30}}) {
        const auto label = makeLabel(text, width, height);
        const QRect ink = inkBounds(renderOnWhite(label, "controls-label.png"), WHITE);
        // Stops at a blank picture, whose empty rectangle has no useful centre.
        ASSERT_FALSE(ink.isEmpty()) << text.toStdString();
        EXPECT_NEAR(ink.center().x(), width / 2.0, 2.0) << text.toStdString();
        // The vertical tolerance is wider because the ink's height depends on the letters: "OK"
        // has nothing below the baseline, so its ink is not centred in its line.
        EXPECT_NEAR(ink.center().y(), height / 2.0, 4.0) << text.toStdString();
    }
}

TEST(Label, KeepsItCentredWhenTheTextOrSizeChanges) {
    const auto label = makeLabel("a much longer caption", 300, 30);
    // The label was laid out for a long text in 300 px. The new centre is 120 / 2 = 60, so nothing
    // of the old position may remain.
    label->setText("short");
    label->setGrid(0, 0, 120, 30);
    label->update();
    // Repeated with nothing changed: an offset added on each update(), rather than worked out
    // afresh, would push the text away from the centre.
    label->update();
    const QRect ink = inkBounds(renderOnWhite(label, {}), WHITE);
    EXPECT_NEAR(ink.center().x(), 60, 2.0);
}

TEST(Label, MultiLineKeepsTheTextAtTheTopAndWraps) {
    const auto label = makeLabel("one two three four five six seven eight nine ten eleven", 120, 200, true);
    const QRect ink = inkBounds(renderOnWhite(label, "controls-label-multiline.png"), WHITE);
    // Centred in a box of 200 the text would start much lower; at the top it begins within the
    // first 8 px.
    EXPECT_LT(ink.top(), 8);
    EXPECT_GT(label->textField->numLines(), 1);
    EXPECT_LE(ink.right(), 120);
    EXPECT_FALSE(label->textField->selectable());
}

TEST(TextInput, ReportsEnterEscapeTypingAndFocusLoss) {
    vorel::test::VirtualTime time;
    auto stage = std::make_shared<Stage>(400, 100);
    auto input = stage->addChild(std::make_shared<TextInput>());
    input->setGrid(10, 10, 200, 24);
    input->update();
    std::vector<std::string> calls;
    input->onEnter = [&] { calls.push_back("enter"); };
    input->onEscape = [&] { calls.push_back("escape"); };
    input->onTextInput = [&] { calls.push_back("input"); };
    input->onTextFocusOut = [&] { calls.push_back("focusOut"); };

    stage->pointerDown({50, 20});
    stage->pointerUp({50, 20});
    // Stops here if the click did not bring the focus, since the typing and the keys below go to
    // the focused field.
    ASSERT_EQ(stage->focus(), input->textField);
    // The three letters arrive as one piece and give one "input" report.
    stage->textInput("abc");
    vorel::test::pressKeyInWindow(stage, Qt::Key_Escape);
    // A plain key press reports nothing and adds no text; characters come in through textInput(),
    // so the text stays "abc".
    stage->keyDown('A', 'a');
    vorel::test::pressKeyInWindow(stage, Qt::Key_Return);
    stage->setFocus(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"input", "escape", "enter", "focusOut"}));
    EXPECT_EQ(input->text(), "abc");
}

TEST(TextInput, CentresOneLineOverItsBackground) {
    auto input = std::make_shared<TextInput>();
    input->setText("Wg");
    input->setGrid(0, 0, 200, 40);
    input->update();
    EXPECT_EQ(input->textField->width(), 200);
    const QImage image = renderOnWhite(input, "controls-text-input.png");
    // Border at the edges, white inside, text around the middle.
    EXPECT_TRUE(vorel::test::near(image.pixel(100, 0), 0xFFC8CED6, 12));
    EXPECT_TRUE(vorel::test::near(image.pixel(100, 3), WHITE));
    // The area leaves out 2 px on each side, as the border differs from white and would count as
    // ink.
    const QRect ink = inkBounds(image, WHITE, QRect(2, 2, 196, 36));
    EXPECT_NEAR(ink.center().y(), 20, 4.0);
    EXPECT_TRUE(input->textField->needsSoftKeyboard());
}

TEST(TextArea, FillsItsBoxWithTextAndBackground) {
    auto area = std::make_shared<TextArea>();
    // A white fill makes the background match the colour the ink is measured against.
    area->backgroundStyle.fill = 0xFFFFFF;
    area->textField->setWordWrap(true);
    // 440 characters are far too many for one line of 240 px, so the text has to wrap down the
    // box.
    area->setText(QString("Rule text. ").repeated(40));
    area->setGrid(0, 0, 240, 120);
    area->update();
    EXPECT_EQ(area->textField->width(), 240);
    EXPECT_EQ(area->textField->height(), 120);
    const QImage image = renderOnWhite(area, "controls-text-area.png");
    const QRect ink = inkBounds(image, WHITE, QRect(2, 2, 236, 116));
    EXPECT_LT(ink.top(), 10);
    EXPECT_GT(ink.bottom(), 100); // wrapped to many lines, cut at the box
}
