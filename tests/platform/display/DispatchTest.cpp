// SPDX-License-Identifier: MIT
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "tests/platform/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vorel::platform;

namespace {

using vorel::test::box;

// No default case, so that a compiler can warn when a phase is added but not named here. NONE
// leaves the switch and gets the text at the end.
QString phaseName(Event::Phase phase) {
    switch (phase) {
    case Event::Phase::CAPTURING:
        return "capture";
    case Event::Phase::AT_TARGET:
        return "target";
    case Event::Phase::BUBBLING:
        return "bubble";
    case Event::Phase::NONE:
        break;
    }
    return "none";
}

// A stage with  stage > outer > inner  where inner covers (10, 10)-(50, 50) inside outer's
// (0, 0)-(100, 100).
struct Tree {
    // Members are initialised in the order of their declaration: outer is added to stage and inner
    // to outer, so these three lines must not be reordered.
    std::shared_ptr<Stage> stage = std::make_shared<Stage>();
    std::shared_ptr<Sprite> outer = stage->addChild(box("outer", 0, 0, 100, 100));
    std::shared_ptr<Sprite> inner = outer->addChild(box("inner", 10, 10, 40, 40));
    QStringList log;
    // Holds the tokens that on() returns, since a listener is active only as long as its token is.
    std::vector<Listener> listeners;

    Tree() { stage->setName("stage"); }

    // The handler captures this, so a Tree must stay where it was built: a copy or a moved one
    // would still write to the log of the first.
    void record(const std::shared_ptr<DisplayObject>& node, const QString& type, bool capture = false) {
        listeners.push_back(node->on(
            type, [this](Event& e) { log << e.currentTarget()->name() + ":" + phaseName(e.eventPhase()); },
            capture));
    }
};

} // namespace

// Each node listens in both ways, yet inner logs a single entry. At the target only the ordinary
// listener is called, and the capturing one is not.
TEST(Dispatch, CapturesDownToTheTargetAndBubblesBackToTheStage) {
    Tree tree;
    for (const auto& node : {std::static_pointer_cast<DisplayObject>(tree.stage),
                             std::static_pointer_cast<DisplayObject>(tree.outer),
                             std::static_pointer_cast<DisplayObject>(tree.inner)}) {
        tree.record(node, PointerEvent::DOWN, true);
        tree.record(node, PointerEvent::DOWN, false);
    }
    tree.stage->pointerDown(QPointF(20, 20));
    EXPECT_EQ(tree.log, QStringList({"stage:capture", "outer:capture", "inner:target", "outer:bubble",
                                     "stage:bubble"}));
}

// The pointer is over inner, so outer is reached while bubbling. stopPropagation lets outer's
// second listener run but keeps the event from the stage. stopImmediatePropagation, tried
// afterwards on inner, also skips the remaining listeners of the same node.
TEST(Dispatch, StopPropagationFinishesTheCurrentNodeButStopsThere) {
    Tree tree;
    auto stopper = tree.outer->on(PointerEvent::MOVE, [&](Event& e) {
        tree.log << "outer:first";
        e.stopPropagation();
    });
    tree.record(tree.outer, PointerEvent::MOVE);
    tree.record(tree.stage, PointerEvent::MOVE);
    tree.stage->pointerMove(QPointF(20, 20));
    EXPECT_EQ(tree.log, QStringList({"outer:first", "outer:bubble"}));

    tree.log.clear();
    auto immediate = tree.inner->on(PointerEvent::MOVE, [&](Event& e) {
        tree.log << "inner:first";
        e.stopImmediatePropagation();
    });
    tree.record(tree.inner, PointerEvent::MOVE);
    tree.stage->pointerMove(QPointF(21, 20));
    EXPECT_EQ(tree.log, QStringList({"inner:first"}));
}

