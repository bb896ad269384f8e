// SPDX-License-Identifier: MIT
#include "platform/host/StageWidget.h"
#include "platform/display/ContextMenu.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "platform/display/TextEvent.h"
#include "platform/display/TouchEvent.h"
#include "platform/text/TextField.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorel::platform;
using vorel::test::waitUntil;

namespace {

// A shown window over a fresh stage, with a journal of what reached the stage.
struct Window {
    // Must stay declared before widget, whose initialiser uses it: members are initialised in
    // order of declaration.
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(320, 240);
    StageWidget widget{stage};
    QStringList journal;
    // Holds what on() returned for as long as the window lives. Being declared after journal, it
    // is destroyed before it.
    std::vector<Listener> listeners;

    Window() {
        widget.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and so
        // does not compile in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    void record(const QString& type) {
        // One handler serves all types: it starts with the event's type and appends the data of
        // each event class that matches, giving entries such as "mouseDown 10,20" or "touchBegin
        // #3 10,10". An event that matches no class leaves just its type.
        listeners.push_back(stage->on(type, [this](Event& event) {
            QString entry = event.type();
            if (auto* pointer = dynamic_cast<PointerEvent*>(&event))
                entry += QStringLiteral(" %1,%2").arg(pointer->stageX).arg(pointer->stageY);
            if (auto* touch = dynamic_cast<TouchEvent*>(&event))
                entry += QStringLiteral(" #%1 %2,%3")
                             .arg(touch->touchPointID)
                             .arg(touch->stageX)
                             .arg(touch->stageY);
            if (auto* key = dynamic_cast<KeyEvent*>(&event))
                entry += QStringLiteral(" %1").arg(key->keyCode);
            if (auto* text = dynamic_cast<TextEvent*>(&event))
                entry += QLatin1Char(' ') + text->text;
            journal.append(entry);
        }));
    }
    // Empties the journal while returning it, so the next check sees just what came after this
    // one.
    QStringList take() { return std::exchange(journal, {}); }
};

// Delivers the event straight to the widget and returns once it is handled, so callers can check
// the result without waiting. The position is in widget coordinates. The set of held buttons
// contains the button on a press and is empty on a release, as Qt reports it.
void sendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(StageWidget, MouseButtonsReachTheStageAsPointerEvents) {
    Window w;
    for (const QString& type : {PointerEvent::DOWN, PointerEvent::UP, PointerEvent::CLICK,
                                PointerEvent::MIDDLE_DOWN, PointerEvent::MIDDLE_UP})
        w.record(type);
    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::LeftButton, {10, 20});
    sendMouse(w.widget, QEvent::MouseButtonRelease, Qt::LeftButton, {10, 20});
    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::MiddleButton, {30, 40});
    // Released one pixel away from the press, so the up event has to carry its own position.
    sendMouse(w.widget, QEvent::MouseButtonRelease, Qt::MiddleButton, {31, 41});
    // The click follows the left button's release; the middle pair gives no click even though that
    // type is recorded too.
    EXPECT_EQ(w.take(), (QStringList{"mouseDown 10,20", "mouseUp 10,20", "click 10,20",
                                     "middleMouseDown 30,40", "middleMouseUp 31,41"}));
}

TEST(StageWidget, RightButtonOpensTheContextMenuOfWhatIsUnderThePointer) {
    Window w;
    auto node = std::make_shared<Sprite>();
    node->graphics().beginFill(0x00FF00);
    node->graphics().drawRect(0, 0, 100, 100);
    node->graphics().endFill();
    auto menu = std::make_shared<ContextMenu>();
    int chosen = 0;
    menu->addItem(QStringLiteral("Zoom in"), false, true, true, [&] { ++chosen; });
    // The last flag is false here and true above, which keeps this item out of the menu altogether
    // instead of showing it disabled.
    menu->addItem(QStringLiteral("Hidden"), false, true, false);
    node->setContextMenu(menu);
    w.stage->addChild(node);

    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::RightButton, {50, 50});
    QMenu* shown = nullptr;
    // The menu is polled for, as it need not exist when the press returns; the condition also
    // stores it in shown.
    ASSERT_TRUE(waitUntil([&] { return (shown = w.widget.findChild<QMenu*>()) != nullptr; }, 2000));
    ASSERT_EQ(shown->actions().size(), 1);
    EXPECT_EQ(shown->actions()[0]->text(), QStringLiteral("Zoom in"));
    shown->actions()[0]->trigger();
    EXPECT_EQ(chosen, 1);
    shown->close();

    // Nothing with a menu under the pointer: no menu at all.
    const auto before = w.widget.findChildren<QMenu*>().size();
    // Inside the 320 by 240 stage but outside the 100 by 100 square, so no node with a menu is
    // hit.
    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::RightButton, {200, 200});
    QApplication::processEvents();
    // Compared with the earlier count, not with zero, since the closed menu may still be a child
    // of the widget or may be deleted in the meantime.
    EXPECT_LE(w.widget.findChildren<QMenu*>().size(), before);
}

TEST(StageWidget, TouchPointsKeepTheirIds) {
    Window w;
    for (const QString& type : {TouchEvent::BEGIN, TouchEvent::MOVE, TouchEvent::END})
        w.record(type);
    QPointingDevice* device = QTest::createTouchDevice();
    // Each statement is one touch event: the temporary sequence sends its points when it is
    // destroyed at the end of the statement. Points that are still down are listed as stationary
    // and leave no entry, so four events make five entries, two of them from the last one.
    QTest::touchEvent(&w.widget, device).press(3, {10, 10});
    QTest::touchEvent(&w.widget, device).stationary(3).press(5, {100, 50});
    QTest::touchEvent(&w.widget, device).move(3, {12, 14}).stationary(5);
    QTest::touchEvent(&w.widget, device).release(3, {12, 14}).release(5, {100, 50});
    EXPECT_EQ(w.take(), (QStringList{"touchBegin #3 10,10", "touchBegin #5 100,50", "touchMove #3 12,14",
                                     "touchEnd #3 12,14", "touchEnd #5 100,50"}));
}

