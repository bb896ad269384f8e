// SPDX-License-Identifier: MIT
#include "platform/display/KeyEvent.h"
#include "platform/display/Shape.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/buttons/ButtonsTestSupport.h"
#include "ui/ButtonBar.h"
#include "ui/CheckBox.h"
#include "ui/CrystalButton.h"
#include "ui/FlatButton.h"
#include "ui/RadioButton.h"

#include <gtest/gtest.h>

#include <algorithm>

using vorel::BaseButton;
using vorel::ButtonBar;
using vorel::CheckBox;
using vorel::CrystalButton;
using vorel::FlatButton;
using vorel::RadioButton;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;
using vorel::test::CallbackLog;
using vorel::test::SkinProbe;
using Log = std::vector<std::string>;

namespace {

constexpr QPointF INSIDE(150, 120);
constexpr QPointF OUTSIDE(600, 400);

// A button at (100, 100), 120 x 40, on an 800 x 500 stage, with every callback logged.
template <class Button = CrystalButton> struct ButtonOnStage {
    ButtonOnStage() {
        button->setGrid(100, 100, 120, 40);
        button->update();
        stage->addChild(button);
        log.watch(*button);
    }
    void tap(QPointF point = INSIDE) {
        stage->pointerDown(point);
        stage->pointerUp(point);
    }
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
    std::shared_ptr<SkinProbe<Button>> button = std::make_shared<SkinProbe<Button>>();
    CallbackLog log;
};

} // namespace

TEST(Interactive, PointerSequencesGiveTheirCallbacks) {
    struct Case {
        const char* name;
        std::function<void(Stage&)> gesture;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"tap",
         [](Stage& s) { s.pointerDown(INSIDE), s.pointerUp(INSIDE); },
         {"over", "press", "release", "click"}},
        {"release outside",
         [](Stage& s) { s.pointerDown(INSIDE), s.pointerMove(OUTSIDE), s.pointerUp(OUTSIDE); },
         {"over", "press", "out", "releaseOutside"}},
        {"leave and come back",
         [](Stage& s) {
             s.pointerDown(INSIDE), s.pointerMove(OUTSIDE), s.pointerMove(INSIDE), s.pointerUp(INSIDE);
         },
         {"over", "press", "out", "over", "release", "click"}},
        {"released, then left and a click elsewhere",
         [](Stage& s) {
             s.pointerDown(INSIDE), s.pointerUp(INSIDE), s.pointerMove(OUTSIDE), s.pointerDown(OUTSIDE),
                 s.pointerUp(OUTSIDE);
         },
         {"over", "press", "release", "click", "out"}},
        {"dragged onto it from outside",
         [](Stage& s) { s.pointerDown(OUTSIDE), s.pointerMove(INSIDE), s.pointerUp(INSIDE); },
         {"over", "release"}},
        {"middle button", [](Stage& s) { s.pointerDown(INSIDE, Qt::MiddleButton); }, {"over", "middle"}},
        {"primary touch",
         [](Stage& s) { s.touchBegin(1, INSIDE), s.touchEnd(1, INSIDE); },
         {"over", "press", "release", "click"}},
    };
    for (const Case& c : cases) {
        ButtonOnStage fixture;
        c.gesture(*fixture.stage);
        EXPECT_EQ(fixture.log.take(), c.expected) << c.name;
    }
}

TEST(Interactive, MovesAreReportedAnywhereWhileHeldOnlyWhenAsked) {
    for (const bool useMouseMove : {false, true}) {
        ButtonOnStage fixture;
        fixture.button->useMouseMove = useMouseMove;
        fixture.stage->pointerMove(OUTSIDE);
        fixture.stage->pointerDown(INSIDE);
        fixture.stage->pointerMove(OUTSIDE);
        fixture.stage->pointerUp(OUTSIDE);
        fixture.stage->pointerMove(INSIDE);
        const Log held = useMouseMove ? Log{"over", "press", "out", "move", "releaseOutside", "over"}
                                      : Log{"over", "press", "out", "releaseOutside", "over"};
        EXPECT_EQ(fixture.log.take(), held) << "useMouseMove " << useMouseMove;
    }
}

