// SPDX-License-Identifier: MIT
#include "app/SceneVorel.h"
#include "colour/ColorTileSet.h"
#include "colour/HSVColorSelector.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "ui/ButtonBar.h"
#include "ui/ColorPreviewTile.h"
#include "ui/FlatButton.h"
#include "ui/GameChat.h"
#include "ui/Grid.h"
#include "ui/List.h"
#include "ui/Log.h"
#include "ui/MobileLabel.h"
#include "ui/MobileTextInput.h"
#include "ui/TileButton.h"

#include <gtest/gtest.h>

using vorel::SceneVorel;

// Checks the room screen without any server: first its static text helpers and the parameters it
// insists on, then a screen that sits on a stage but was not started. Such a screen has no room
// client, so its controls can only change what is visible. The last test compares the position and
// size of each control with values worked out from the window size. The stage tests add the room,
// give it its grid and call update() before they read anything.
TEST(SceneVorel, ReadsDirectMessagesOnlyWithDigitsAndABlankAfterTheAt) {
    struct Case {
        const char* text;
        std::optional<qint64> to;
        const char* message;
    };
    // Leading blanks are dropped, but a tab is not, so the last case is plain text. Exactly one
    // blank after the digits is taken away: "@3  two blanks" keeps the second. No digits at all
    // give the number 0, and digits without a blank behind them leave the text as it was. A number
    // too large for 64 bits becomes the largest one.
    const Case cases[] = {
        {"  @12 hello", 12, "hello"},
        {"@12hello", std::nullopt, "@12hello"},
        {"@ hi", 0, "hi"},
        {"@3  two blanks", 3, " two blanks"},
        {" ", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"hello @4 you", std::nullopt, "hello @4 you"},
        {"@99999999999999999999999 big", std::numeric_limits<qint64>::max(), "big"},
        {"\t@5 tab", std::nullopt, "\t@5 tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SceneVorel::ChatText chat = SceneVorel::parseChat(QString::fromUtf8(c.text));
        EXPECT_EQ(chat.to, c.to);
        EXPECT_EQ(chat.message, QString::fromUtf8(c.message));
    }
}

TEST(SceneVorel, NamesScreenshotsByRoomAndLocalTimeWithUnsafeCharactersReplaced) {
    // Month, day, hour, minute and second each have one digit here, so the names show that they
    // are padded to two: 20260305 and 090407.
    const QDateTime march5(QDate(2026, 3, 5), QTime(9, 4, 7));
    const QDateTime december(QDate(2026, 12, 31), QTime(23, 59, 58));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("abc"), march5),
              QStringLiteral("abc_20260305_090407.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("abc"), december),
              QStringLiteral("abc_20261231_235958.png"));
    // Each of the path and wildcard characters, the quote and the line break becomes one
    // underscore, so ?" gives two. The dots stay here; the line break's underscore stands before
    // the one that separates the time.
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("../etc/a\\b:c*d?\"e<f>g|h\n"), march5),
              QStringLiteral(".._etc_a_b_c_d__e_f_g_h__20260305_090407.png"));
    // A name made only of two dots would mean the parent folder, so here the dots are replaced as
    // well: two underscores, then the separator.
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral(".."), march5),
              QStringLiteral("___20260305_090407.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("お絵かき 部屋"), march5),
              QStringLiteral("お絵かき 部屋_20260305_090407.png"));
}

TEST(SceneVorel, TimerShowsMinutesAndSecondsOfAtLeastTwoDigits) {
    EXPECT_EQ(SceneVorel::timerText(125), QStringLiteral("02:05"));
    EXPECT_EQ(SceneVorel::timerText(0), QStringLiteral("00:00"));
    EXPECT_EQ(SceneVorel::timerText(59), QStringLiteral("00:59"));
    // Minutes do not roll over into hours: 6000 / 60 = 100 gives three digits, so two is a minimum
    // and not a fixed width.
    EXPECT_EQ(SceneVorel::timerText(6000), QStringLiteral("100:00"));
}

