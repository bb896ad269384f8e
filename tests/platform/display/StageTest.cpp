// SPDX-License-Identifier: MIT
#include "platform/display/Stage.h"
#include "platform/display/ContextMenu.h"
#include "platform/display/ContextMenuEvent.h"
#include "platform/display/FocusEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Mouse.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextEvent.h"
#include "platform/display/TouchEvent.h"
#include "tests/platform/display/DisplayTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vorel::platform;

namespace {

using vorel::test::box;

// Records every pointer and touch event that reaches the stage, with its target.
struct InputLog {
    // Each entry is the event type, a colon and the target's name. Touch entries add "#" with the
    // point id, and "*" when the point is the primary one, as in "touchBegin:pad#7*".
    QStringList entries;
    // The subscriptions last only as long as these tokens. They are declared after the entries, so
    // they are destroyed first, and no handler can outlive the list it writes to.
    std::vector<Listener> listeners;

    // The handlers capture this, so a log has to stay where it was built; a copy would hold
    // handlers that write into the first one. Listening on the stage is enough to see events of
    // its descendants, because they bubble up to it.
    explicit InputLog(Stage& stage) {
        for (const auto& type :
             {PointerEvent::DOWN, PointerEvent::MOVE, PointerEvent::UP, PointerEvent::CLICK})
            listeners.push_back(
                stage.on(type, [this](PointerEvent& e) { entries << e.type() + ":" + e.target()->name(); }));
        for (const auto& type : {TouchEvent::BEGIN, TouchEvent::MOVE, TouchEvent::END, TouchEvent::TAP})
            listeners.push_back(stage.on(type, [this](TouchEvent& e) {
                entries << e.type() + ":" + e.target()->name() + "#" + QString::number(e.touchPointID) +
                               (e.isPrimaryTouchPoint ? "*" : "");
            }));
    }
};

// A focusable node that edits like a text field would: it keeps typed text unless the key or
// the text was consumed.
class Editor : public Sprite {
public:
    QString text;
    QString preedit;
    // Counts runs of the default key action, not key presses: a key that some handler consumed
    // leaves it unchanged.
    int keys = 0;
    void _keyDefault(KeyEvent&) override { ++keys; }
    // Appends only text that no TEXT_INPUT handler consumed, so the collected string shows which
    // input got through.
    void _textInputDefault(TextEvent& event) override { text += event.text; }
    void _preeditChanged(const QString& value, int) override { preedit = value; }
    bool _takesFocusOnPointerDown() const override { return true; }
    QString _autoCursor() const override { return Mouse::IBEAM; }
};

} // namespace