TEST(StageWidget, AltLeftAndTheBackButtonAreTheConsumableBackKeyButEscapeIsNot) {
    Window w;
    w.record(KeyEvent::DOWN);
    w.record(TextEvent::TEXT_INPUT);
    bool consume = false;
    // Stands for an application that handles the back key itself when consume is set;
    // preventDefault() is what marks the key as consumed.
    Listener consumer = w.stage->on(KeyEvent::DOWN, [&](Event& event) {
        if (consume)
            event.preventDefault();
    });
    int leaves = 0;
    w.widget.onBackNotConsumed = [&] { ++leaves; };
    const QString back = QStringLiteral("keyDown %1").arg(KeyEvent::KEY_BACK);

    // Escape reaches the stage as an ordinary key, and even unconsumed it doesn't call
    // onBackNotConsumed.
    QTest::keyClick(&w.widget, Qt::Key_Escape);
    EXPECT_EQ(leaves, 0);
    EXPECT_EQ(w.take(), QStringList{QStringLiteral("keyDown %1").arg(KeyEvent::KEY_ESCAPE)});
    QTest::keyClick(&w.widget, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(leaves, 1);
    w.take();
    QTest::keyClick(&w.widget, Qt::Key_Back);
    EXPECT_EQ(leaves, 2);
    // Drops the entries so far, so the comparison further down starts with the consumed keys.
    w.take();
    // The count restarts at 1: the two consumed presses must leave it there, and the unconsumed
    // one after them raises it to 2.
    leaves = 1;
    consume = true;
    QTest::keyClick(&w.widget, Qt::Key_Left, Qt::AltModifier);
    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::BackButton, {5, 5});
    EXPECT_EQ(leaves, 1);
    consume = false;
    sendMouse(w.widget, QEvent::MouseButtonPress, Qt::BackButton, {5, 5});
    EXPECT_EQ(leaves, 2);
    const QString alt = QStringLiteral("keyDown %1").arg(KeyEvent::KEY_ALT);
    // QTest presses the modifier as a key of its own, hence the Alt entry first. The three back
    // entries are the consumed Alt+Left, the consumed mouse button and the unconsumed one:
    // consuming the key doesn't hide it from other listeners.
    EXPECT_EQ(w.take(), (QStringList{alt, back, back, back}));

    // Ordinary keys: the key, then the text it types.
    QTest::keyClick(&w.widget, Qt::Key_A);
    EXPECT_EQ(w.take(), (QStringList{"keyDown 65", "textInput a"}));
}

TEST(StageWidget, InputMethodTextGoesToTheFocusedField) {
    Window w;
    auto field = std::make_shared<TextField>();
    field->setType(TextFieldType::INPUT);
    field->setNeedsSoftKeyboard(true);
    w.stage->addChild(field);
    w.stage->setFocus(field);
    // The widget's answer follows the stage's focus: enabled while this input field has it,
    // disabled again once the focus is cleared below.
    EXPECT_TRUE(w.widget.inputMethodQuery(Qt::ImEnabled).toBool());

    // Preedit text is still being composed, so the field must stay empty until a commit string
    // arrives.
    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QApplication::sendEvent(&w.widget, &preedit);
    EXPECT_EQ(field->text(), QString());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("漢"));
    QApplication::sendEvent(&w.widget, &commit);
    EXPECT_EQ(field->text(), QStringLiteral("漢"));

    w.stage->setFocus(nullptr);
    EXPECT_FALSE(w.widget.inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(StageWidget, RepaintsOnlyAfterTheTreeChanged) {
    Window w;
    ASSERT_TRUE(waitUntil([&] { return w.widget.paintCount() > 0; }, 2000));
    // A condition that is never true makes this a plain wait in which the first repaints can
    // settle.
    waitUntil([] { return false; }, 200);
    // The baseline is whatever count was reached by now, because the number of first paints is not
    // fixed.
    const int idle = w.widget.paintCount();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(w.widget.paintCount(), idle);

    auto square = std::make_shared<Shape>();
    square->graphics().beginFill(0xFF0000);
    square->graphics().drawRect(0, 0, 50, 50);
    square->graphics().endFill();
    w.stage->addChild(square);
    ASSERT_TRUE(waitUntil([&] { return w.widget.paintCount() > idle; }, 2000));
    const QImage picture = w.widget.grab().toImage();
    // This pixel lies inside the 50 by 50 square; the next one lies outside and shows the white
    // background.
    EXPECT_EQ(picture.pixel(25, 25), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(100, 100), qRgb(255, 255, 255));
}

TEST(StageWidget, WindowSizeAndFocusLossReachTheStage) {
    Window w;
    w.record(Event::RESIZE);
    w.record(Event::DEACTIVATE);
    w.widget.resize(640, 400);
    QApplication::processEvents();
    EXPECT_EQ(w.stage->stageWidth(), 640);
    EXPECT_EQ(w.stage->stageHeight(), 400);
    w.widget.setFocus();
    // Focus events are sent by hand, so the outcome doesn't depend on the platform really
    // activating the window. Gaining focus adds no entry for the recorded types; losing it to
    // another window gives "deactivate".
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(&w.widget, &in);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&w.widget, &out);
    EXPECT_EQ(w.take(), (QStringList{"resize", "deactivate"}));
}
