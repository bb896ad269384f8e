// SPDX-License-Identifier: MIT
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorel::platform;

namespace {
// Checks how display nodes are placed, nested and measured by building small trees, changing them
// and comparing the results with numbers worked out by hand. The rectangle and point helpers
// compare each coordinate separately, so a failure shows which one is off. Several tests read a
// result, change the tree and read again on the same nodes; that order matters, because an
// outdated transform or box would only show on the second reading. Points go from a node's own
// space through its parents to the stage, and the reverse path must bring them back.
void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// Compares position and size rather than the four edges, so a box that is merely shifted fails on
// left or top while its width and height still pass.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

std::shared_ptr<Shape> square(double x, double y, double size) {
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0xFF0000);
    shape->graphics().drawRect(x, y, size, size);
    shape->graphics().endFill();
    return shape;
}
} // namespace

TEST(Geometry, TransformScalesThenRotatesThenMoves) {
    Shape node;
    node.setPosition(100, 50);
    node.setScaleX(2);
    node.setScaleY(3);
    node.setRotation(90);
    // (1, 1) scaled to (2, 3), turned clockwise (y down) to (-3, 2), moved by (100, 50).
    expectNear(node.transform().map(QPointF(1, 1)), QPointF(97, 52));
    // Angles outside half a turn are folded back by whole turns: 450 - 360 and -270 + 360 both
    // read back as 90.
    node.setRotation(450);
    EXPECT_DOUBLE_EQ(node.rotation(), 90);
    node.setRotation(-270);
    EXPECT_DOUBLE_EQ(node.rotation(), 90);
}

TEST(Geometry, LocalToGlobalAndBackRoundTripThroughNestedTransforms) {
    struct Placement {
        double x, y, scaleX, scaleY, rotation;
    };
    // The list holds the identity, an unequal scale, a mirror (scaleX -1) and a mix of shrinking
    // and stretching. No scale is zero, because a flattened node has no inverse and globalToLocal
    // could not return the starting point. Each placement is used for both levels, which gives 16
    // combinations.
    const Placement placements[] = {
        {0, 0, 1, 1, 0}, {10, -20, 2, 0.5, 30}, {-5, 7, -1, 1, 135}, {300, 200, 0.25, 4, -60}};
    for (const auto& outerPlacement : placements) {
        for (const auto& innerPlacement : placements) {
            auto stage = std::make_shared<Stage>();
            auto outer = stage->addChild(std::make_shared<Sprite>());
            auto inner = outer->addChild(std::make_shared<Sprite>());
            for (auto [node, p] :
                 {std::pair{outer.get(), outerPlacement}, std::pair{inner.get(), innerPlacement}}) {
                node->setPosition(p.x, p.y);
                node->setScaleX(p.scaleX);
                node->setScaleY(p.scaleY);
                node->setRotation(p.rotation);
            }
            const QPointF local(12.5, -3.25);
            const QPointF global = inner->localToGlobal(local);
            // The inner transform must be applied first and the outer one second. Swapping them
            // would go unnoticed with the identity but not with unequal scales and rotations.
            expectNear(global, outer->transform().map(inner->transform().map(local)));
            expectNear(inner->globalToLocal(global), local, 1e-9);
        }
    }
}

TEST(Geometry, ConcatenatedTransformFollowsChangesOfAncestorsAndReparenting) {
    auto stage = std::make_shared<Stage>();
    auto a = stage->addChild(std::make_shared<Sprite>());
    auto b = stage->addChild(std::make_shared<Sprite>());
    auto leaf = a->addChild(std::make_shared<Shape>());
    a->setX(10);
    // Reading the position before the next change gives the leaf a chance to remember its
    // transform. With x = 10 the origin lands on 10; after a's scaleX becomes 2, the point (1, 0)
    // lands on 2 * 1 + 10 = 12.
    expectNear(leaf->localToGlobal(QPointF(0, 0)), QPointF(10, 0));
    a->setScaleX(2);
    expectNear(leaf->localToGlobal(QPointF(1, 0)), QPointF(12, 0));
    b->setY(5);
    // The leaf is added to b without being removed from a first. It must then follow b alone: (1,
    // 5) has neither the doubling nor the offset of 10 that came from a.
    b->addChild(leaf);
    expectNear(leaf->localToGlobal(QPointF(1, 0)), QPointF(1, 5));
}

