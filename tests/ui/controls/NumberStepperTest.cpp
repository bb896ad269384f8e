// SPDX-License-Identifier: MIT
#include "ui/NumberStepper.h"

#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using vorel::NumberStepper;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// A stepper at (10, 10) of 120 x 22: arrows at x 115..130, up above y 21, down below.
struct StepperOnStage {
    // onChange is set after the first update(), so changes counts from 0 whatever the start value
    // is.
    explicit StepperOnStage(double start = 1, double min = 0, double max = 100, double step = 1)
        : stepper(stage->addChild(std::make_shared<NumberStepper>(start, min, max, step))) {
        stepper->setGrid(10, 10, 120, 22);
        stepper->update();
        stepper->onChange = [this] { ++changes; };
    }
    void tap(QPointF point) {
        stage->pointerDown(point);
        stage->pointerUp(point);
    }
    // 122 is about the middle of the arrows' 115 to 130; the two y values lie on either side of
    // the border at 21.
    void tapUp() { tap({122, 15}); }
    void tapDown() { tap({122, 27}); }
    void enter(const QString& text) {
        // setText() bypasses the filter on typed characters, so texts that could not be typed
        // reach the parser too. The Enter key goes to whatever has the focus, so the field has to
        // get it first.
        stepper->textInput->setText(text);
        stage->setFocus(stepper->textInput->textField);
        stage->keyDown(KeyEvent::KEY_ENTER);
    }
    QString shown() const { return stepper->textInput->text(); }

    vorel::test::VirtualTime time;
    // The constructor adds the stepper to this stage in its initialiser list, so the stage has to
    // be declared before the stepper.
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(200, 60);
    std::shared_ptr<NumberStepper> stepper;
    int changes = 0;
};

} // namespace

TEST(NumberStepper, LaysOutTheInputAndTheArrows) {
    StepperOnStage s;
    EXPECT_EQ(s.shown(), "1");
    // The arrows take 15 px off the 120, and each gets half of the 22 px height.
    EXPECT_EQ(s.stepper->textInput->interfaceWidth, 105u);
    EXPECT_EQ(s.stepper->upButton->x(), 105);
    EXPECT_EQ(s.stepper->upButton->y(), 0);
    EXPECT_EQ(s.stepper->downButton->y(), 11);
    EXPECT_EQ(s.stepper->downButton->interfaceHeight, 11u);

    // Both arrows are the same picture, the upper one mirrored: its wide edge is at the bottom.
    const QImage image = vorel::test::renderToImage(*s.stage, 200, 60, "controls-number-stepper.png", 4);
    auto inkWidth = [&](int y) {
        int count = 0;
        // The picture is drawn at 4 device pixels per unit, and the scan covers the arrows'
        // columns. The limits keep dark, nearly opaque pixels and drop soft edges and the empty
        // background.
        for (int x = 4 * 115; x < 4 * 130; ++x)
            count += qRed(image.pixel(x, y)) < 140 && qAlpha(image.pixel(x, y)) > 200;
        return count;
    };
    // Returns the first of equally wide rows, since a later row has to be strictly wider to
    // replace it; bottom itself is not looked at.
    auto widestRow = [&](int top, int bottom) {
        int best = top;
        for (int y = top; y < bottom; ++y)
            if (inkWidth(y) > inkWidth(best))
                best = y;
        return best;
    };
    // The up arrow's box spans y 10 to 21 and the down arrow's 21 to 32; both scans stay clear of
    // the border between them.
    const int upWidest = widestRow(4 * 12, 4 * 19);
    const int downWidest = widestRow(4 * 23, 4 * 30);
    // Without ink widestRow() would simply return its top, and the comparisons below would say
    // nothing about the arrows.
    ASSERT_GT(inkWidth(upWidest), 4);
    EXPECT_GT(upWidest - 4 * 12, 4 * 19 - upWidest); // lower half of the up arrow
    EXPECT_LT(downWidest - 4 * 23, 4 * 30 - downWidest);
}