TEST(Interactive, ContentBelowTheHitLayerNeverTakesThePointer) {
    ButtonOnStage fixture;
    fixture.button->label->setText("caption");
    fixture.button->update();
    const auto target = fixture.stage->targetAt(INSIDE);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->parent().get(), fixture.button.get()) << "the hit layer, a child of the button";
    EXPECT_NE(target.get(), fixture.button->label->textField.get());
}

TEST(BaseButton, ShortTapOnARepeatingButtonGivesOneOfEach) {
    vorel::test::VirtualTime time;
    ButtonOnStage fixture;
    fixture.button->repeatEnable = true;
    fixture.stage->pointerDown(INSIDE);
    time->advance(300);
    fixture.stage->pointerUp(INSIDE);
    time->advance(2000);
    EXPECT_EQ(fixture.log.take(), (Log{"over", "press", "release", "click"}));
    EXPECT_EQ(time->pendingTimers(), 0u);
}

TEST(BaseButton, HoldingRepeatsEveryFrameAfterHalfASecond) {
    vorel::test::VirtualTime time;
    ButtonOnStage fixture;
    fixture.button->repeatEnable = true;
    fixture.stage->pointerDown(INSIDE);
    time->advance(499);
    EXPECT_EQ(fixture.log.take(), (Log{"over", "press"}));
    time->advance(501); // held one second in all
    const Log repeats = fixture.log.take();
    ASSERT_GE(repeats.size(), 3u * 25);
    ASSERT_EQ(repeats.size() % 3, 0u);
    for (std::size_t i = 0; i < repeats.size(); i += 3)
        ASSERT_EQ((Log{repeats[i], repeats[i + 1], repeats[i + 2]}), (Log{"press", "release", "click"})) << i;
    EXPECT_EQ(fixture.button->shownSkin(), "pressed") << "a repeat changes no look";
    fixture.stage->pointerUp(INSIDE);
    time->advance(1000);
    EXPECT_EQ(fixture.log.take(), (Log{"release", "click"}));
}

TEST(BaseButton, LeavingAHeldRepeatingButtonStopsTheRepeat) {
    vorel::test::VirtualTime time;
    ButtonOnStage fixture;
    fixture.button->repeatEnable = true;
    fixture.stage->pointerDown(INSIDE);
    time->advance(700);
    fixture.log.take();
    fixture.stage->pointerMove(OUTSIDE);
    time->advance(1000);
    fixture.stage->pointerUp(OUTSIDE);
    EXPECT_EQ(fixture.log.take(), (Log{"out", "releaseOutside"}));
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
}

