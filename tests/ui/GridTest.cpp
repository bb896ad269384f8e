// SPDX-License-Identifier: MIT
#include "ui/Grid.h"
#include "ui/GridError.h"

#include <gtest/gtest.h>

using vorel::Grid;
using vorel::GridError;
using vorel::Interface;

namespace {

// Checks how a grid moves and stretches its contents when its size changes. Contents are placed
// while the grid has its design size, and adding them records the distances to the chosen anchors;
// a later size change followed by an update turns those distances back into a position and size.
// So the design size must be set before contents are added. The helpers build grids and elements
// and read the result back as one comparable value. Further tests cover refused anchors, nested
// grids and forgetting contents.
struct Placement {
    double x, y;
    quint32 width, height;
    bool operator==(const Placement&) const = default;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// Placement; failures then print readable numbers.
void PrintTo(const Placement& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ") " << p.width << "x" << p.height;
}

Placement placementOf(const Interface& element) {
    return {element.x(), element.y(), element.interfaceWidth, element.interfaceHeight};
}

std::shared_ptr<Interface> placed(double x, double y, double w, double h) {
    auto element = std::make_shared<Interface>();
    element->setGrid(x, y, w, h);
    return element;
}

std::shared_ptr<Grid> designGrid(double w = 800, double h = 500) {
    auto grid = std::make_shared<Grid>();
    grid->setGrid(0, 0, w, h);
    return grid;
}

// Setting the size alone moves no content; the update has to follow it.
void resize(Grid& grid, double w, double h) {
    grid.setGrid(0, 0, w, h);
    grid.update();
}

// Returns a fixed text when nothing is thrown, so a missing error shows as a mismatch. Exceptions
// of other types pass through and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const GridError& error) {
        return error.what();
    }
    return "no error";
}

const QString ANCHORS[] = {Grid::TOP_LEFT, Grid::TOP_RIGHT, Grid::BOTTOM_LEFT, Grid::BOTTOM_RIGHT};

} // namespace

// All 16 pairs must give back the original placement, including crossed ones such as bottom right
// to top left.
TEST(Grid, LeavesContentsAsPlacedAtTheDesignSize) {
    for (const QString& from : ANCHORS) {
        for (const QString& to : ANCHORS) {
            auto grid = designGrid();
            auto content = grid->addChild(placed(100, 50, 200, 100));
            grid->addContent(content, from, to);
            grid->update();
            EXPECT_EQ(placementOf(*content), (Placement{100, 50, 200, 100}))
                << from.toStdString() << " " << to.toStdString();
        }
    }
}