// Entries are compared in exact order, since the order in which touch and pointer events
// interleave is part of what is checked: the touch event comes first, then the pointer event
// derived from it.
TEST(Stage, PrimaryTouchPointAlsoDrivesThePointerOthersDoNot) {
    auto stage = std::make_shared<Stage>();
    stage->setName("stage");
    stage->addChild(box("pad", 0, 0, 100, 100));
    InputLog log(*stage);

    // Point 7 lands while no other point is down, which makes it primary, so it also produces
    // mouseDown. Point 8 joins while 7 is held and produces touch events only.
    stage->touchBegin(7, QPointF(10, 10));
    stage->touchBegin(8, QPointF(50, 50));
    stage->touchMove(8, QPointF(60, 60));
    // (200, 200) lies outside the 100 by 100 pad, so the target is now the stage itself, for the
    // touch and for the pointer move alike.
    stage->touchMove(7, QPointF(200, 200));
    // Point 8 began and ends on the pad, so it taps, although it moved from (50, 50) to (60, 60)
    // in between.
    stage->touchEnd(8, QPointF(60, 60));
    // Point 7 began on the pad but ends over the stage, so it gives touchEnd and mouseUp with
    // neither a tap nor a click.
    stage->touchEnd(7, QPointF(200, 200));
    EXPECT_EQ(log.entries,
              QStringList({"touchBegin:pad#7*", "mouseDown:pad", "touchBegin:pad#8", "touchMove:pad#8",
                           "touchMove:stage#7*", "mouseMove:stage", "touchEnd:pad#8", "touchTap:pad#8",
                           "touchEnd:stage#7*", "mouseUp:stage"}));

    // With every point lifted, the next touch is primary again, and a tap also clicks.
    log.entries.clear();
    stage->touchBegin(9, QPointF(20, 20));
    stage->touchEnd(9, QPointF(21, 21));
    EXPECT_EQ(log.entries, QStringList({"touchBegin:pad#9*", "mouseDown:pad", "touchEnd:pad#9*",
                                        "touchTap:pad#9*", "mouseUp:pad", "click:pad"}));

    // Points the stage never saw begin are ignored.
    log.entries.clear();
    stage->touchMove(42, QPointF(1, 1));
    stage->touchEnd(42, QPointF(1, 1));
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST(Stage, KeysGoToTheFocusBubbleToTheStageAndCanBeConsumed) {
    auto stage = std::make_shared<Stage>();
    auto editor = stage->addChild(std::make_shared<Editor>());
    QStringList log;
    // The handler reads the target's name when a key arrives, so the names may be set after it is
    // registered. Hearing keys whose target is the editor shows that they bubble.
    auto stageKeys = stage->on(KeyEvent::DOWN, [&](KeyEvent& e) {
        log << e.target()->name() + ":" + QString::number(e.keyCode);
        if (e.keyCode == KeyEvent::KEY_BACK)
            e.preventDefault();
    });
    editor->setName("editor");
    stage->setName("stage");

    // With nothing focused the stage itself is the target. The result of keyDown tells whether a
    // handler consumed the key, so it is false for this Enter, which is merely logged.
    EXPECT_FALSE(stage->keyDown(KeyEvent::KEY_ENTER, 13));
    EXPECT_TRUE(stage->keyDown(KeyEvent::KEY_BACK)) << "a handler consumed the Back key";
    stage->setFocus(editor);
    EXPECT_FALSE(stage->keyDown('A', 'a'));
    EXPECT_TRUE(stage->keyDown(KeyEvent::KEY_BACK));
    EXPECT_EQ(log, QStringList({"stage:13", "stage:16777313", "editor:65", "editor:16777313"}));
    // The editor was the target of two keys: 'A' ran the default action, and Back was consumed at
    // the stage, after bubbling but before the default would have run.
    EXPECT_EQ(editor->keys, 1) << "the default action runs only for keys nobody consumed";

    // The token must be kept in a variable; dropping it would end the subscription, and the "x"
    // below would be typed into the editor.
    auto filter = editor->on(TextEvent::TEXT_INPUT, [](TextEvent& e) {
        if (e.text == "x")
            e.preventDefault();
    });
    EXPECT_FALSE(stage->textInput("a"));
    EXPECT_TRUE(stage->textInput("x"));
    // Text still being composed goes to the preedit alone, so the committed text stays "a".
    stage->inputMethodPreedit("か", 1);
    EXPECT_EQ(editor->text, "a");
    EXPECT_EQ(editor->preedit, "か");
}

TEST(Stage, FocusMovesWithEventsAndIsLostWhenTheNodeLeaves) {
    auto stage = std::make_shared<Stage>();
    auto first = stage->addChild(std::make_shared<Editor>());
    auto holder = stage->addChild(std::make_shared<Sprite>());
    auto second = holder->addChild(std::make_shared<Editor>());
    first->setName("first");
    second->setName("second");
    QStringList log;
    // The part after "<" or ">" is the other node of the change: the one losing focus for an "in"
    // entry, the one gaining it for an "out" entry, and "-" when there is none.
    auto in = stage->on(FocusEvent::FOCUS_IN, [&](FocusEvent& e) {
        log << "in:" + e.target()->name() + "<" + (e.relatedObject ? e.relatedObject->name() : "-");
    });
    auto out = stage->on(FocusEvent::FOCUS_OUT, [&](FocusEvent& e) {
        log << "out:" + e.target()->name() + ">" + (e.relatedObject ? e.relatedObject->name() : "-");
    });

    // The node that leaves is told itself; the stage no longer sees its events.
    auto lost =
        second->on(FocusEvent::FOCUS_OUT, [&](FocusEvent& e) { log << "lost:" + e.target()->name(); });

    stage->setFocus(first);
    // Focusing the node that already has the focus adds no entries to the log.
    stage->setFocus(first);
    stage->setFocus(second);
    // The focused node is a child of the removed holder, so the stage has to give up its focus
    // when an ancestor leaves, not just when the node itself is removed.
    stage->removeChild(holder);
    EXPECT_EQ(stage->focus(), nullptr);
    EXPECT_EQ(log, QStringList({"in:first<-", "out:first>second", "in:second<first", "lost:second"}));

    // The node is still alive, held by this variable and by its parent, so it is refused for being
    // off the stage and not for being gone.
    stage->setFocus(second);
    EXPECT_EQ(stage->focus(), nullptr) << "a node off this stage cannot take its focus";
}

TEST(Stage, TabMovesTheFocusThroughTabEnabledNodesInTreeOrder) {
    auto stage = std::make_shared<Stage>();
    auto a = stage->addChild(std::make_shared<Editor>());
    auto group = stage->addChild(std::make_shared<Sprite>());
    auto b = group->addChild(std::make_shared<Editor>());
    auto skipped = group->addChild(std::make_shared<Editor>());
    auto c = stage->addChild(std::make_shared<Editor>());
    for (const auto& node : {a, b, skipped, c})
        node->setTabEnabled(true);
    // This node is tab enabled like the others and is passed over purely because it is invisible.
    skipped->setVisible(false);

    std::vector<std::shared_ptr<InteractiveObject>> visited;
    // With no focus yet, the first Tab picks the first node in the tree. The nested node b comes
    // before c, and the fourth Tab wraps from c back to a.
    for (int i = 0; i < 4; ++i) {
        stage->keyDown(KeyEvent::KEY_TAB);
        visited.push_back(stage->focus());
    }
    // Going backwards wraps as well: from a, Shift+Tab lands on c.
    stage->keyDown(KeyEvent::KEY_TAB, 0, Qt::ShiftModifier);
    visited.push_back(stage->focus());
    EXPECT_EQ(visited, (std::vector<std::shared_ptr<InteractiveObject>>{a, b, c, a, c}));

    // Moving the focus is the default action of Tab, so a handler on the focused node can hold on
    // to it.
    auto keep = c->on(KeyEvent::DOWN, [](KeyEvent& e) { e.preventDefault(); });
    stage->keyDown(KeyEvent::KEY_TAB);
    EXPECT_EQ(stage->focus(), c) << "a consumed Tab leaves the focus where it is";
}

TEST(Stage, PressOnAFocusableNodeFocusesItAndTheCursorFollowsThePointer) {
    auto stage = std::make_shared<Stage>();
    auto editor = std::make_shared<Editor>();
    // The drawn rectangle gives the editor an area for the pointer to hit; the points at (10, 10)
    // below fall inside it.
    editor->graphics().beginFill(0);
    editor->graphics().drawRect(0, 0, 50, 20);
    stage->addChild(editor);
    auto button = stage->addChild(box("button", 100, 0, 50, 20));
    button->setButtonMode(true);

    stage->pointerMove(QPointF(10, 10));
    EXPECT_EQ(stage->autoCursor(), Mouse::IBEAM);
    stage->pointerDown(QPointF(10, 10));
    stage->pointerUp(QPointF(10, 10));
    EXPECT_EQ(stage->focus(), editor);
    stage->pointerMove(QPointF(110, 10));
    EXPECT_EQ(stage->autoCursor(), Mouse::BUTTON);
    // The automatic cursor changes at once, with no pointer move in between, although the button
    // stays in button mode.
    button->setUseHandCursor(false);
    EXPECT_EQ(stage->autoCursor(), Mouse::ARROW);
}

TEST(Stage, FrameTicksReachEveryListenerOnlyWhileSomeoneListens) {
    vorel::test::VirtualTime time;
    // The number of timers before any listener exists is the baseline, so the check at the end
    // does not depend on what else keeps a timer running.
    const std::size_t idle = time->pendingTimers();
    auto onStage = std::make_shared<Stage>();
    auto offStage = std::make_shared<Sprite>();
    int ticksOn = 0, ticksOff = 0;
    {
        // Both tokens live only to the end of this block, which is what ends the subscriptions
        // before time moves on again.
        auto a = onStage->on(Event::ENTER_FRAME, [&] { ++ticksOn; });
        auto b = offStage->on(Event::ENTER_FRAME, [&] { ++ticksOff; });
        time->advanceFrames(60);
        EXPECT_EQ(ticksOn, 60);
        EXPECT_EQ(ticksOff, 60) << "nodes off stage get frames too";
    }
    time->advance(1000);
    EXPECT_EQ(ticksOn, 60) << "dropped tokens stop the ticks";
    EXPECT_EQ(time->pendingTimers(), idle);

    // A listener that removes itself on its first tick sees exactly one.
    int once = 0;
    // Declared before the subscription so that the handler can capture it by reference and drop it
    // from inside its own call. Three frames then pass, but only the first one counts.
    Listener self;
    self = offStage->on(Event::ENTER_FRAME, [&] {
        ++once;
        self.reset();
    });
    time->advanceFrames(3);
    EXPECT_EQ(once, 1);
}

TEST(Stage, InvalidatesOncePerCleanToDirtyChangeOnlyForNodesOnStage) {
    auto stage = std::make_shared<Stage>();
    int invalidations = 0;
    stage->onInvalidate = [&] { ++invalidations; };
    auto branch = std::make_shared<Sprite>();
    auto leaf = branch->addChild(std::make_shared<Shape>());
    leaf->setX(5);
    EXPECT_EQ(invalidations, 0) << "off stage";

    // Adding the branch makes the clean stage dirty and gives the single invalidation. The two
    // changes after it meet a stage that is already dirty, so they announce nothing until
    // takeDirty clears the flag.
    stage->addChild(branch);
    leaf->setX(6);
    leaf->graphics().lineTo(1, 1);
    EXPECT_EQ(invalidations, 1);
    EXPECT_TRUE(stage->takeDirty());
    EXPECT_FALSE(stage->takeDirty());

    // The order of the entries matters. "child order" inserts a shape at index 0, and "removal"
    // takes that same shape out again, so the leaf stays on stage for the later entries. From
    // "visibility" on the branch is hidden, and changes below it must still invalidate.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"alpha", [&] { leaf->setAlpha(0.5); }},
        {"visibility", [&] { branch->setVisible(false); }},
        {"graphics", [&] { leaf->graphics().drawCircle(0, 0, 3); }},
        {"child order", [&] { branch->addChildAt(std::make_shared<Shape>(), 0); }},
        {"removal", [&] { branch->removeChildAt(0); }},
        {"blend", [&] { leaf->setBlendMode(BlendMode::MULTIPLY); }},
        {"colour transform", [&] { leaf->setColorTransform(ColorTransform{0.5}); }},
        {"stage colour", [&] { stage->setColor(0x123456); }},
    };
    for (const auto& [what, change] : changes) {
        const int before = invalidations;
        change();
        EXPECT_EQ(invalidations, before + 1) << what;
        // Also clears the flag for the next entry; without this, the next change would find the
        // stage dirty and raise no invalidation.
        EXPECT_TRUE(stage->takeDirty()) << what;
    }

    const int before = invalidations;
    leaf->setAlpha(0.5);
    leaf->setX(6);
    EXPECT_EQ(invalidations, before) << "setting the current value changes nothing";
    EXPECT_FALSE(stage->isDirty());

    // A mask that lives outside the tree still repaints the node it masks.
    auto mask = std::make_shared<Shape>();
    leaf->setMask(mask);
    // Setting the mask dirtied the stage by itself, so the flag is cleared first; what is seen
    // below then comes from moving the mask alone.
    stage->takeDirty();
    mask->setX(3);
    EXPECT_TRUE(stage->isDirty());
}