TEST(NumberStepper, StepsWithinTheBoundsAndReportsEveryStep) {
    StepperOnStage s(99);
    s.tapUp();
    s.tapUp();
    EXPECT_EQ(s.shown(), "100");
    EXPECT_EQ(s.changes, 2); // the step that changed nothing is reported too
    // From 100 down to 0 takes 100 taps; the other 20 press against the lower bound and must not
    // go below it.
    for (int i = 0; i < 120; ++i)
        s.tapDown();
    EXPECT_EQ(s.stepper->value(), 0);
}

TEST(NumberStepper, ShowsTheNearestHundredthOfTheExactSum) {
    StepperOnStage s(0, 0, 10, 0.1);
    std::vector<QString> shown;
    for (int i = 0; i < 3; ++i) {
        s.tapUp();
        shown.push_back(s.shown());
    }
    EXPECT_EQ(shown, (std::vector<QString>{"0.1", "0.2", "0.3"}));
    // The value keeps the full sum, 0.30000000000000004, and is not replaced by the rounded text.
    // Rounding it back after each step would make it 0.3.
    EXPECT_EQ(s.stepper->value(), 0.1 + 0.1 + 0.1);
    EXPECT_NE(s.stepper->value(), 0.3);
    // 2.005 is stored as a double slightly below 2.005 and must still round up. -0.005 becomes a
    // plain "0" with no minus sign, and trailing zeros are dropped, so 12 has no point.
    for (const auto& [value, text] : std::vector<std::pair<double, QString>>{{2.005, "2.01"},
                                                                             {1.994, "1.99"},
                                                                             {-0.005, "0"},
                                                                             {-1.5, "-1.5"},
                                                                             {12, "12"},
                                                                             {123456.789, "123456.79"}})
        EXPECT_EQ(NumberStepper::valueText(value), text) << value;
}

TEST(NumberStepper, TakesTheTypedValueOnEnter) {
    StepperOnStage s(5);
    int enters = 0;
    s.stepper->onEnter = [&] {
        ++enters;
        // One change per Enter, even where the text is rejected or the value stays the same.
        EXPECT_EQ(s.changes, enters); // onChange comes first
    };
    struct Case {
        QString typed;
        double value;
        QString shown;
    };
    // The cases share one stepper and depend on their order: "1.2.3" falls back to the 42.5 before
    // it, and the run of points to the 100 before it. An empty text counts as 0. 3.14159 is kept
    // whole and only shown shortened. 100000 nines are far beyond the range of a double and still
    // end at the maximum.
    for (const Case& c : std::vector<Case>{{"3.14159", 3.14159, "3.14"},
                                           {"", 0, "0"},
                                           {"  42.5 ", 42.5, "42.5"},
                                           {"1.2.3", 42.5, "42.5"}, // no number: the value stays
                                           {"250", 100, "100"},
                                           {QString(100000, u'9'), 100, "100"},
                                           {QString(5000, u'.'), 100, "100"}}) {
        s.enter(c.typed);
        EXPECT_EQ(s.stepper->value(), c.value) << c.typed.left(20).toStdString();
        EXPECT_EQ(s.shown(), c.shown) << c.typed.left(20).toStdString();
    }
    EXPECT_EQ(enters, 7);
    // Only digits and points can be typed.
    s.stepper->textInput->setText("");
    // This goes through the typing filter, unlike setText(): a, the minus sign and e are dropped
    // and "12.5" is left. The field still has the focus from the last enter().
    s.stage->textInput("1a-2.5e");
    EXPECT_EQ(s.shown(), "12.5");
}

TEST(NumberStepper, HoldingAnArrowStepsOnceAndThenContinuously) {
    StepperOnStage s(0);
    s.stage->pointerDown({122, 15});
    EXPECT_EQ(s.stepper->value(), 1);
    // The press itself made the first step; at 499 ms the repeat has not begun.
    s.time->advance(499);
    EXPECT_EQ(s.stepper->value(), 1);
    s.time->advance(501);
    const double held = s.stepper->value();
    EXPECT_GT(held, 10);
    s.stage->pointerUp({122, 15});
    s.time->advance(1000);
    EXPECT_EQ(s.stepper->value(), held);
    // Counting from 0 in steps of 1, the value equals the number of reports. That holds while the
    // value stays below the maximum of 100, since steps against the bound are reported without
    // changing it.
    EXPECT_EQ(s.changes, held);
}
