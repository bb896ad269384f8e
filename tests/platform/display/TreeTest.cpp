// SPDX-License-Identifier: MIT
#include "platform/display/DisplayError.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vorel::platform;

namespace {
// Exercises the display tree by adding, moving, reindexing and removing children, then reading the
// result back through parent(), child indices or the list of names in child order. Ownership is
// probed with a weak_ptr, so the test's own variables don't keep the child alive. The later tests
// attach listeners that log in which order added and stage events arrive, and the last one changes
// the tree from inside such a listener.
std::shared_ptr<Shape> named(const QString& name) {
    auto shape = std::make_shared<Shape>();
    shape->setName(name);
    return shape;
}

QStringList namesOf(const Container& container) {
    QStringList names;
    for (const auto& child : container.children())
        names << child->name();
    return names;
}
} // namespace

TEST(Container, OwnsChildrenAndClearsTheirParentOnRemoval) {
    auto box = std::make_shared<Sprite>();
    std::weak_ptr<Shape> watched;
    {
        auto shape = box->addChild(std::make_shared<Shape>());
        // Just the weak reference leaves this block, so from here on the container holds the sole
        // strong one.
        watched = shape;
        EXPECT_EQ(shape->parent(), box);
    }
    ASSERT_FALSE(watched.expired()) << "the container keeps its child alive";
    auto removed = box->removeChild(watched.lock());
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(box->numChildren(), 0);
    EXPECT_EQ(box->removeChild(removed), nullptr) << "not a child any more";
    // With the container's reference gone, this was the last strong one, so dropping it must
    // destroy the shape.
    removed.reset();
    EXPECT_TRUE(watched.expired());

    // A child outliving its container has no dangling parent.
    auto orphan = std::make_shared<Shape>();
    {
        auto temporary = std::make_shared<Sprite>();
        temporary->addChild(orphan);
    }
    EXPECT_EQ(orphan->parent(), nullptr);
}

TEST(Container, AddingElsewhereMovesTheChildAndReAddingBringsItToTheTop) {
    auto first = std::make_shared<Sprite>();
    auto second = std::make_shared<Sprite>();
    auto a = first->addChild(named("a"));
    first->addChild(named("b"));
    first->addChild(named("c"));

    // Adding to the same parent moves the child instead of listing it twice: a,b,c becomes b,c,a.
    first->addChild(a);
    EXPECT_EQ(namesOf(*first), QStringList({"b", "c", "a"}));

    second->addChild(a);
    EXPECT_EQ(a->parent(), second);
    EXPECT_EQ(namesOf(*first), QStringList({"b", "c"}));
    EXPECT_EQ(first->getChildIndex(*a), -1);
    EXPECT_EQ(second->getChildIndex(*a), 0);
}

TEST(Container, IndexOperationsKeepOrderAndIndicesConsistent) {
    auto box = std::make_shared<Sprite>();
    for (const char* name : {"a", "b", "c", "d", "e"})
        box->addChild(named(name));
    box->addChildAt(named("x"), 2);
    EXPECT_EQ(namesOf(*box), QStringList({"a", "b", "x", "c", "d", "e"}));

    // The index is the position after the move: a,b,x,c,d,e becomes b,x,c,d,e,a, and e moved to 0
    // then gives e,b,x,c,d,a.
    box->setChildIndex(box->getChildByName("a"), 5);
    box->setChildIndex(box->getChildByName("e"), 0);
    EXPECT_EQ(namesOf(*box), QStringList({"e", "b", "x", "c", "d", "a"}));
    box->removeChildAt(1);
    // Both bounds are inclusive: with b gone the list is e,x,c,d,a, and 2 to 3 takes out c and d.
    box->removeChildren(2, 3);
    EXPECT_EQ(namesOf(*box), QStringList({"e", "x", "a"}));
    for (int i = 0; i < box->numChildren(); ++i)
        EXPECT_EQ(box->getChildIndex(*box->getChildAt(i)), i);

    box->removeChildren();
    EXPECT_EQ(box->numChildren(), 0);
    box->removeChildren(); // an empty container has nothing to remove, and that is no error
}

TEST(Container, GetChildByNameFindsTheFirstOfThatName) {
    auto box = std::make_shared<Sprite>();
    auto first = box->addChild(named("12"));
    box->addChild(named("12"));
    EXPECT_EQ(box->getChildByName("12"), first);
    EXPECT_EQ(box->getChildByName("13"), nullptr);
}

TEST(Container, RejectsMisuse) {
    auto outer = std::make_shared<Sprite>();
    auto inner = outer->addChild(std::make_shared<Sprite>());
    auto stage = std::make_shared<Stage>();
    // inner already sits below outer, so accepting this would close a cycle in the tree.
    EXPECT_THROW(inner->addChild(outer), DisplayError);
    EXPECT_THROW(inner->addChild(inner), DisplayError);
    EXPECT_THROW(outer->addChild(stage), DisplayError);
    EXPECT_THROW(outer->addChildAt(std::make_shared<Shape>(), 3), DisplayError);
    EXPECT_THROW(outer->getChildAt(1), DisplayError);
    EXPECT_THROW(outer->removeChildAt(-1), DisplayError);
    EXPECT_THROW(outer->setChildIndex(std::make_shared<Shape>(), 0), DisplayError);
    EXPECT_THROW(outer->removeChildren(0, 4), DisplayError);
    EXPECT_EQ(outer->numChildren(), 1) << "a rejected call changes nothing";
}

TEST(Container, ReportsAddedAndStageMembershipToTheWholeSubtree) {
    auto stage = std::make_shared<Stage>();
    auto branch = std::make_shared<Sprite>();
    auto leaf = branch->addChild(std::make_shared<Shape>());
    QStringList log;
    // The listener is on branch but logs the event's target, which tells branch's own event from
    // one that bubbled up from a descendant.
    auto l1 = branch->on(Event::ADDED, [&](Event& e) { log << "added:" + e.target()->name(); });
    auto l2 = branch->on(Event::ADDED_TO_STAGE, [&] { log << "branch on stage"; });
    auto l3 = leaf->on(Event::ADDED_TO_STAGE, [&] { log << "leaf on stage"; });
    auto l4 = leaf->on(Event::REMOVED_FROM_STAGE, [&] {
        log << "leaf leaving";
        EXPECT_NE(leaf->stage(), nullptr) << "still on stage while being told";
    });
    branch->setName("branch");
    leaf->setName("leaf");

    stage->addChild(branch);
    EXPECT_EQ(log, QStringList({"added:branch", "branch on stage", "leaf on stage"}));
    log.clear();

    branch->addChild(named("more"));
    EXPECT_EQ(log, QStringList({"added:more"})) << "'added' bubbles from the new child";
    log.clear();

    stage->removeChild(branch);
    EXPECT_EQ(log, QStringList({"leaf leaving"}));
    EXPECT_EQ(leaf->stage(), nullptr);
}

TEST(Container, HandlerThatRemovesTheChildDuringItsRemovalLeavesTheTreeConsistent) {
    auto stage = std::make_shared<Stage>();
    auto box = stage->addChild(std::make_shared<Sprite>());
    auto child = box->addChild(std::make_shared<Shape>());
    auto sibling = box->addChild(std::make_shared<Shape>());
    // The handler removes the same child while the outer removeChild() is still at work. The outer
    // call must then not take out another entry in its place, so sibling has to survive and end at
    // index 0.
    auto listener = child->on(Event::REMOVED_FROM_STAGE, [&] { box->removeChild(child); });
    box->removeChild(child);
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(box->numChildren(), 1);
    EXPECT_EQ(box->getChildIndex(*sibling), 0);
}
