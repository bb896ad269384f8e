// SPDX-License-Identifier: MIT
#include "ui/List.h"

#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

using vorel::List;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// A user list of 300 x height at the stage's origin with the room screen's columns.
struct ListOnStage {
    // The lambdas below capture this, so the struct has to stay where it was built; a copy would
    // share the list but report into the first struct's calls.
    explicit ListOnStage(int rows, int height = 250) {
        list->addColumn("index", "No.", 40);
        list->addColumn("name", "Name", 160);
        list->addColumn("sid", "SID", 80);
        // Row i is named "user i" but carries index i + 1, so a filter on index 3 hides the row
        // that itemAt(2) and the callbacks number as 2.
        for (int i = 0; i < rows; ++i)
            list->addData({{"index", i + 1}, {"name", QString("user %1").arg(i)}, {"sid", "a1b2c3"}});
        list->setGrid(0, 0, 300, height);
        list->update();
        stage->addChild(list);
        list->onSelected = [this](int i) { calls.push_back("selected " + std::to_string(i)); };
        list->onDoubleSelected = [this](int i) { calls.push_back("double " + std::to_string(i)); };
        list->onEnterSelected = [this](int i) { calls.push_back("enter " + std::to_string(i)); };
        list->onMiddleSelected = [this](int i) { calls.push_back("middle " + std::to_string(i)); };
    }
    // A tap on the middle of the k-th shown row slot.
    void tapSlot(int k) {
        // Slot k starts at 2 + (k + 1) * 22, below a 2 px edge and a 22 px header, and the extra
        // 10 lands near its middle: slot 1 starts at 46 and is tapped at 56. The point counts
        // slots on the screen, so with a filter or a scrolled list k is not the data index.
        const QPointF point(100, (k + 1) * 22 + 2 + 10);
        stage->pointerDown(point);
        stage->pointerUp(point);
    }

    // Declared first, so it exists before the stage and the list and is destroyed after them.
    vorel::test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(400, 400);
    std::shared_ptr<List> list = std::make_shared<List>();
    std::vector<std::string> calls;
};

} // namespace

// Rows get the height less the 22 px header. At 250 that is 228: 10 rows need 220 and fit, 11 need
// 242 and do not. Without rows the need is 0, which still exceeds 10 - 22 = -12 but not 30 - 22 =
// 8.
TEST(List, ShowsTheScrollBarOnlyWhenTheRowsDoNotFit) {
    for (const auto& [rows, height, scrolling] : std::vector<std::tuple<int, int, bool>>{
             {10, 250, false}, {11, 250, true}, {0, 10, true}, {0, 30, false}}) {
        ListOnStage s(rows, height);
        EXPECT_EQ(s.list->scrollBar()->visible(), scrolling) << rows << " rows in " << height;
        if (rows > 0) {
            // A row is the list's 300 less 2 px on either side, and the bar takes another 14 when
            // it shows: 300 - 4 - 14 = 282.
            EXPECT_EQ(s.list->itemAt(0)->interfaceWidth, scrolling ? 282u : 296u);
        }
    }
    ListOnStage s(11);
    const auto& bar = *s.list->scrollBar();
    EXPECT_EQ(bar.x(), 285);
    EXPECT_EQ(bar.y(), 21);
    EXPECT_EQ(bar.interfaceHeight, 228u);
    // The range is the height of the rows, 11 * 22, and the visible span is 250 - 22, so this list
    // can scroll by 242 - 228 = 14.
    EXPECT_EQ(bar.maxValue, 242);
    EXPECT_EQ(bar.valueLength, 228);
    EXPECT_EQ(s.list->header()->interfaceWidth, 296u); // the full width, whatever the bar
}