TEST(Stage, RarelySetPropertiesReadBackAndTheirDefaultsChangeNothing) {
    auto stage = std::make_shared<Stage>();
    auto leaf = stage->addChild(std::make_shared<Shape>());
    // Adding the leaf left the stage dirty, and a dirty stage raises no further invalidations.
    // Without clearing it here, the count of zero below would prove nothing.
    stage->takeDirty();
    int invalidations = 0;
    stage->onInvalidate = [&] { ++invalidations; };

    leaf->setZ(0);
    leaf->setRotationX(0);
    leaf->setRotationY(0);
    leaf->setProjectionCenter(std::nullopt);
    leaf->setBlendMode(BlendMode::NORMAL);
    leaf->setColorTransform(ColorTransform{});
    leaf->setMask(nullptr);
    leaf->setFilters({});
    leaf->setName({});
    leaf->setContextMenu(nullptr);
    EXPECT_EQ(invalidations, 0);
    EXPECT_FALSE(stage->isDirty());
    EXPECT_FALSE(leaf->is3D());
    EXPECT_EQ(leaf->blendMode(), BlendMode::NORMAL);
    EXPECT_EQ(leaf->colorTransform(), ColorTransform{});
    EXPECT_TRUE(leaf->name().isEmpty());
    EXPECT_FALSE(leaf->mask());
    EXPECT_FALSE(leaf->isMask());
    EXPECT_TRUE(leaf->filters().empty());
    EXPECT_FALSE(leaf->contextMenu());

    // One rotation out of the plane is enough to make the node 3D, while the related properties
    // that were not set keep reading as their defaults.
    leaf->setRotationY(30);
    EXPECT_TRUE(leaf->is3D());
    EXPECT_EQ(leaf->rotationY(), 30);
    EXPECT_EQ(leaf->z(), 0);
    leaf->setBlendMode(BlendMode::MULTIPLY);
    leaf->setName("leaf");
    EXPECT_EQ(leaf->blendMode(), BlendMode::MULTIPLY);
    EXPECT_EQ(leaf->name(), "leaf");
    EXPECT_TRUE(stage->takeDirty());
    const int before = invalidations;
    leaf->setRotationY(30);
    leaf->setBlendMode(BlendMode::MULTIPLY);
    EXPECT_EQ(invalidations, before) << "setting the current value changes nothing";

    // A mask serves one node: taking it over releases it from the first, and the node's end
    // releases it altogether.
    auto mask = std::make_shared<Shape>();
    auto other = std::make_shared<Shape>();
    leaf->setMask(mask);
    EXPECT_TRUE(mask->isMask());
    other->setMask(mask);
    EXPECT_FALSE(leaf->mask());
    EXPECT_EQ(other->mask(), mask);
    // This was the last reference to the node, so it is destroyed here while the mask lives on and
    // must no longer count as being in use.
    other.reset();
    EXPECT_FALSE(mask->isMask());
}