TEST(Dispatch, TargetsRespectVisibilityMouseEnabledAndMouseChildren) {
    struct Case {
        const char* setup;
        std::function<void(Tree&)> change;
        QPointF point;
        QString target;
    };
    // The boxes are drawn at their coordinates and not moved there, so the points can be read as
    // stage coordinates: (20, 20) lies in both boxes, (80, 80) in outer only and (300, 300) in
    // neither, where the stage itself is the target. A mask that is in the tree lies above inner
    // at (20, 20) but is not a target itself.
    const std::vector<Case> cases = {
        {"inner under the point", [](Tree&) {}, {20, 20}, "inner"},
        {"outside inner", [](Tree&) {}, {80, 80}, "outer"},
        {"outside everything", [](Tree&) {}, {300, 300}, "stage"},
        {"inner hidden", [](Tree& t) { t.inner->setVisible(false); }, {20, 20}, "outer"},
        {"inner not mouse-enabled", [](Tree& t) { t.inner->setMouseEnabled(false); }, {20, 20}, "outer"},
        {"outer not mouse-enabled, inner still",
         [](Tree& t) { t.outer->setMouseEnabled(false); },
         {20, 20},
         "inner"},
        {"outer not mouse-enabled, its own drawing passes the pointer",
         [](Tree& t) { t.outer->setMouseEnabled(false); },
         {80, 80},
         "stage"},
        {"outer takes its children's place",
         [](Tree& t) { t.outer->setMouseChildren(false); },
         {20, 20},
         "outer"},
        {"hidden outer hides inner", [](Tree& t) { t.outer->setVisible(false); }, {20, 20}, "stage"},
        {"a plain shape stands for its container",
         [](Tree& t) {
             // The shape covers (200, 200)-(210, 210), away from both boxes, so only the shape can
             // be hit at (205, 205). The result is inner, the container that holds it.
             auto shape = t.inner->addChild(std::make_shared<Shape>());
             shape->graphics().beginFill(0);
             shape->graphics().drawRect(200, 200, 10, 10);
         },
         {205, 205},
         "inner"},
        {"a mask limits the hit area",
         [](Tree& t) {
             // The mask ends at (15, 15). The point (20, 20) is inside inner's own drawing but
             // outside the mask, so the hit falls through to outer.
             auto mask = std::make_shared<Shape>();
             mask->graphics().beginFill(0);
             mask->graphics().drawRect(0, 0, 15, 15);
             t.inner->setMask(mask);
         },
         {20, 20},
         "outer"},
        {"a mask in the tree shows through to what it masks",
         [](Tree& t) { t.inner->setMask(t.outer->addChild(box("mask", 0, 0, 30, 30))); },
         {20, 20},
         "inner"},
        {"the top sibling wins",
         [](Tree& t) { auto top = t.outer->addChild(box("top", 0, 0, 30, 30)); },
         {20, 20},
         "top"},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, because the changes are not undone.
        Tree tree;
        c.change(tree);
        EXPECT_EQ(tree.stage->targetAt(c.point)->name(), c.target) << c.setup;
    }
}

TEST(Dispatch, HandlerRemovedDuringDispatchIsNotCalledAndOneAddedWaitsForTheNext) {
    auto stage = std::make_shared<Stage>();
    int first = 0, second = 0, added = 0;
    // Both tokens are declared ahead of the first handler, which captures them by reference and
    // changes them while the event is being dispatched.
    Listener secondListener;
    Listener addedListener;
    auto firstListener = stage->on(PointerEvent::MOVE, [&] {
        ++first;
        // The second listener was registered when the dispatch began, but dropping its token is
        // enough to keep it from being called later in the same dispatch.
        secondListener.reset();
        // The handler runs again on the second move. The check stops it from replacing the
        // listener it added the first time.
        if (!addedListener.active())
            addedListener = stage->on(PointerEvent::MOVE, [&] { ++added; });
    });
    secondListener = stage->on(PointerEvent::MOVE, [&] { ++second; });
    stage->pointerMove(QPointF(1, 1));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(added, 0);
    stage->pointerMove(QPointF(2, 2));
    EXPECT_EQ(added, 1);
}

TEST(Dispatch, HandlerMayDropItsOwnTokenAndTokensOutliveTheirNode) {
    auto stage = std::make_shared<Stage>();
    int calls = 0;
    Listener self;
    // The token is assigned in a separate step because the handler refers to it. Resetting it
    // inside the handler drops the listener while its own code is still running, which the
    // dispatch has to survive.
    self = stage->on(PointerEvent::MOVE, [&] {
        ++calls;
        self.reset();
    });
    stage->pointerMove(QPointF(1, 1));
    stage->pointerMove(QPointF(2, 2));
    EXPECT_EQ(calls, 1);

    Listener orphaned;
    {
        // This is the only owner of the node, so the node is destroyed at the end of the block
        // while its token lives on.
        auto node = std::make_shared<Sprite>();
        orphaned = node->on(Event::CHANGE, [] {});
    }
    EXPECT_FALSE(orphaned.active());
    orphaned.reset(); // the node is gone: nothing to do, nothing to crash
}

