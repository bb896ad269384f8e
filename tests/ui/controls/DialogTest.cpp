// SPDX-License-Identifier: MIT
#include "ui/Dialog.h"

#include "locale/Localizer.h"

#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"
#include "ui/CheckBox.h"
#include "ui/CrystalButton.h"
#include "ui/NumberStepper.h"
#include "ui/TextInput.h"

#include <gtest/gtest.h>

using vorel::CheckBox;
using vorel::CrystalButton;
using vorel::Dialog;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// Drives each kind of dialog on an 800 by 500 stage under a virtual clock. A test opens a dialog
// through one of the static Dialog functions, attaches its handlers, runs shown() to get past both
// fades, and then taps controls or sends keys. The handlers write into the shared list of calls,
// which is compared together with the stage's focus and the dialog's parent. Closing takes frames
// too, so the clock has to move on by FADE_OUT_FRAMES before a dialog is expected to be gone.
class DialogTest : public ::testing::Test {
protected:
    // The captions come from the shipped text table, as after the application's start.
    static void SetUpTestSuite() { vorel::Localizer::setFromCSV(vorel::Localizer::embeddedTable()); }

    // The n-th panel child of that type.
    template <typename T> static std::shared_ptr<T> control(const Dialog& dialog, int n = 0) {
        // Only a child of type T lowers n, because the test of typed comes first: n = 1 skips one
        // match and returns the second. With too few matches the result is null.
        for (const auto& child : dialog.panel()->children())
            if (auto typed = std::dynamic_pointer_cast<T>(child); typed && n-- == 0)
                return typed;
        return nullptr;
    }
    void tap(const std::shared_ptr<vorel::Interface>& element) {
        // The pointer calls take stage coordinates, so the middle of the element is converted from
        // its own coordinates first.
        const QPointF centre =
            element->localToGlobal({element->interfaceWidth / 2.0, element->interfaceHeight / 2.0});
        stage->pointerDown(centre);
        stage->pointerUp(centre);
    }
    // Fades in completely.
    void shown() { time->advanceFrames(2 * Dialog::FADE_IN_FRAMES); }
    bool onStage(const std::shared_ptr<Dialog>& dialog) const { return dialog->parent() == stage; }

    // Members are built in this order and destroyed in reverse, so the virtual clock exists before
    // the stage and outlives it.
    vorel::test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
    std::vector<std::string> calls;
};

} // namespace

TEST_F(DialogTest, FadesTheBackdropThenThePanelAndCentresIt) {
    auto dialog = Dialog::callYesOrNo(stage, "Leave the room?");
    EXPECT_EQ(stage->getChildAt(stage->numChildren() - 1), dialog);
    EXPECT_EQ(dialog->backdrop()->alpha(), 0);
    EXPECT_EQ(dialog->panel()->alpha(), 0);
    const QRectF tint = dialog->backdrop()->getRect(nullptr);
    // The tint has to reach far past the 800 by 500 stage: from -100 to 2700 across and from -100
    // to 1400 down.
    EXPECT_TRUE(tint.contains(QRectF(-100, -100, 2800, 1500)));
    // The two fades run one after the other. After the first span the backdrop is opaque while the
    // panel has not begun, and the second span belongs to the panel.
    time->advanceFrames(Dialog::FADE_IN_FRAMES);
    EXPECT_EQ(dialog->backdrop()->alpha(), 1);
    EXPECT_EQ(dialog->panel()->alpha(), 0);
    time->advanceFrames(Dialog::FADE_IN_FRAMES);
    EXPECT_EQ(dialog->panel()->alpha(), 1);
    const QPointF centre = dialog->panel()->getRect(nullptr).center();
    EXPECT_NEAR(centre.x(), 400, 1);
    EXPECT_NEAR(centre.y(), 250, 1);
    ASSERT_EQ(dialog->panel()->filters().size(), 1u);
    EXPECT_EQ(dialog->panel()->filters()[0].distance, 0);
    vorel::test::renderToImage(*stage, 800, 500, "controls-dialog-yes-no.png");
}