TEST(Stage, ResizeActivateAndSoftKeyboardAreAnnounced) {
    auto stage = std::make_shared<Stage>();
    auto editor = stage->addChild(std::make_shared<Editor>());
    QStringList log;
    std::vector<Listener> listeners;
    for (const auto& type : {Event::RESIZE, Event::ACTIVATE, Event::DEACTIVATE, Event::SOFT_KEYBOARD_ACTIVATE,
                             Event::SOFT_KEYBOARD_DEACTIVATE})
        listeners.push_back(stage->on(type, [&](Event& e) { log << e.type(); }));
    stage->resize(1024, 600);
    // The same size again is no resize, so the log holds a single "resize".
    stage->resize(1024, 600);
    stage->deactivate();
    stage->activate();
    stage->setFocus(editor);
    // Going from no rectangle to a real one announces the keyboard, the change of its height from
    // 300 to 320 is silent, and the empty rectangle announces that it has gone.
    stage->setSoftKeyboardRect(QRectF(0, 300, 1024, 300));
    stage->setSoftKeyboardRect(QRectF(0, 280, 1024, 320));
    stage->setSoftKeyboardRect(QRectF());
    EXPECT_EQ(log, QStringList({"resize", "deactivate", "activate", "softKeyboardActivate",
                                "softKeyboardDeactivate"}));
    EXPECT_EQ(stage->stageWidth(), 1024);
    EXPECT_EQ(stage->stageHeight(), 600);
}