TEST(List, PlacesRowsAndCellsByColumn) {
    ListOnStage s(3);
    // Row 1 sits in the second slot: 2 + 2 * 22 = 46. Cells count from the row's own left edge, so
    // cell 1 starts at 40, the width of column 0.
    const auto& row = *s.list->itemAt(1);
    EXPECT_EQ(row.x(), 2);
    EXPECT_EQ(row.y(), 46);
    ASSERT_EQ(row.cells().size(), 3u);
    EXPECT_EQ(row.cells()[1]->text(), "user 1");
    EXPECT_EQ(row.cells()[1]->x(), 40);
    EXPECT_EQ(row.cells()[2]->interfaceWidth, 80u);
    EXPECT_EQ(s.list->header()->cells()[2]->text(), "SID");

    // Empty and missing fields show a single space; numbers their shortest text.
    s.list->addData({{"index", 2.5}, {"name", ""}});
    s.list->columnsWidth[2] = 500; // past the row's width: cut there
    s.list->update();
    const auto& added = *s.list->itemAt(3);
    EXPECT_EQ(added.cells()[0]->text(), "2.5");
    EXPECT_EQ(added.cells()[1]->text(), " ");
    EXPECT_EQ(added.cells()[2]->text(), " ");
    // Cell 2 starts after the first two columns, at 40 + 160 = 200, so 96 px of the 296 px row are
    // left for it.
    EXPECT_EQ(added.cells()[2]->interfaceWidth, 296u - 200u);
}

TEST(List, KeepsRowRecordsAndFilters) {
    ListOnStage s(0);
    EXPECT_EQ(s.list->addData({{"name", "first"}}), 0);
    EXPECT_EQ(s.list->addData({{"name", "second"}}), 1);
    EXPECT_EQ(s.list->addData({{"name", "third"}}), 2);
    // The record gets an "_index" that counts additions from 1, while the positions returned by
    // addData() start at 0.
    EXPECT_EQ(s.list->getDataAt(0)->value("_index"), 1);
    // A position past either end yields an empty result rather than a neighbouring row.
    EXPECT_FALSE(s.list->getDataAt(3));
    EXPECT_FALSE(s.list->getDataAt(-1));

    s.list->setFilterFunction([](const QVariantMap& row) { return row.value("name") != "first"; });
    // A filtered row may have no item at all or a hidden one; both are accepted here.
    EXPECT_FALSE(s.list->itemAt(0) && s.list->itemAt(0)->visible());
    // The rows behind a hidden one close the gap: "second" moves up into the first slot at 24 and
    // "third" into the next at 46, while both keep their data positions.
    EXPECT_EQ(s.list->itemAt(1)->y(), 24);
    EXPECT_EQ(s.list->itemAt(2)->y(), 46);
    // Rows added while filtering get the filter's verdict.
    s.list->addData({{"name", "first"}});
    s.list->update();
    // The verdict is stored per data position, so it can be read even where no row item exists.
    EXPECT_FALSE(s.list->propertys[3].visible);
    EXPECT_FALSE(s.list->itemAt(3) && s.list->itemAt(3)->visible());

    const auto removed = s.list->removeDataAt(1);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].value("name"), "second");
    EXPECT_EQ(s.list->getDataAt(1)->value("_index"), 3); // not renumbered
    EXPECT_TRUE(s.list->removeDataAt(7).empty());
    s.list->update();
    // Items belong to positions, not to records: after the removal item 1 shows "third", and
    // position 2 now holds the second "first", which the filter hides.
    EXPECT_EQ(s.list->itemAt(1)->cells()[1]->text(), "third");
    EXPECT_FALSE(s.list->itemAt(2)->visible());
    // The length counts filtered rows too: "first", "third" and "first" remain.
    EXPECT_EQ(s.list->length(), 3);

    s.list->setFilterFunction(nullptr);
    EXPECT_TRUE(s.list->itemAt(0)->visible());
}

TEST(List, WithoutColumnsTheHeaderStaysUnplaced) {
    List list;
    list.addData({{"name", "x"}});
    list.setGrid(0, 0, 300, 200);
    list.update();
    // With columns a 300 px list gives its header 296 px; here the width stays at 100 even after
    // update().
    EXPECT_EQ(list.header()->interfaceWidth, 100u);
    EXPECT_TRUE(list.header()->cells().empty());
}