TEST(Geometry, BoundsInEverySpaceAndWithOrWithoutStrokes) {
    auto stage = std::make_shared<Stage>();
    auto box = stage->addChild(std::make_shared<Sprite>());
    box->setPosition(100, 100);
    box->setScaleX(2);
    auto shape = box->addChild(std::make_shared<Shape>());
    shape->setPosition(10, 0);
    shape->graphics().lineStyle(4, 0);
    shape->graphics().moveTo(0, 0);
    shape->graphics().lineTo(20, 10);

    // The stroke of 4 reaches 2 units past the segment on each side, so the 20 by 10 box grows to
    // 24 by 14 in getBounds, while getRect leaves the stroke out. In the parent's space the box
    // moves by 10, from -2 to 8. On the stage the parent doubles x and adds 100: left is 100 + 2 *
    // 8 = 116, width 2 * 24 = 48, and top 100 - 2 = 98. A null target gives the same numbers as
    // the stage.
    expectRect(shape->getBounds(shape.get()), QRectF(-2, -2, 24, 14));
    expectRect(shape->getRect(shape.get()), QRectF(0, 0, 20, 10));
    expectRect(shape->getBounds(box.get()), QRectF(8, -2, 24, 14));
    expectRect(shape->getBounds(nullptr), QRectF(116, 98, 48, 14));
    expectRect(box->getBounds(stage.get()), QRectF(116, 98, 48, 14));
    EXPECT_DOUBLE_EQ(shape->width(), 24);

    // A hairline adds nothing around its segments.
    auto hairline = box->addChild(std::make_shared<Shape>());
    hairline->graphics().lineStyle(0, 0);
    // Without a moveTo the line starts at (0, 0). The resulting box has no width, yet it must
    // still count when the container joins the boxes of its children.
    hairline->graphics().lineTo(0, 50);
    expectRect(hairline->getBounds(hairline.get()), QRectF(0, 0, 0, 50));

    // The container's box follows a moved child.
    shape->setY(100);
    // The moved shape covers x 8 to 32 and y 98 to 112; joined with the hairline from (0, 0) to
    // (0, 50) that makes 32 by 112.
    expectRect(box->getBounds(box.get()), QRectF(0, 0, 32, 112));

    // Back at the origin a leaf shares its parent's space; boxes follow its drawing as it grows.
    shape->setPosition(0, 0);
    // The pen is still at (20, 10), so the drawing now spans x 0 to 60 and, with its stroke, -2 to
    // 62. The hairline still reaches down to 50, hence the height of 52 in the container.
    shape->graphics().lineTo(60, 10);
    expectRect(box->getBounds(box.get()), QRectF(-2, -2, 64, 52));
    expectRect(shape->getBounds(nullptr), QRectF(96, 98, 128, 14));
}

TEST(Geometry, ContainerBoundsStayCorrectWhileChildrenComeAndGo) {
    auto box = std::make_shared<Sprite>();
    box->addChild(square(0, 0, 10));
    expectRect(box->getBounds(box.get()), QRectF(0, 0, 10, 10));
    auto far = box->addChild(square(90, 40, 10));
    expectRect(box->getBounds(box.get()), QRectF(0, 0, 100, 50));
    // A box that was only ever enlarged would stay at 100 by 50 here; removing the outer child has
    // to shrink it again.
    box->removeChild(far);
    expectRect(box->getBounds(box.get()), QRectF(0, 0, 10, 10));
    // The container's own drawing joins the boxes of its children: from -5 to 10 is 15 on both
    // axes. The fill counts although endFill has not been called.
    box->graphics().beginFill(0);
    box->graphics().drawRect(-5, -5, 1, 1);
    expectRect(box->getBounds(box.get()), QRectF(-5, -5, 15, 15));
}