TEST(Stage, ContextMenuComesFromTheNearestOwnerWhichMayUpdateItFirst) {
    auto stage = std::make_shared<Stage>();
    auto panel = stage->addChild(box("panel", 0, 0, 200, 200));
    auto button = panel->addChild(box("button", 10, 10, 20, 20));
    auto menu = std::make_shared<ContextMenu>();
    menu->hideBuiltInItems();
    auto lock = menu->addItem("LOCK");
    panel->setContextMenu(menu);
    QString mouseTarget;
    // The event is sent while contextMenuAt looks up the menu, so a handler can adjust entries
    // before the caller gets the menu to show.
    auto opening = panel->on(ContextMenuEvent::MENU_SELECT, [&](ContextMenuEvent& e) {
        mouseTarget = e.mouseTarget->name();
        lock->enabled = false;
    });

    // The point is over the button, which has no menu, so the search goes up to the panel. The
    // event still names the button as the mouse target, which lets the owner tell what was
    // pressed.
    EXPECT_EQ(stage->contextMenuAt(QPointF(15, 15)), menu);
    EXPECT_EQ(mouseTarget, "button");
    EXPECT_FALSE(lock->enabled);
    EXPECT_EQ(stage->contextMenuAt(QPointF(500, 500)), nullptr);

    int chosen = 0;
    lock->onSelect = [&] { ++chosen; };
    // The entry was disabled by the menu handler above, so this call is ignored; only the one
    // after enabling it again counts.
    lock->select();
    lock->enabled = true;
    lock->select();
    EXPECT_EQ(chosen, 1) << "a disabled entry does nothing";

    auto copy = menu->clone();
    copy->customItems.front()->caption = "UNLOCK";
    EXPECT_EQ(lock->caption, "LOCK") << "a clone has entries of its own";
    EXPECT_EQ(copy->builtInItems, menu->builtInItems);
}