TEST(List, TappingSelectsAndTappingAgainDoubleSelects) {
    ListOnStage s(4);
    s.tapSlot(1);
    EXPECT_EQ(s.list->selectedIndex(), 1);
    EXPECT_EQ(s.list->getDataAt(s.list->selectedIndex())->value("name"), "user 1");
    // A tap on the row that is already selected reports "double 1" and no second "selected 1"; the
    // row stays selected.
    s.tapSlot(1);
    EXPECT_TRUE(s.list->itemAt(1)->toggleSelected());
    s.tapSlot(2);
    EXPECT_FALSE(s.list->itemAt(1)->toggleSelected());
    EXPECT_FALSE(s.list->itemAt(1)->toggle);
    EXPECT_TRUE(s.list->itemAt(2)->toggleSelected());
    // The middle button reports on the press alone, with no release. At y 80 the press falls in
    // row 2, which spans 68 to 90.
    s.stage->pointerDown({100, 80}, Qt::MiddleButton);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"selected 1", "double 1", "selected 2", "middle 2"}));
    // The header is no row.
    s.stage->pointerDown({100, 10});
    s.stage->pointerUp({100, 10});
    EXPECT_EQ(s.calls.size(), 4u);
}

// The walk goes 0, 1, 3, 4 and back to 3. Item 2 has index 3 and is skipped, and the callbacks
// still report data positions rather than screen slots.
TEST(List, ArrowKeysWalkTheVisibleRowsAndEnterReports) {
    ListOnStage s(5);
    s.list->setFilterFunction([](const QVariantMap& row) { return row.value("index") != 3; });
    s.stage->setFocus(s.list->itemAt(0)); // gaining the focus selects the row
    EXPECT_TRUE(s.stage->keyDown(KeyEvent::KEY_DOWN));
    EXPECT_TRUE(s.stage->keyDown(KeyEvent::KEY_DOWN)); // skips the hidden third row
    EXPECT_TRUE(s.stage->keyDown(KeyEvent::KEY_DOWN));
    // With no row left to go to, keyDown() returns false and nothing is reported, so "selected 4"
    // appears once in the list below.
    EXPECT_FALSE(s.stage->keyDown(KeyEvent::KEY_DOWN)); // nothing after the last one
    EXPECT_TRUE(s.stage->keyDown(KeyEvent::KEY_UP));
    s.stage->keyDown(KeyEvent::KEY_ENTER);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"selected 0", "selected 1", "selected 3", "selected 4",
                                                 "selected 3", "enter 3"}));
    EXPECT_TRUE(s.list->itemAt(3)->toggleSelected());
}

TEST(List, DraggingTheScrollBarScrollsTheRowsUnderTheHeader) {
    ListOnStage s(30, 200);
    // Selecting row 0 gives the picture below a coloured row to look for under the header.
    s.tapSlot(0);
    const auto& bar = *s.list->scrollBar();
    // The press has to hit the tab, since the track beside it ignores presses. An unscrolled tab
    // sits at the top of the bar, and x 7 is the middle of its 14 px.
    const QPointF tab = bar.localToGlobal({7, 5});
    s.stage->pointerDown(tab);
    s.stage->pointerMove(tab + QPointF(0, 60));
    s.stage->pointerUp(tab + QPointF(0, 60));
    EXPECT_GT(bar.valueTop, 0);
    const QImage image = vorel::test::renderToImage(*s.stage, 300, 200, "controls-list.png", 2);
    // Rows slide up by valueTop; the selected first row has gone under the header, which the mask
    // keeps clear of rows.
    EXPECT_LT(s.list->itemAt(0)->localToGlobal({0, 0}).y(), 0);
    // The picture has two device pixels per unit, so the coordinates are doubled. The area lies
    // inside the header, a little in from its edges.
    const QRect headerArea(2 * 4, 2 * 2, 2 * 270, 2 * 16);
    EXPECT_TRUE(vorel::test::inkBounds(image, qRgb(0xD8, 0xE5, 0xF8), headerArea).isValid());
    for (int x = headerArea.left(); x < headerArea.right(); x += 7)
        EXPECT_FALSE(vorel::test::near(image.pixel(x, 2 * 11), qRgb(0xD8, 0xE5, 0xF8), 3));

    // Fewer rows again: the bar goes and the rows return to the top.
    s.list->dataProvider.resize(3);
    s.list->update();
    EXPECT_FALSE(bar.visible());
    // The items of dropped rows are kept and hidden, which is why item 5 can still be asked for
    // with three rows left.
    EXPECT_FALSE(s.list->itemAt(5)->visible());
    EXPECT_EQ(bar.valueTop, 0);
    // The first slot again, 2 + 22; a leftover valueTop would hold the row above it.
    EXPECT_EQ(s.list->itemAt(0)->localToGlobal({0, 0}).y(), 24);
}