TEST(BaseButton, SkinsFollowThePointer) {
    ButtonOnStage fixture;
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
    fixture.stage->pointerMove(INSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "hover");
    fixture.stage->pointerDown(INSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "pressed");
    fixture.stage->pointerUp(INSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "hover");
    fixture.stage->pointerMove(OUTSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
    EXPECT_TRUE(fixture.button->skinBehindCaption());
}

TEST(BaseButton, ToggleFlipsOnEachTapWithItsLook) {
    ButtonOnStage fixture;
    fixture.button->toggle = true;
    fixture.tap();
    EXPECT_EQ(fixture.log.take(), (Log{"over", "press", "on", "release", "click"}));
    EXPECT_EQ(fixture.button->shownSkin(), "pressed");
    fixture.stage->pointerMove(OUTSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "pressed") << "a selected toggle stays pressed";
    fixture.tap();
    EXPECT_EQ(fixture.log.take(), (Log{"out", "over", "press", "off", "release", "click"}));
    EXPECT_EQ(fixture.button->shownSkin(), "hover");
    EXPECT_FALSE(fixture.button->toggleSelected());

    fixture.button->setToggleSelected(false);
    EXPECT_TRUE(fixture.log.take().empty()) << "setting the current value";
    fixture.button->toggle = false;
    fixture.button->buttonEnable = false;
    fixture.button->setToggleSelected(true);
    EXPECT_EQ(fixture.log.take(), (Log{"on"})) << "from code, whatever toggle and buttonEnable say";
    EXPECT_EQ(fixture.button->shownSkin(), "pressed");
    EXPECT_TRUE(fixture.button->skinBehindCaption());
}

TEST(BaseButton, DisabledKeepsItsLookAndGivesNoReleaseButStillClicks) {
    vorel::test::VirtualTime time;
    ButtonOnStage fixture;
    fixture.button->buttonEnable = false;
    fixture.button->repeatEnable = true;
    fixture.button->toggle = true;
    fixture.stage->pointerDown(INSIDE);
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
    time->advance(1000);
    fixture.stage->pointerUp(INSIDE);
    EXPECT_EQ(fixture.log.take(), (Log{"over", "press", "click"}));
    EXPECT_FALSE(fixture.button->toggleSelected());
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
    // The press is over even without onRelease: leaving now is no release outside.
    fixture.stage->pointerMove(OUTSIDE);
    fixture.stage->pointerUp(OUTSIDE);
    EXPECT_EQ(fixture.log.take(), (Log{"out"}));
}

TEST(BaseButton, FocusAndActivationKeys) {
    vorel::test::VirtualTime time;
    ButtonOnStage fixture;
    fixture.button->repeatEnable = true;
    fixture.stage->setFocus(fixture.button);
    EXPECT_EQ(fixture.log.take(), (Log{"over", "focusIn"}));
    EXPECT_EQ(fixture.button->shownSkin(), "hover");

    fixture.stage->keyDown(KeyEvent::KEY_SPACE);
    EXPECT_EQ(fixture.button->shownSkin(), "pressed");
    fixture.stage->keyUp(KeyEvent::KEY_SPACE);
    EXPECT_EQ(fixture.log.take(), (Log{"press", "keyDown", "release", "click", "keyUp"}));

    fixture.stage->keyDown('A');
    fixture.stage->keyUp('A');
    EXPECT_EQ(fixture.log.take(), (Log{"keyDown", "keyUp"}));

    // Enter held repeats like a held pointer.
    fixture.stage->keyDown(KeyEvent::KEY_ENTER);
    time->advance(600);
    fixture.stage->keyUp(KeyEvent::KEY_ENTER);
    const Log entered = fixture.log.take();
    EXPECT_GT(std::count(entered.begin(), entered.end(), "click"), 2);
    EXPECT_EQ(entered.front(), "press");
    EXPECT_EQ(entered.back(), "keyUp");

    fixture.stage->setFocus(nullptr);
    EXPECT_EQ(fixture.log.take(), (Log{"out", "focusOut"}));
    EXPECT_EQ(fixture.button->shownSkin(), "normal");
}

TEST(FlatButton, ShowsNoSkinUntilFirstHoverPressOrSelection) {
    {
        ButtonOnStage<FlatButton> fixture;
        EXPECT_EQ(fixture.button->shownSkin(), "none");
        fixture.stage->pointerMove(INSIDE);
        EXPECT_EQ(fixture.button->shownSkin(), "hover");
        fixture.stage->pointerMove(OUTSIDE);
        EXPECT_EQ(fixture.button->shownSkin(), "normal");
    }
    {
        ButtonOnStage<FlatButton> fixture;
        fixture.button->setToggleSelected(true);
        EXPECT_EQ(fixture.button->shownSkin(), "pressed");
        EXPECT_TRUE(fixture.button->skinBehindCaption());
    }
}

TEST(RadioButton, TurnsOffTheSelectedMemberOfItsGroupOnStageOnly) {
    auto stage = std::make_shared<Stage>(800, 500);
    std::vector<std::shared_ptr<RadioButton>> buttons;
    for (int i = 0; i < 4; ++i) {
        auto button = std::make_shared<RadioButton>();
        button->setGrid(i * 100, 0, 90, 40);
        button->update();
        buttons.push_back(button);
    }
    buttons[2]->radioName = QStringLiteral("tools");
    for (int i = 0; i < 3; ++i)
        stage->addChild(buttons[i]);
    // The fourth, unnamed, stays off stage and takes no part.
    buttons[3]->setToggleSelected(true);
    buttons[2]->setToggleSelected(true);

    stage->pointerDown({10, 10});
    stage->pointerUp({10, 10});
    EXPECT_TRUE(buttons[0]->toggleSelected());
    EXPECT_TRUE(buttons[2]->toggleSelected()) << "another group";
    EXPECT_TRUE(buttons[3]->toggleSelected()) << "off stage";

    Log log;
    buttons[0]->onTurnOffSelected = [&] { log.push_back("0 off"); };
    buttons[0]->onTurnOnSelected = [&] { log.push_back("0 on"); };
    stage->pointerDown({110, 10});
    stage->pointerUp({110, 10});
    EXPECT_FALSE(buttons[0]->toggleSelected());
    EXPECT_TRUE(buttons[1]->toggleSelected());

    // Tapping the selected one turns it off at the release and on again at the click.
    stage->pointerDown({10, 10});
    stage->pointerUp({10, 10});
    log.clear();
    buttons[0]->onClick = [&] { log.push_back("0 click"); };
    stage->pointerDown({10, 10});
    stage->pointerUp({10, 10});
    EXPECT_EQ(log, (Log{"0 off", "0 click", "0 on"}));
    EXPECT_TRUE(buttons[0]->toggleSelected());
    EXPECT_FALSE(buttons[1]->toggleSelected());

    stage->removeChild(buttons[1]);
    const auto& registry = RadioButton::registry();
    EXPECT_TRUE(std::none_of(registry.begin(), registry.end(),
                             [&](const auto& weak) { return weak.lock() == buttons[1]; }));
    stage->removeChild(buttons[0]);
    stage->removeChild(buttons[2]);
}

TEST(ButtonBar, SharesTheWidthAmongVisibleButtons) {
    ButtonBar bar;
    bar.setGrid(0, 0, 340, 50);
    for (int i = 0; i < 4; ++i)
        bar.createRadioButton();
    bar.update();
    std::vector<double> xs;
    for (const auto& button : bar.buttons()) {
        xs.push_back(button->x());
        EXPECT_EQ(button->interfaceWidth, 83u);
        EXPECT_EQ(button->interfaceHeight, 50u);
    }
    EXPECT_EQ(xs, (std::vector<double>{1, 86, 171, 256}));
    EXPECT_EQ(bar.numChildren(), 4);

    bar.buttons()[1]->setVisible(false);
    bar.setGrid(0, 0, 300, 50);
    bar.update();
    EXPECT_EQ(bar.buttons()[0]->x(), 1);
    EXPECT_EQ(bar.buttons()[2]->x(), 101);
    EXPECT_EQ(bar.buttons()[3]->x(), 201);
    EXPECT_EQ(bar.buttons()[3]->interfaceWidth, 98u);
    EXPECT_EQ(bar.buttons()[1]->x(), 86) << "a hidden button is left where it was";
}

TEST(CheckBox, EveryTapFlipsItAndEveryChangeIsReported) {
    auto stage = std::make_shared<Stage>(800, 500);
    auto box = std::make_shared<CheckBox>();
    box->setGrid(10, 10, 200, 24);
    box->label->setText("AGREE");
    box->update();
    stage->addChild(box);
    int changes = 0;
    box->onSelected = [&] { ++changes; };
    stage->pointerDown({150, 20});
    stage->pointerUp({150, 20});
    EXPECT_TRUE(box->selected());
    stage->pointerDown({20, 20});
    stage->pointerUp({20, 20});
    EXPECT_FALSE(box->selected());
    box->setSelected(false);
    EXPECT_EQ(changes, 2);
    box->setSelected(true);
    EXPECT_EQ(changes, 3);
}

TEST(BaseButton, FitsItsIconIntoASquareInTheMiddle) {
    SkinProbe<CrystalButton> button;
    auto icon = std::make_shared<vorel::platform::Shape>();
    icon->graphics().beginFill(0x3A7BD5);
    icon->graphics().drawRect(0, 0, 10, 20);
    icon->graphics().endFill();
    button.iconSprite->addChild(icon);
    button.setGrid(0, 0, 120, 40);
    button.update();
    EXPECT_DOUBLE_EQ(button.iconSprite->width(), 35);
    EXPECT_DOUBLE_EQ(button.iconSprite->height(), 35);
    EXPECT_DOUBLE_EQ(button.iconSprite->x(), 42.5);
    EXPECT_DOUBLE_EQ(button.iconSprite->y(), 2.5);
    EXPECT_EQ(button.label->interfaceWidth, 120u);
    EXPECT_EQ(button.label->interfaceHeight, 40u);
}

TEST(CheckBox, LaysOutBoxAndCaptionAndLightsUpUnderThePointer) {
    auto stage = std::make_shared<Stage>(300, 100);
    auto box = std::make_shared<CheckBox>();
    box->setGrid(10, 10, 200, 24);
    box->update();
    stage->addChild(box);
    const auto& parts = box->label->parent()->children();
    ASSERT_EQ(parts.size(), 2u);
    const auto button = std::dynamic_pointer_cast<vorel::CheckBoxButton>(parts[0]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(QRectF(button->x(), button->y(), button->interfaceWidth, button->interfaceHeight),
              QRectF(2, 2, 21, 21));
    EXPECT_EQ(
        QRectF(box->label->x(), box->label->y(), box->label->interfaceWidth, box->label->interfaceHeight),
        QRectF(24, 0, 176, 24));

    const QRgb before = vorel::test::pixelAt(vorel::test::renderToImage(*stage, 300, 100), 190, 20);
    stage->pointerMove({190, 20});
    const QRgb lit = vorel::test::pixelAt(vorel::test::renderToImage(*stage, 300, 100), 190, 20);
    stage->pointerMove({290, 90});
    const QRgb after = vorel::test::pixelAt(vorel::test::renderToImage(*stage, 300, 100), 190, 20);
    EXPECT_EQ(qAlpha(before), 0);
    EXPECT_TRUE(vorel::test::near(lit, qRgba(0xAA, 0xCC, 0xFF, 51), 3)) << std::hex << lit;
    EXPECT_EQ(after, before);
}

TEST(CheckBoxButton, ReleaseFlipsTheMarkUnlessDisabled) {
    ButtonOnStage<vorel::CheckBoxButton> fixture;
    Log log;
    fixture.button->onSelected = [&] { log.push_back("selected"); };
    fixture.button->onUnSelected = [&] { log.push_back("unselected"); };
    fixture.tap();
    fixture.tap();
    fixture.button->setSelected(true);
    EXPECT_EQ(log, (Log{"selected", "unselected"})) << "setting from code calls nothing";
    fixture.button->buttonEnable = false;
    fixture.tap();
    EXPECT_TRUE(fixture.button->selected());
}

TEST(ButtonSkins, StretchedSkinsKeepRoundCornersAndCrispOutlinesAtAnyDensity) {
    for (const double scale : {1.0, 2.0}) {
        for (const QSize size : {QSize(120, 40), QSize(400, 24)}) {
            SkinProbe<CrystalButton> button;
            button.setGrid(0, 0, size.width(), size.height());
            button.update();
            const QImage image = vorel::test::renderToImage(button, size.width(), size.height(), {}, scale);
            const int w = image.width();
            const int h = image.height();
            EXPECT_LT(qAlpha(vorel::test::pixelAt(image, 0, 0)), 40) << "rounded corner, scale " << scale;
            EXPECT_LT(qAlpha(vorel::test::pixelAt(image, w - 1, h - 1)), 40);
            // The outline is one displayed unit wide at the edge's middle, whatever the stretch.
            const int mid = w / 2;
            EXPECT_TRUE(vorel::test::near(vorel::test::pixelAt(image, mid, h - 1), 0xFFC8CED6, 12))
                << std::hex << vorel::test::pixelAt(image, mid, h - 1);
            const int inner = static_cast<int>(scale) + 1;
            EXPECT_TRUE(vorel::test::near(vorel::test::pixelAt(image, mid, h - 1 - inner), 0xFFEBEFF4, 12))
                << std::hex << vorel::test::pixelAt(image, mid, h - 1 - inner);
        }
    }
}

TEST(ButtonSkins, PressedAndSelectedLooksShowTheAccent) {
    ButtonOnStage fixture;
    const auto centre = [&] {
        return vorel::test::pixelAt(vorel::test::renderToImage(*fixture.stage, 800, 500), 160, 120);
    };
    const QRgb normal = centre();
    fixture.stage->pointerDown(INSIDE);
    const QRgb pressed = centre();
    EXPECT_GT(qBlue(pressed) - qRed(pressed), 25) << std::hex << pressed;
    EXPECT_LT(std::abs(qBlue(normal) - qRed(normal)), 20) << std::hex << normal;
}

TEST(ButtonSkins, RenderedPanelForPeople) {
    auto stage = std::make_shared<Stage>(420, 200);
    auto backdrop = std::make_shared<vorel::platform::Sprite>();
    backdrop->graphics().beginFill(0xEEF1F5);
    backdrop->graphics().drawRect(0, 0, 420, 200);
    backdrop->graphics().endFill();
    stage->addChild(backdrop);
    const auto place = [&](const std::shared_ptr<BaseButton>& button, double x, double y,
                           const char* caption) {
        button->setGrid(x, y, 120, 32);
        button->label->setText(QString::fromUtf8(caption));
        button->update();
        stage->addChild(button);
        return button;
    };
    place(std::make_shared<CrystalButton>(), 10, 10, "Normal");
    auto hovered = place(std::make_shared<CrystalButton>(), 145, 10, "Hover");
    auto pressed = place(std::make_shared<CrystalButton>(), 280, 10, "Pressed");
    pressed->setToggleSelected(true);
    place(std::make_shared<FlatButton>(), 10, 52, "Flat");
    auto flatHover = place(std::make_shared<FlatButton>(), 145, 52, "Flat, unused");
    auto flatSelected = place(std::make_shared<FlatButton>(), 280, 52, "確定");
    flatSelected->setToggleSelected(true);
    auto bar = std::make_shared<ButtonBar>();
    bar->setGrid(10, 96, 400, 36);
    const char* tools[] = {"Pen", "Brush", "Fill", "Eraser"};
    for (const char* tool : tools)
        bar->createRadioButton()->label->setText(tool);
    bar->update();
    stage->addChild(bar);
    bar->buttons()[1]->setToggleSelected(true);
    for (const bool selected : {true, false}) {
        auto box = std::make_shared<CheckBox>();
        box->setGrid(selected ? 10 : 215, 150, 195, 24);
        box->label->setText(selected ? "Agree (checked)" : "Agree");
        box->setSelected(selected);
        box->update();
        stage->addChild(box);
    }
    stage->pointerMove({200, 26});
    const QImage image = vorel::test::renderToImage(*stage, 420, 200, "buttons.png", 2);
    // The selected radio button of the bar is tinted, its neighbours are not.
    const QRgb selectedTool = vorel::test::pixelAt(image, 2 * 160, 2 * 100);
    const QRgb otherTool = vorel::test::pixelAt(image, 2 * 60, 2 * 100);
    EXPECT_GT(qBlue(selectedTool) - qRed(selectedTool), qBlue(otherTool) - qRed(otherTool) + 15);
    // The check mark shows only in the selected box.
    const auto accentPixels = [&](int left) {
        int count = 0;
        for (int y = 2 * 152; y < 2 * 174; ++y)
            for (int x = 2 * left; x < 2 * (left + 24); ++x)
                count += vorel::test::near(vorel::test::pixelAt(image, x, y), 0xFF3A7BD5, 20);
        return count;
    };
    EXPECT_GT(accentPixels(10), 40);
    EXPECT_EQ(accentPixels(215), 0);
}