TEST_F(DialogTest, TextInputShowsTheDefaultSelectedAndReportsEnterOnce) {
    // A field that already has the focus gives the dialog something to hand the focus back to when
    // it closes.
    auto before = stage->addChild(std::make_shared<vorel::TextInput>());
    stage->setFocus(before->textField);
    auto dialog = Dialog::requestTextInput(stage, "Colour code?", QString("ff8800"));
    dialog->onInput = [&](Dialog&, const QVariant& value) {
        calls.push_back("input " + value.toString().toStdString());
    };
    dialog->onBreak = [&](Dialog&) { calls.push_back("break"); };
    shown();
    const auto input = control<vorel::TextInput>(*dialog);
    EXPECT_EQ(stage->focus(), input->textField);
    EXPECT_EQ(input->textField->selectedText(), "ff8800");
    vorel::test::renderToImage(*stage, 800, 500, "controls-dialog-text-input.png");
    // The default text is selected, so typing replaces it: the result is 12ab and not ff880012ab.
    stage->textInput("12ab");
    stage->keyDown(KeyEvent::KEY_ENTER);
    // The second Enter comes while the dialog is already fading out and must not report the input
    // again. The break is reported at once too, before the fade has run.
    stage->keyDown(KeyEvent::KEY_ENTER);
    EXPECT_EQ(calls, (std::vector<std::string>{"input 12ab", "break"}));
    EXPECT_EQ(stage->focus(), before->textField); // given back at once
    EXPECT_TRUE(onStage(dialog));
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_FALSE(onStage(dialog));
}

TEST_F(DialogTest, SuspendLeavesClosingToItsHandler) {
    auto dialog = Dialog::requestTextInput(stage, "Keyword?");
    shown();
    const auto decide = control<CrystalButton>(*dialog, 0);
    const auto suspend = control<CrystalButton>(*dialog, 1);
    EXPECT_EQ(decide->label->text(), "確定");
    EXPECT_EQ(suspend->label->text(), "中止");
    tap(suspend); // no handler: stays open
    time->advanceFrames(30);
    EXPECT_TRUE(onStage(dialog));
    // The handler closes the dialog itself through doBreak, since the button alone has just been
    // shown to leave it open.
    dialog->onChencel = [&](Dialog& self) {
        calls.push_back("cancel");
        self.doBreak();
    };
    dialog->onInput = [&](Dialog&, const QVariant&) { calls.push_back("input"); };
    tap(suspend);
    tap(decide); // closing already: nothing more
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_FALSE(onStage(dialog));
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
}

// Escape in the window does what the dialog's cancelling button does, and no screen hears it.
TEST_F(DialogTest, EscapeCancelsAsTheCancellingButtonDoes) {
    bool screenHeard = false;
    // The stage's listener may still run for Escape. It counts as heard only if the event's
    // default has not been prevented by then, which is how a screen can tell that a dialog took
    // the key.
    vorel::platform::Listener screen = stage->on(
        KeyEvent::DOWN, [&](KeyEvent& event) { screenHeard = screenHeard || !event.isDefaultPrevented(); });
    auto text = Dialog::requestTextInput(stage, "Colour?", QStringLiteral("#FF0000"));
    text->onInput = [&](Dialog&, const QVariant&) { calls.push_back("input"); };
    text->onChencel = [&](Dialog& self) {
        calls.push_back("cancel");
        self.doBreak();
    };
    shown();
    vorel::test::pressKeyInWindow(stage, Qt::Key_Escape);
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_FALSE(onStage(text));

    auto yesOrNo = Dialog::callYesOrNo(stage, "Clear?");
    yesOrNo->onYes = [&](Dialog&) { calls.push_back("yes"); };
    // Unlike the cancel handler above, this one does not call doBreak, yet the dialog must still
    // leave the stage after the answer.
    yesOrNo->onNo = [&](Dialog&) { calls.push_back("no"); };
    shown();
    vorel::test::pressKeyInWindow(stage, Qt::Key_Escape);
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_FALSE(onStage(yesOrNo));
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "no"}));
    EXPECT_FALSE(screenHeard);
}

TEST_F(DialogTest, NumberInputReportsTheSteppersValue) {
    auto dialog = Dialog::requestNemricInput(stage, "Width?", 5, 1, 50, 1);
    QVariant reported;
    dialog->onInput = [&](Dialog&, const QVariant& value) { reported = value; };
    shown();
    const auto stepper = control<vorel::NumberStepper>(*dialog);
    EXPECT_EQ(stage->focus(), stepper->textInput->textField);
    // One press of the up button takes the starting value 5 to 6, and the first button then
    // reports it.
    tap(stepper->upButton);
    tap(control<CrystalButton>(*dialog, 0));
    EXPECT_EQ(reported, QVariant(6.0));

    auto typed = Dialog::requestNemricInput(stage, "Width?", 5, 1, 50, 1);
    typed->onInput = [&](Dialog&, const QVariant& value) { reported = value; };
    shown();
    // The text is set past the stepper's limit without any button. Enter must bring 99 back to 50
    // before the value is reported.
    control<vorel::NumberStepper>(*typed)->textInput->setText("99");
    stage->keyDown(KeyEvent::KEY_ENTER);
    EXPECT_EQ(reported, QVariant(50.0));
    EXPECT_TRUE(typed->closing());
}