TEST(Geometry, SettingWidthAndHeightScales) {
    auto shape = square(0, 0, 50);
    // The scale follows from the unscaled size of 50: 200 / 50 = 4 and 25 / 50 = 0.5.
    shape->setWidth(200);
    shape->setHeight(25);
    EXPECT_DOUBLE_EQ(shape->scaleX(), 4);
    EXPECT_DOUBLE_EQ(shape->scaleY(), 0.5);
    EXPECT_DOUBLE_EQ(shape->width(), 200);
    // At width 0 the current width can't serve as a divisor, so the new scale has to come from the
    // unscaled content, 100 / 50 = 2.
    shape->setWidth(0);
    shape->setWidth(100);
    EXPECT_DOUBLE_EQ(shape->width(), 100) << "a node squeezed to nothing can be widened again";

    Shape empty;
    empty.setWidth(100);
    EXPECT_DOUBLE_EQ(empty.scaleX(), 1) << "nothing to scale";
}

TEST(Geometry, SetTransformTakesPlacementApart) {
    Shape node;
    QTransform matrix;
    // QTransform puts each new step in front of the earlier ones, so a point is scaled first, then
    // turned, then moved, the same order a node uses.
    matrix.translate(30, 40);
    matrix.rotate(-45);
    matrix.scale(2, -3);
    node.setTransform(matrix);
    EXPECT_NEAR(node.x(), 30, 1e-9);
    EXPECT_NEAR(node.y(), 40, 1e-9);
    // Mapped points are compared instead of scale and rotation because a mirrored matrix can be
    // split in more than one way: scale (2, -3) turned by -45 equals scale (-2, 3) turned by 135.
    for (const QPointF p : {QPointF(1, 0), QPointF(0, 1), QPointF(3, -2)})
        expectNear(node.transform().map(p), matrix.map(p), 1e-9);
}

TEST(Geometry, PerspectiveProjectionAboutTheProjectionCentre) {
    auto stage = std::make_shared<Stage>(800, 500);
    auto tile = stage->addChild(std::make_shared<Sprite>());
    tile->setPosition(200, 100);
    // Pushed away from the viewer, the node shrinks towards its projection centre (its position).
    tile->setZ(400);
    // Here focal is about 768.4 and factor about 0.658, so the offset (100, 50) from the node's
    // position shrinks to about (65.8, 32.9). The position itself doesn't move.
    const double focal = 400.0 / std::tan(27.5 * M_PI / 180.0);
    const double factor = focal / (focal + 400);
    expectNear(tile->localToGlobal(QPointF(0, 0)), QPointF(200, 100), 1e-9);
    expectNear(tile->localToGlobal(QPointF(100, 50)), QPointF(200 + 100 * factor, 100 + 50 * factor), 1e-9);
    expectNear(tile->globalToLocal(tile->localToGlobal(QPointF(30, -70))), QPointF(30, -70), 1e-9);

    // Turned about y, the left edge tips away (smaller) and the right edge comes closer (larger).
    tile->setZ(0);
    tile->setRotationY(20);
    // Subtracting the node's x of 200 leaves distances from the projection centre; left is
    // negative, so its sign is flipped for the comparison.
    const double left = tile->localToGlobal(QPointF(-100, 0)).x() - 200;
    const double right = tile->localToGlobal(QPointF(100, 0)).x() - 200;
    EXPECT_LT(-left, right);
    const double leftTop = tile->localToGlobal(QPointF(-100, -50)).y();
    const double rightTop = tile->localToGlobal(QPointF(100, -50)).y();
    // y grows downwards, so a larger y for a top corner means that it has moved closer to the
    // centre line at y = 100.
    EXPECT_GT(leftTop, rightTop) << "the far edge looks shorter";
}