TEST(Mouse, CursorChangesAndRegistrationsAreAnnounced) {
    int changes = 0;
    // The hook is static and captures a local counter by reference, so it has to be cleared before
    // the test returns, or a later cursor change would write to a dead variable.
    Mouse::onChange = [&] { ++changes; };
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    Mouse::registerCursor("0", {picture}, QPoint(1, 15));
    Mouse::setCursor("0");
    Mouse::setCursor("0");
    Mouse::hide();
    Mouse::show();
    Mouse::setCursor(Mouse::AUTO);
    // Six calls give five announcements: registering, choosing the cursor, hiding, showing and
    // going back to automatic. Choosing "0" a second time changes nothing.
    EXPECT_EQ(changes, 5);
    // Asserts instead of expecting, because the next line dereferences the pointer.
    ASSERT_NE(Mouse::customCursor("0"), nullptr);
    EXPECT_EQ(Mouse::customCursor("0")->hotSpot, QPoint(1, 15));
    EXPECT_EQ(Mouse::customCursor("1"), nullptr);
    Mouse::unregisterCursor("0");
    Mouse::onChange = nullptr;
}

TEST(BlendMode, NamesRoundTripInTheirFixedOrder) {
    const QStringList names = {"normal", "layer",      "multiply", "screen",    "lighten",
                               "darken", "difference", "add",      "subtract",  "invert",
                               "alpha",  "erase",      "overlay",  "hardlight", "shader"};
    // The position in the list has to equal the enumerator's value, from 0 for "normal" to 14 for
    // "shader", so reordering the enumeration or inserting into it breaks this test.
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(blendModeName(static_cast<BlendMode>(i)), names[i]);
        EXPECT_EQ(blendModeFromName(names[i]), static_cast<BlendMode>(i));
    }
    // Names match by exact case, and an unknown name gives an empty optional, not a default mode.
    EXPECT_FALSE(blendModeFromName("Normal").has_value());
}

TEST(ColorTransform, AppliesMultipliersAndOffsetsWithClamping) {
    // The first four values multiply red, green, blue and alpha, and the last four are added to
    // them in the same order.
    ColorTransform tint{0.5, 1, 0, 1, 10, 0, 300, -50};
    EXPECT_FALSE(tint.isIdentity());
    EXPECT_TRUE(ColorTransform().isIdentity());
    // Red is 200 * 0.5 + 10 = 110 and green stays 100. Blue is 50 * 0 + 300, clamped to 255, and
    // alpha is 255 - 50 = 205.
    EXPECT_EQ(tint.applyToRgba(qRgba(200, 100, 50, 255)), qRgba(110, 100, 255, 205));
    // Without clamping on the way, one concatenated pass equals both passes.
    const ColorTransform outer{0.5, 1, 1, 1, 10, 0, 0, 0};
    const ColorTransform inner{1, 2, 1, 0.5, 0, 5, -20, 0};
    const unsigned int colour = qRgba(100, 60, 50, 200);
    // The inner transform gives (100, 125, 30, 100) and the outer one then turns red into 60. No
    // step leaves 0 to 255 or needs rounding, so both ways end at (60, 125, 30, 100).
    EXPECT_EQ(outer.concat(inner).applyToRgba(colour), outer.applyToRgba(inner.applyToRgba(colour)));
}