TEST(Grid, FollowsTheWindowByItsAnchors) {
    // A 200 x 100 content at (100, 50), placed on an 800 x 500 design.
    struct Case {
        QString from, to;
        double windowWidth, windowHeight;
        Placement expected;
    };
    // The first anchor fixes the position and the second the far corner. From top left to bottom
    // right the margins are 800 - 300 = 500 and 500 - 150 = 350, so 1000 x 600 gives 1000 - 500 -
    // 100 = 400 by 600 - 350 - 50 = 200. An axis stretches only from left to right or top to
    // bottom; otherwise it keeps its size, as top right to bottom left keeps width 200.
    const Case cases[] = {
        {Grid::TOP_LEFT, Grid::TOP_LEFT, 1000, 600, {100, 50, 200, 100}},
        {Grid::TOP_LEFT, Grid::TOP_RIGHT, 1000, 600, {100, 50, 400, 100}},
        {Grid::TOP_LEFT, Grid::BOTTOM_LEFT, 1000, 600, {100, 50, 200, 200}},
        {Grid::TOP_LEFT, Grid::BOTTOM_RIGHT, 1000, 600, {100, 50, 400, 200}},
        {Grid::TOP_RIGHT, Grid::TOP_RIGHT, 1000, 600, {300, 50, 200, 100}},
        {Grid::TOP_RIGHT, Grid::BOTTOM_LEFT, 1000, 600, {300, 50, 200, 200}},
        {Grid::BOTTOM_LEFT, Grid::BOTTOM_LEFT, 1000, 600, {100, 150, 200, 100}},
        {Grid::BOTTOM_LEFT, Grid::TOP_RIGHT, 1000, 600, {100, 150, 400, 100}},
        {Grid::BOTTOM_RIGHT, Grid::TOP_LEFT, 1000, 600, {300, 150, 200, 100}},
        {Grid::BOTTOM_RIGHT, Grid::BOTTOM_RIGHT, 1000, 600, {300, 150, 200, 100}},
        {Grid::BOTTOM_RIGHT, Grid::BOTTOM_RIGHT, 640, 400, {-60, -50, 200, 100}},
        {Grid::TOP_LEFT, Grid::BOTTOM_RIGHT, 640.7, 400.2, {100, 50, 40, 0}},
        // A window smaller than the fixed margins gives an empty content, not a huge one.
        {Grid::TOP_LEFT, Grid::BOTTOM_RIGHT, 500, 300, {100, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        auto grid = designGrid();
        auto content = grid->addChild(placed(100, 50, 200, 100));
        grid->addContent(content, c.from, c.to);
        resize(*grid, c.windowWidth, c.windowHeight);
        EXPECT_EQ(placementOf(*content), c.expected) << c.from.toStdString() << " " << c.to.toStdString()
                                                     << " at " << c.windowWidth << "x" << c.windowHeight;
    }
}

TEST(Grid, RoomScreenLayoutOnAWiderWindow) {
    auto grid = designGrid();
    auto chatInput = placed(80, 460, 500, 40);
    auto colourTile = placed(680, 0, 120, 50);
    grid->appendWithGrid(chatInput, Grid::BOTTOM_LEFT, Grid::BOTTOM_RIGHT);
    grid->appendWithGrid(colourTile, Grid::TOP_RIGHT, Grid::TOP_RIGHT);
    ASSERT_EQ(grid->numChildren(), 2);
    const auto& items = grid->contentList();
    ASSERT_EQ(items.size(), 2u);
    // Each pair is measured from its own anchor. The input's right edge is at 580, so x2 is 800 -
    // 580 = 220, and its top is 500 - 460 = 40 above the bottom. At 960 x 540 it is therefore 960
    // - 80 - 220 = 660 wide and starts at y 500.
    EXPECT_EQ((std::array{items[0].x1, items[0].y1, items[0].x2, items[0].y2}),
              (std::array{80.0, 40.0, 220.0, 0.0}));
    EXPECT_EQ((std::array{items[1].x1, items[1].y1, items[1].x2, items[1].y2}),
              (std::array{120.0, 0.0, 0.0, 50.0}));

    resize(*grid, 960, 540);
    EXPECT_EQ(placementOf(*chatInput), (Placement{80, 500, 660, 40}));
    EXPECT_EQ(placementOf(*colourTile), (Placement{840, 0, 120, 50}));
}

TEST(Grid, RunsEachContentsOwnLayout) {
    auto outer = designGrid();
    auto inner = std::make_shared<Grid>();
    inner->setGrid(0, 0, 400, 300);
    auto corner = inner->addChild(placed(350, 250, 50, 50));
    inner->addContent(corner, Grid::BOTTOM_RIGHT, Grid::BOTTOM_RIGHT);
    outer->appendWithGrid(inner, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);

    // One update of the outer grid must reach both levels: the inner grid becomes 600 x 500 first,
    // and its corner, 50 from the right and bottom, then lands at 550, 450.
    resize(*outer, 1000, 700);
    EXPECT_EQ(placementOf(*inner), (Placement{0, 0, 600, 500}));
    EXPECT_EQ(placementOf(*corner), (Placement{550, 450, 50, 50}));
}

TEST(Grid, RefusesUnknownAnchors) {
    auto grid = designGrid();
    auto content = placed(10, 10, 20, 20);
    EXPECT_EQ(errorOf([&] { grid->addContent(content, Grid::FREE, Grid::TOP_LEFT); }),
              "Fromの値が正しくないようです->fromFree");
    // Both anchors are wrong here, and the error names the first, so the from value is checked
    // before the to value.
    EXPECT_EQ(errorOf([&] { grid->addContent(content, QStringLiteral("x"), QStringLiteral("y")); }),
              "Fromの値が正しくないようです->x");
    // The child is added before the anchors are checked, which is why this failed call still
    // leaves it in the tree.
    EXPECT_EQ(errorOf([&] { grid->appendWithGrid(content, Grid::TOP_LEFT, QStringLiteral("fromNowhere")); }),
              "Toの値が正しくないようです->fromNowhere");
    EXPECT_EQ(errorOf([&] { grid->addContent(content, Grid::TOP_LEFT, Grid::FREE); }),
              "Toの値が正しくないようです->fromFree");
    // The appended content stays a child, but nothing was recorded or laid out.
    EXPECT_EQ(grid->numChildren(), 1);
    EXPECT_TRUE(grid->contentList().empty());
    resize(*grid, 1000, 600);
    EXPECT_EQ(placementOf(*content), (Placement{10, 10, 20, 20}));
}

TEST(Grid, LayoutStopsAtAnItemWithABadAnchor) {
    // Items can only be recorded with valid anchors; a derived grid that edits its list can still
    // break one.
    struct EditableGrid : Grid {
        using Grid::_contentList;
    };
    for (const bool badFrom : {true, false}) {
        auto grid = std::make_shared<EditableGrid>();
        grid->setGrid(0, 0, 800, 500);
        auto first = placed(0, 0, 100, 100);
        auto second = placed(0, 0, 100, 100);
        auto third = placed(0, 0, 100, 100);
        grid->addContent(first, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);
        grid->addContent(second, Grid::TOP_LEFT, Grid::TOP_LEFT);
        grid->addContent(third, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);
        (badFrom ? grid->_contentList[1].from : grid->_contentList[1].to) = QStringLiteral("sideways");

        grid->setGrid(0, 0, 900, 600);
        EXPECT_EQ(errorOf([&] { grid->update(); }), badFrom ? "有効なFromの値ではありません->sideways"
                                                            : "有効なToの値ではありません->sideways");
        // Items are laid out in list order and nothing is rolled back: the first has already grown
        // by 100 each way when the second throws, and the third is never reached.
        EXPECT_EQ(placementOf(*first), (Placement{0, 0, 200, 200}));
        EXPECT_EQ(placementOf(*third), (Placement{0, 0, 100, 100}));
    }
}

// Only width and height are cut to whole numbers; the position keeps its fractions, and the scale
// stays 1.
TEST(Grid, SetGridCutsFractionsOffTheLogicalSize) {
    auto element = placed(1.5, 2.25, 10.9, 20.5);
    EXPECT_EQ(placementOf(*element), (Placement{1.5, 2.25, 10, 20}));
    EXPECT_EQ(element->scaleX(), 1.0);
    EXPECT_EQ(element->scaleY(), 1.0);
}

TEST(Grid, ForgettingContentsKeepsThemInTheTree) {
    auto grid = designGrid();
    auto a = placed(0, 0, 10, 10);
    auto b = placed(0, 0, 10, 10);
    grid->appendWithGrid(a, Grid::TOP_RIGHT, Grid::TOP_LEFT);
    grid->appendWithGrid(b, Grid::TOP_RIGHT, Grid::TOP_LEFT);
    // The same content may be recorded twice, so the list now holds a, b, a.
    grid->addContent(a, Grid::TOP_LEFT, Grid::TOP_LEFT);

    // An element that was never recorded gives null and leaves the list alone.
    EXPECT_EQ(grid->removeContent(placed(0, 0, 1, 1)), nullptr);
    EXPECT_EQ(grid->contentList().size(), 3u);

    // Only the first item of a forgets; its second item still lays it out.
    EXPECT_EQ(grid->removeContent(a), a);
    ASSERT_EQ(grid->contentList().size(), 2u);
    EXPECT_EQ(grid->contentList()[0].content, b);
    EXPECT_EQ(grid->contentList()[1].from, Grid::TOP_LEFT);
    EXPECT_EQ(grid->numChildren(), 2);

    grid->refresh();
    EXPECT_TRUE(grid->contentList().empty());
    EXPECT_EQ(grid->numChildren(), 2);
    resize(*grid, 1000, 600);
    // With its item still recorded, b would have followed the right edge to x = 200.
    EXPECT_EQ(b->x(), 0);
}