TEST(Dispatch, HandlerMayRemoveItsTargetFromTheTree) {
    Tree tree;
    // A weak pointer, because a strong one captured by the handler would keep the node alive and
    // the last check could not hold.
    std::weak_ptr<Sprite> watched = tree.inner;
    auto remover =
        tree.inner->on(PointerEvent::DOWN, [&tree, watched] { tree.outer->removeChild(watched.lock()); });
    tree.record(tree.outer, PointerEvent::DOWN);
    // Leaves the parent as the node's owner, so that removing it in the handler takes away the
    // last reference outside the dispatch itself.
    tree.inner.reset();
    tree.stage->pointerDown(QPointF(20, 20));
    EXPECT_EQ(tree.log, QStringList({"outer:bubble"})) << "the path is fixed when the dispatch starts";
    // The dispatch must not hold on to the node once it has finished.
    EXPECT_TRUE(watched.expired());
}

TEST(Dispatch, HandlersReceiveTheirEventClassAndNoOther) {
    auto stage = std::make_shared<Stage>();
    QPointF seen;
    auto typed = stage->on(PointerEvent::DOWN, [&](PointerEvent& e) { seen = e.stagePoint(); });
    // Carries the type name of a pointer event but is a plain Event. The handler asks for a
    // PointerEvent and must be skipped, since calling it would mean a false cast.
    Event impostor(PointerEvent::DOWN, true);
    stage->dispatchEvent(impostor);
    EXPECT_EQ(seen, QPointF());
    stage->pointerDown(QPointF(3, 4));
    EXPECT_EQ(seen, QPointF(3, 4));
}

TEST(Dispatch, OverOutAndClickFollowThePointer) {
    Tree tree;
    // The stage listens in the capture phase and so sees the events on their way down to the nodes
    // below it.
    for (const auto& type :
         {PointerEvent::OVER, PointerEvent::OUT, PointerEvent::CLICK, PointerEvent::ROLL_OUT})
        tree.listeners.push_back(tree.stage->on(
            type, [&](PointerEvent& e) { tree.log << e.type() + ":" + e.target()->name(); }, true));

    // Going from outer to inner gives mouseOut but no rollOut for outer, since inner is inside it.
    // The third move stays within inner and gives nothing.
    tree.stage->pointerMove(QPointF(80, 80));
    tree.stage->pointerMove(QPointF(20, 20));
    tree.stage->pointerMove(QPointF(21, 21));
    EXPECT_EQ(tree.log, QStringList({"mouseOver:outer", "mouseOut:outer", "mouseOver:inner"}));
    tree.log.clear();

    tree.stage->pointerDown(QPointF(20, 20));
    // Press and release may be at different points: both are over inner, which is what makes it a
    // click.
    tree.stage->pointerUp(QPointF(22, 22));
    EXPECT_EQ(tree.log, QStringList({"click:inner"}));
    tree.log.clear();

    tree.stage->pointerDown(QPointF(20, 20));
    // The release is over outer, so the pointer's change of target is reported, and rollOut
    // appears because the pointer has left inner altogether.
    tree.stage->pointerUp(QPointF(80, 80));
    EXPECT_EQ(tree.log, QStringList({"mouseOut:inner", "rollOut:inner", "mouseOver:outer"}))
        << "released elsewhere: no click";
}

TEST(Dispatch, LocalCoordinatesAreTheTargets) {
    Tree tree;
    tree.outer->setPosition(100, 100);
    tree.outer->setScaleX(2);
    PointerEvent seen(PointerEvent::DOWN);
    // The event is copied so that its fields can be checked after the dispatch.
    auto listener = tree.stage->on(PointerEvent::DOWN, [&](PointerEvent& e) { seen = e; });
    // Undoing outer's position and scale gives x = (160 - 100) / 2 = 30 and y = 130 - 100 = 30.
    // Inner has no offset of its own, so these are its coordinates too, and the point lies within
    // its box.
    tree.stage->pointerDown(QPointF(160, 130), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(seen.target(), tree.inner);
    EXPECT_DOUBLE_EQ(seen.localX, 30);
    EXPECT_DOUBLE_EQ(seen.localY, 30);
    EXPECT_TRUE(seen.buttonDown);
    EXPECT_TRUE(seen.shiftKey);
    EXPECT_FALSE(seen.ctrlKey);
}