TEST_F(DialogTest, AgreeingNeedsTheTickedBox) {
    auto dialog = Dialog::askAgreeRule(stage, QString("Be kind to each other. ").repeated(30));
    dialog->onAgree = [&](Dialog&) { calls.push_back("agree"); };
    shown();
    const auto box = control<CheckBox>(*dialog);
    const auto decide = control<CrystalButton>(*dialog);
    EXPECT_EQ(dialog->panel()->getChildAt(dialog->panel()->numChildren() - 1), decide);
    EXPECT_EQ(box->label->text(), "同意する");
    // The faint button is also a disabled one: the tap that follows must record nothing.
    EXPECT_DOUBLE_EQ(decide->alpha(), 0.2);
    tap(decide);
    EXPECT_TRUE(calls.empty());
    tap(box);
    EXPECT_TRUE(box->selected());
    EXPECT_EQ(decide->alpha(), 1);
    vorel::test::renderToImage(*stage, 800, 500, "controls-dialog-agree.png");
    // This second tap unticks the box. As the list is still empty after both refused attempts, the
    // one entry at the end can only come from the last tap on the button.
    tap(box);
    tap(decide);
    EXPECT_TRUE(calls.empty()); // unticked: disabled again
    tap(box);
    tap(decide);
    EXPECT_EQ(calls, std::vector<std::string>{"agree"});
    EXPECT_TRUE(dialog->closing());
}

TEST_F(DialogTest, YesOrNoFocusesNoAndTheKeysWorkIt) {
    auto dialog = Dialog::callYesOrNo(stage, "Clear?");
    dialog->onYes = [&](Dialog&) { calls.push_back("yes"); };
    dialog->onNo = [&](Dialog&) { calls.push_back("no"); };
    shown();
    // Among the panel's buttons index 0 answers yes and index 1 answers no, so the focus starts on
    // the answer that Space then gives.
    EXPECT_EQ(stage->focus(), control<CrystalButton>(*dialog, 1));
    stage->keyDown(KeyEvent::KEY_SPACE);
    stage->keyUp(KeyEvent::KEY_SPACE);
    EXPECT_EQ(calls, std::vector<std::string>{"no"});

    auto second = Dialog::callYesOrNo(stage, "Clear?");
    second->onYes = [&](Dialog&) { calls.push_back("yes"); };
    shown();
    tap(control<CrystalButton>(*second, 0));
    // The list carries over from the first dialog, so the second answer is expected behind the
    // earlier no.
    EXPECT_EQ(calls, (std::vector<std::string>{"no", "yes"}));
}

TEST_F(DialogTest, OkAndSplash) {
    auto ok = Dialog::callOK(stage, "Saved.", QString("Close"));
    int oks = 0, breaks = 0;
    ok->onOK = [&](Dialog&) { ++oks; };
    shown();
    EXPECT_EQ(control<CrystalButton>(*ok)->label->text(), "Close");
    EXPECT_EQ(stage->focus(), control<CrystalButton>(*ok));
    tap(control<CrystalButton>(*ok));
    EXPECT_EQ(oks, 1);
    // Without a caption argument the button falls back to the one from the text table.
    EXPECT_EQ(control<CrystalButton>(*Dialog::callOK(stage, "x"))->label->text(), "確定");

    auto splash = Dialog::splash(stage, "Loading…", 3000);
    splash->onBreak = [&](Dialog&) { ++breaks; };
    // The clock moves by 10000, well past the 3000 given to the splash, and the splash must still
    // be there: it waits for doBreak.
    time->advance(10000);
    EXPECT_TRUE(onStage(splash));
    splash->doBreak(); // during nothing: closes
    // A repeated call during the fade-out changes nothing, so the break is counted once.
    splash->doBreak();
    time->advanceFrames(Dialog::FADE_OUT_FRAMES);
    EXPECT_FALSE(onStage(splash));
    EXPECT_EQ(breaks, 1);
    // Broken while still fading in: the panel never starts its own fade.
    auto early = Dialog::splash(stage, "x");
    time->advanceFrames(2);
    early->doBreak();
    // The 20 extra frames leave time for a panel fade that was still pending to show itself. The
    // alpha of 0 below proves that none ran.
    time->advanceFrames(Dialog::FADE_OUT_FRAMES + 20);
    EXPECT_FALSE(onStage(early));
    EXPECT_EQ(early->panel()->alpha(), 0);
}