TEST(SceneVorel, RefusesToStartWithoutTheRoomAndTheService) {
    const QVariantMap complete{
        {"id", "1"}, {"domain", "draw.example"}, {"home", "http://draw.example/z1/hub/room/"}};
    for (const char* missing : {"id", "domain", "home"}) {
        QVariantMap parameter = complete;
        // The key stays in the map with an empty text, so an empty value counts as missing just as
        // an absent one would for the caller.
        parameter[QLatin1String(missing)] = QString();
        auto room = std::make_shared<SceneVorel>();
        try {
            room->sceneStart(parameter);
            // Reached only when sceneStart returned. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << missing;
        } catch (const vorel::SceneParameterError& error) {
            EXPECT_STREQ(error.what(),
                         "SceneVorel.sceneStart need parameters of id:String, domain:String, home:String");
        }
    }
}

TEST(SceneVorel, ControlsWithoutARoomClientOnlyShowAndHide) {
    vorel::test::VirtualTime time;
    auto stage = std::make_shared<vorel::platform::Stage>(800, 500);
    auto room = std::make_shared<SceneVorel>();
    stage->addChild(room);
    room->setGrid(0, 0, 800, 500);
    room->update();
    EXPECT_FALSE(room->userList()->visible());
    EXPECT_FALSE(room->chatInput()->visible());

    room->userListButton()->setToggleSelected(true);
    EXPECT_TRUE(room->userList()->visible());
    // Twenty seconds with the list open give a periodic refresh time to come due; without a client
    // there is nobody to list.
    time->advance(20000);
    EXPECT_TRUE(room->userList()->dataProvider.empty());
    room->chatButton()->setToggleSelected(true);
    EXPECT_TRUE(room->chatInput()->visible());
    // The text typed below goes to whatever has the focus, so the test can't go on unless opening
    // the chat has moved it to the input.
    ASSERT_EQ(stage->focus(), room->chatInput()->textField);

    // Enter in the chat input with no room: the input empties to its blank and closes, and
    // nothing is sent, shown or logged as said.
    const QString logged = vorel::Log::text();
    stage->textInput(QStringLiteral("nobody hears this"));
    stage->keyDown(vorel::platform::KeyEvent::KEY_ENTER);
    room->sendChat(QStringLiteral("@3 nor this"));
    EXPECT_EQ(room->chatInput()->textField->text(), QStringLiteral(" "));
    EXPECT_FALSE(room->chatInput()->visible());
    EXPECT_FALSE(room->chatButton()->toggleSelected());
    EXPECT_TRUE(room->chatView()->liveLines().empty());
    EXPECT_EQ(vorel::Log::text(), logged);
    // Neither the controls nor the chat may create a client; only a started screen can have one.
    EXPECT_FALSE(room->jVorel2());
}

// Every control of the room at a window that differs from the design size on both axes: each
// keeps its corner and stretches as its anchors say.
TEST(SceneVorel, LaysOutEveryControlFromItsCorner) {
    vorel::test::VirtualTime time;
    constexpr double W = 960;
    constexpr double H = 600;
    auto stage = std::make_shared<vorel::platform::Stage>(int(W), int(H));
    auto room = std::make_shared<SceneVorel>();
    stage->addChild(room);
    room->setGrid(0, 0, W, H);
    room->update();
    using Element = std::shared_ptr<vorel::Interface>;
    // The corner is converted to stage coordinates, so controls in different grids can be compared
    // with the same window. The size is the one the layout assigned, not the extent of what is
    // drawn.
    const auto rect = [](const Element& element) {
        return QRectF(element->localToGlobal({0, 0}),
                      QSizeF(element->interfaceWidth, element->interfaceHeight));
    };
    // The cast gives null when the parent is not an Interface. A null element in the table is
    // caught by the ASSERT_TRUE in the loop before rect() uses it.
    const auto gridOf = [](const Element& element) {
        return std::dynamic_pointer_cast<vorel::Interface>(element->parent());
    };
    const auto childAt = [](const Element& container, int index) {
        return std::dynamic_pointer_cast<vorel::Interface>(container->getChildAt(index));
    };
    const Element grid = gridOf(room->fullUndoButton());
    const Element overlayGrid = gridOf(room->overlayDimming());
    // The title and the timer take the height of their type; what is below the timer follows.
    const double row = room->roomNameLabel()->interfaceHeight;
    ASSERT_GT(row, 20);
    // How far the two rows together exceed 60 pixels, which is the height that the fixed offsets
    // allow for. With a row of 36 this is 12, so the status label moves from 70 to 82 and the
    // retry button from 95 to 107.
    const double below = 2 * row - 60;
    // An x with W or a y with H in it ties a control to the right or bottom edge, and a size with
    // W or H stretches with the window. At 960 x 600 the exit button starts at 600 - 49 = 551, the
    // palette at 960 - 200 = 760, and the room name is 960 - 470 - 88 = 402 wide. The tool column
    // reaches 2 pixels past the top, left and bottom edges.
    const struct {
        const char* name;
        Element element;
        QRectF expected;
    } controls[] = {
        {"tool column", childAt(grid, 0), {-2, -2, 64, H + 4}},
        {"full undo", room->fullUndoButton(), {1, 1, 58, 48}},
        {"undo", room->undoButton(), {1, 51, 58, 48}},
        {"fit", room->fitButton(), {1, H - 300, 58, 48}},
        {"screenshot", room->screenshotButton(), {1, H - 249, 58, 48}},
        {"user list button", room->userListButton(), {1, H - 199, 58, 48}},
        {"name cursors", room->nameCursorButton(), {1, H - 149, 58, 48}},
        {"chat button", room->chatButton(), {1, H - 99, 58, 48}},
        {"exit", room->exitButton(), {1, H - 49, 58, 48}},
        {"room name", room->roomNameLabel(), {80, 0, W - 470 - 88, row}},
        {"timer", room->timerLabel(), {80, row, W - 470 - 88, row}},
        {"status", room->statusLabel(), {80, 70 + below, 400, 20}},
        {"retry", room->retryButton(), {80, 95 + below, 180, 30}},
        {"chat view", room->chatView(), {80, 0, W - 200, H}},
        {"chat input", room->chatInput(), {80, H - 40, W - 300, 40}},
        {"user list", room->userList(), {80, 100, 500, H - 250}},
        {"tool bar", room->toolBar(), {W - 470, 0, 340, 50}},
        {"colour box", room->colorPreview(), {W - 120, 0, 120, 50}},
        {"palette", room->palette(), {W - 200, 50, 200, 400}},
        {"dimming", room->overlayDimming(), {0, 0, W, H}},
        {"panel", childAt(overlayGrid, 1), {W - 320, 0, 320, H}},
        {"selector frame", gridOf(room->colorSelector()), {W - 300, 20, 280, 300}},
        {"decide", room->decideTile(), {W - 290, 350, 280, 40}},
        {"cancel", room->cancelTile(), {W - 290, 400, 280, 40}},
    };
    for (const auto& control : controls) {
        ASSERT_TRUE(control.element) << control.name;
        EXPECT_EQ(rect(control.element), control.expected) << control.name;
    }
    // The tool bar's four tools share its width.
    const auto& tools = room->toolBar()->buttons();
    ASSERT_EQ(tools.size(), 4u);
    // 340 / 4 gives each tool a cell of 85 pixels, of which it fills 83 and leaves 1 free on
    // either side. The first starts at 490 + 1 = 491 and the last at 491 + 3 * 85 = 746.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rect(tools[i]), QRectF(W - 470 + 1 + 85 * i, 0, 83, 50)) << "tool " << i;
}
