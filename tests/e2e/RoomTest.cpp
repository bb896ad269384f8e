// SPDX-License-Identifier: MIT
#include "app/SceneBrowser.h"
#include "app/SceneVorel.h"
#include "app/ToolTip.h"
#include "colour/ColorTileSet.h"
#include "colour/HSVColorSelector.h"
#include "draw/tools/Pencil.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/host/WebView.h"
#include "tests/e2e/AppFixture.h"
#include "ui/ButtonBar.h"
#include "ui/ColorPreviewTile.h"
#include "ui/FlatButton.h"
#include "ui/GameChat.h"
#include "ui/List.h"
#include "ui/MobileLabel.h"
#include "ui/MobileTextInput.h"
#include "ui/MobileTextInputDialog.h"
#include "ui/TileButton.h"

#include "platform/display/ContextMenu.h"
#include "ui/Dialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

namespace vorel::test {

namespace {

// Reads the label's text field on each call, so it can serve inside a waitUntil condition while
// the text is still changing.
QString text(const std::shared_ptr<MobileLabel>& label) {
    return label->textField()->text();
}

// Holds a pointer on a point for ms of real time, so the tools see frames pass.
void hold(int ms) {
    // The condition is never true, so waitUntil runs for the whole ms. Its result is dropped
    // because running out of time is the expected end here.
    waitUntil([] { return false; }, ms);
}

} // namespace

// Runs the room screen inside the application window against the in-process service. A test gets
// the screen from enterFromHub, waits for joined before it relies on jVorel2(), and may add a peer
// with secondClient. Input takes two ways: tap goes straight to the stage in stage coordinates,
// while mouse and drag send Qt events through the window. What depends on the service is waited
// for with waitUntil, since it arrives some time after the input.
class Room : public AppFixture {
protected:
    // Follows a room link of the hub page and waits until the room screen has joined.
    std::shared_ptr<SceneVorel> enterFromHub(const QString& id) {
        // A fatal assertion needs a function that returns void, so this one only records the
        // failure. The caller stops the test when it gets null.
        EXPECT_TRUE(waitForPage(QStringLiteral("Rooms")));
        clickLink(QStringLiteral("room/?id=") + id);
        // A screen that exists may still be connecting or asking for a keyword, so a non-null
        // result does not mean that the room is joined.
        if (!waitUntil([&] { return screen<SceneVorel>() != nullptr; }, 10000))
            return nullptr;
        return screen<SceneVorel>();
    }

    // jVorel2() is null before a keyword is accepted and again after leaving, so it is tested
    // before it is used. The name label counts too, because tests read it right after joining.
    static bool joined(const std::shared_ptr<SceneVorel>& room) {
        return room->jVorel2() && room->jVorel2()->connected() && !text(room->roomNameLabel()).isEmpty();
    }

    // Another member of the same room, as a second device would be.
    std::shared_ptr<JVorel2> secondClient(const SceneVorel& room, const QString& name) {
        // Id, key and clear time are taken from the screen's own room, so call this once that room
        // has joined.
        auto client = std::make_shared<JVorel2>(room.roomId(), room.roomKey(), room.clearTime(),
                                                QStringLiteral("127.0.0.1"));
        // The port is asked of the running service. It and the name are set before open(), so the
        // connection starts with them.
        client->roomPort = service->roomPort();
        client->userScreenName = name;
        client->open();
        // The fixture keeps the client alive past the test body, so TearDown can dispose it even
        // when a failed ASSERT leaves the test early.
        _clients.push_back(client);
        return client;
    }

    // The point is in the target's own coordinates, by default just inside its top left corner.
    // Press and release follow each other without a pause, which makes this a short press; a long
    // press needs a hold between the two.
    void tap(const std::shared_ptr<platform::DisplayObject>& target, QPointF local = {10, 10}) {
        // Converted once, before the press: the target may move or hide in answer to it, and the
        // release must still land on the same spot.
        const QPointF point = target->localToGlobal(local);
        stage->pointerDown(point);
        stage->pointerUp(point);
    }

    // A left-button event of the real mouse, sent to the window.
    void mouse(QEvent::Type type, QPointF at) {
        // In Qt, button is what caused the event and buttons is what is down afterwards. A press
        // is left and left, a release left and none, a move none and left, so a move counts as
        // part of a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, window->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so a check right after mouse() already sees the
        // effect. It does not take ownership, which is why the event can live on the stack.
        QApplication::sendEvent(window.get(), &event);
    }
    void drag(QPointF from, QPointF to) {
        mouse(QEvent::MouseButtonPress, from);
        // Ten equal steps, each after a 20 ms pause so that frames pass in between. From (300,
        // 300) to (500, 350) a step is 20 right and 5 down: the first move goes to (320, 305) and
        // the tenth exactly to the end point, where the button is released.
        for (int step = 1; step <= 10; ++step) {
            hold(20);
            mouse(QEvent::MouseMove, from + (to - from) * step / 10);
        }
        mouse(QEvent::MouseButtonRelease, to);
    }
    // Dividing by 2.0 keeps the half pixel of an odd width or height.
    static QPointF centreOf(const std::shared_ptr<Interface>& element) {
        return element->localToGlobal({element->interfaceWidth / 2.0, element->interfaceHeight / 2.0});
    }

    void TearDown() override {
        // The extra clients go first, before the base class takes down what it set up for them to
        // connect to.
        for (const std::shared_ptr<JVorel2>& client : _clients)
            client->dispose();
        AppFixture::TearDown();
    }

private:
    std::vector<std::shared_ptr<JVorel2>> _clients;
};

TEST_F(Room, ARoomLinkOfTheHubPageOpensTheRoomAndExitReturnsToThatPage) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    // Entering may already be done by the time the screen is there (the service is in-process);
    // until then the status says so.
    if (!joined(room)) {
        EXPECT_EQ(text(room->statusLabel()), Localizer::from(QStringLiteral("CONNECTING")));
    }
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    EXPECT_EQ(room->roomId(), QStringLiteral("1"));
    // The label is the room's name followed by the number of members in brackets; here the screen
    // is alone in the room.
    EXPECT_EQ(text(room->roomNameLabel()), QStringLiteral("Open room (1)"));
    EXPECT_TRUE(text(room->statusLabel()).isEmpty());
    // The timer is not part of joined, so it gets its own wait. Only the colon is checked, as the
    // digits depend on the moment.
    EXPECT_TRUE(waitUntil([&] { return text(room->timerLabel()).contains(QLatin1Char(':')); }, 5000));
    EXPECT_FALSE(SceneBrowser::webView()->isPlaced());
    // Controls keep their corners: the exit button sits at the window's bottom left.
    EXPECT_EQ(room->exitButton()->localToGlobal({0, 0}), QPointF(1, WINDOW_HEIGHT - 49));
    // The colour box starts 120 pixels left of the window's right edge and touches its top edge.
    EXPECT_EQ(room->colorPreview()->localToGlobal({0, 0}), QPointF(WINDOW_WIDTH - 120, 0));
    saveScreenshot(QStringLiteral("e2e-room.png"));

    tap(room->exitButton());
    ASSERT_TRUE(waitUntil([&] { return screen<SceneBrowser>() != nullptr; }));
    // There is no wait for the page here: the web view must show the same page as soon as the
    // browser screen is back.
    EXPECT_EQ(SceneBrowser::webView()->title(), QStringLiteral("Rooms"));
    EXPECT_TRUE(SceneBrowser::webView()->isPlaced());
    // The test still holds the room, so it can see that leaving dropped the connection object even
    // though the screen is no longer shown.
    EXPECT_FALSE(room->jVorel2());
}

TEST_F(Room, AKeywordRoomPromptsRefusesAWrongKeywordAndAdmitsTheRightOne) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("2"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return room->keywordPrompt() != nullptr; }, 10000));
    // This pointer is kept so that the prompt that follows a refusal can be told from the first
    // one.
    const std::shared_ptr<MobileTextInputDialog> first = room->keywordPrompt();
    EXPECT_EQ(first->label()->textField()->text(), QStringLiteral("Require Keyword"));
    // The prompt has the keyboard at once, and the keyword shows as bullets.
    EXPECT_EQ(stage->focus(), first->input()->textField);
    EXPECT_TRUE(first->input()->textField->displayAsPassword());
    // Typed through the window instead of set on the field, so the text arrives only if the focus
    // is right. text() gives the plain keyword although the field shows bullets.
    QTest::keyClicks(window.get(), QStringLiteral("plum"));
    EXPECT_EQ(first->input()->textField->text(), QStringLiteral("plum"));
    saveScreenshot(QStringLiteral("e2e-room-keyword.png"));

    // Then its OK tile: refused, the prompt comes back and says the keyword was wrong.
    tap(first->decideButton(), {40, 30});
    // The prompt may be null between the two dialogs, so both halves are needed. Because first is
    // still held, the new dialog cannot get the same address, and comparing the pointers is
    // reliable.
    ASSERT_TRUE(waitUntil([&] { return room->keywordPrompt() && room->keywordPrompt() != first; }, 10000));
    EXPECT_FALSE(room->jVorel2());
    const std::shared_ptr<MobileTextInputDialog> second = room->keywordPrompt();
    EXPECT_TRUE(
        second->label()->textField()->text().contains(Localizer::from(QStringLiteral("WRONG_KEYWORD"))));
    // Guards the check above: if the lookup merely gave back its key, a prompt showing the raw key
    // would pass as well.
    EXPECT_NE(Localizer::from(QStringLiteral("WRONG_KEYWORD")), QStringLiteral("WRONG_KEYWORD"));
    EXPECT_TRUE(second->input()->textField->displayAsPassword());
    hold(400);
    saveScreenshot(QStringLiteral("e2e-room-keyword-wrong.png"));

    // This time the Enter key.
    QTest::keyClicks(window.get(), QString::fromLatin1(KEYWORD));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    EXPECT_FALSE(room->keywordPrompt());
    EXPECT_EQ(room->roomName(), QStringLiteral("Keyword room"));
}

TEST_F(Room, CancellingTheKeywordPromptLeavesForTheHub) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("2"));
    ASSERT_TRUE(room);
    // The cancel button can be reached only through the prompt, which is null until the screen has
    // learned that the room needs a keyword.
    ASSERT_TRUE(waitUntil([&] { return room->keywordPrompt() != nullptr; }, 10000));
    tap(room->keywordPrompt()->cancelButton(), {20, 20});
    ASSERT_TRUE(waitUntil([&] { return screen<SceneBrowser>() != nullptr; }));
    EXPECT_TRUE(waitForPage(QStringLiteral("Rooms")));
}

TEST_F(Room, TouchesOnTheCanvasSendStrokesThatASecondClientReceives) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const std::shared_ptr<JVorel2> other = secondClient(*room, QStringLiteral("other"));
    // The screen's own label reaching 2 shows that the second client is a member, so the stroke is
    // not drawn before there is somebody to receive it.
    ASSERT_TRUE(
        waitUntil([&] { return text(room->roomNameLabel()) == QStringLiteral("Open room (2)"); }, 10000));
    // The room opens with an animated fit of the paper; a stroke begun during it starts under the
    // view of that moment, so this one waits until the view has settled.
    const std::shared_ptr<JVorel2> canvas = room->jVorel2();
    // isVector() being false is not enough by itself, as that could also hold before the fit has
    // begun; a matrix that is no longer the identity rules this out.
    ASSERT_TRUE(waitUntil([&] { return !canvas->isVector() && !canvas->renderMatrix.isIdentity(); }, 5000));
    // Moving without pressing lets the canvas work out where (400, 300) lies on the paper. That
    // point is kept now, because the touch moves on, and is looked for in the received stroke
    // later.
    stage->pointerMove({400, 300});
    const QPointF firstPoint = canvas->getMousePoint();

    stage->touchBegin(1, {400, 300});
    // Each step is 20 right and 10 down, from (420, 310) to (600, 400), which is also where the
    // touch ends.
    for (int step = 1; step <= 10; ++step) {
        hold(20);
        stage->touchMove(1, QPointF(400 + step * 20, 300 + step * 10));
    }
    stage->touchEnd(1, {600, 400});
    ASSERT_TRUE(waitUntil([&] { return !other->fullLog.empty(); }, 10000));
    // This refers to an entry inside the log, so it is used only before the undo below adds
    // another one; a growing container may move its entries.
    const VorelData& stroke = other->fullLog.front();
    EXPECT_EQ(stroke.code, JVorel2::CODE_ROOM_DRAW_DATA);
    EXPECT_EQ(stroke.request->value(QStringLiteral("userScreenName")).toString(),
              SceneVorel::userScreenName());
    // The screen starts with the pencil in the palette's colour and size 2.
    ASSERT_TRUE(stroke.data);
    EXPECT_TRUE(stroke.data->startsWith(QStringLiteral("000")));
    EXPECT_TRUE(stroke.data->contains(Pencil::encodePoint(firstPoint)))
        << "the stroke starts under the finger";
    // The sender's own log gets the stroke as well. Waiting for it makes sure that Back has a
    // stroke to take away.
    ASSERT_TRUE(waitUntil([&] { return room->jVorel2()->fullLog.size() == 1; }, 5000));
    saveScreenshot(QStringLiteral("e2e-room-stroke.png"));

    // Back is undo: the stroke goes for everyone, and the application stays.
    EXPECT_TRUE(stage->keyDown(platform::KeyEvent::KEY_BACK));
    // Undo does not shorten the log. It adds a removal as a second entry, so the size goes from 1
    // to 2.
    ASSERT_TRUE(waitUntil([&] { return other->fullLog.size() == 2; }, 5000));
    EXPECT_EQ(other->fullLog.back().code, JVorel2::CODE_ROOM_REMOVE_LIST);
    EXPECT_EQ(host.quitCount, 0);
    // Now nothing is left to undo. Back must still be reported as handled, and must neither quit
    // the application nor leave the room.
    EXPECT_TRUE(stage->keyDown(platform::KeyEvent::KEY_BACK));
    EXPECT_EQ(host.quitCount, 0);
    EXPECT_NE(screen<SceneVorel>(), nullptr);
}

// The keys of a desktop keyboard: Escape closes the nearest dialog, overlay, palette or chat input
// and never undoes; Ctrl+Z undoes.
TEST_F(Room, EscapeClosesWhatIsNearestAndNeverUndoesWhileCtrlZUndoes) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const std::shared_ptr<JVorel2> canvas = room->jVorel2();
    ASSERT_TRUE(waitUntil([&] { return !canvas->isVector() && !canvas->renderMatrix.isIdentity(); }, 5000));
    // This stroke is what a wrong undo would show up on: the log would grow to 2 and the undo list
    // would become empty.
    drag({300, 300}, {500, 350});
    ASSERT_TRUE(waitUntil([&] { return canvas->fullLog.size() == 1; }, 5000));
    ASSERT_EQ(canvas->undoList.size(), 1u);
    // Goes through the window's key handling, not straight to the stage, so the Qt key is
    // translated on the way.
    const auto escape = [&] { QTest::keyClick(window.get(), Qt::Key_Escape); };

    // The palette.
    tap(room->colorPreview());
    ASSERT_TRUE(room->palette()->visible());
    escape();
    EXPECT_FALSE(room->palette()->visible());

    // The colour selector, opened by a long mouse press on the colour box, and its colour-code
    // dialog over it: the first Escape closes the dialog alone, the second the selector.
    mouse(QEvent::MouseButtonPress, centreOf(room->colorPreview()));
    // One second between press and release makes this a long press, which opens the selector. A
    // short click on the same box opens the palette.
    hold(1000);
    mouse(QEvent::MouseButtonRelease, centreOf(room->colorPreview()));
    ASSERT_TRUE(room->colorOverlay()->visible());
    const std::shared_ptr<platform::ContextMenu> menu = stage->contextMenuAt(centreOf(room->colorSelector()));
    // front() on an empty list is undefined, so both the menu and its items are checked before the
    // first item is chosen.
    ASSERT_TRUE(menu && !menu->customItems.empty());
    menu->customItems.front()->select();
    std::shared_ptr<Dialog> dialog;
    // The dialog is put directly on the stage, so it is found among the stage's children. The loop
    // does not stop at a match, so the last one is taken.
    for (const auto& child : stage->children())
        if (auto found = std::dynamic_pointer_cast<Dialog>(child))
            dialog = found;
    ASSERT_TRUE(dialog);
    hold(300);
    escape();
    // The dialog may take a moment to leave the stage, hence the wait. The pointer held here keeps
    // it alive, so its parent can still be asked for.
    EXPECT_TRUE(waitUntil([&] { return dialog->parent() == nullptr; }, 2000));
    EXPECT_TRUE(room->colorOverlay()->visible());
    escape();
    EXPECT_FALSE(room->colorOverlay()->visible());

    // The user list.
    tap(room->userListButton());
    ASSERT_TRUE(room->userList()->visible());
    escape();
    EXPECT_FALSE(room->userList()->visible());
    // The button has to come up together with the list; if it stayed down, the next tap would
    // switch it off instead of opening the list.
    EXPECT_FALSE(room->userListButton()->toggleSelected());

    // The chat input.
    tap(room->chatButton());
    ASSERT_TRUE(room->chatInput()->visible());
    escape();
    EXPECT_FALSE(room->chatInput()->visible());
    EXPECT_FALSE(room->chatButton()->toggleSelected());

    // A removal would reach the log only after a trip through the service. Without this pause the
    // count could be read before a wrongly sent one had arrived.
    hold(300);
    EXPECT_EQ(canvas->fullLog.size(), 1u) << "Escape sent a removal";
    EXPECT_EQ(canvas->undoList.size(), 1u);
    EXPECT_EQ(host.quitCount, 0);

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // The undo list empties within the key press, while the removal comes back through the service
    // and has to be waited for.
    EXPECT_TRUE(canvas->undoList.empty());
    ASSERT_TRUE(waitUntil([&] { return canvas->fullLog.size() == 2; }, 5000));
    EXPECT_EQ(canvas->fullLog.back().code, JVorel2::CODE_ROOM_REMOVE_LIST);
}

// The pencil shows as chosen from the start, and the colour picker's colour becomes the drawing
// colour and the colour box's.
// The colour box and the palette tiles show no icon that says what a click or a hold does:
// resting the pointer on them says it, and pressing hides it again.
TEST_F(Room, TheColourBoxAndThePaletteTilesSayWhatAClickAndAHoldDo) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    // Moves the pointer, waits 200 ms beyond the tip's delay and returns a copy of what the host
    // was told to show, so later events do not change the result.
    const auto rest = [&](QPointF at) {
        mouse(QEvent::MouseMove, at);
        hold(int(ToolTip::DELAY_MS) + 200);
        return host.toolTip;
    };

    const QPointF colourBox = centreOf(room->colorPreview());
    EXPECT_EQ(rest(colourBox), QStringLiteral("描画色：クリックでパレット、長押しで色を作る"));
    // The tip must go with the press itself, so it is checked without a wait. The release then
    // completes a click, which opens the palette whose tiles are tested next.
    mouse(QEvent::MouseButtonPress, colourBox);
    EXPECT_TRUE(host.toolTip.isEmpty());
    mouse(QEvent::MouseButtonRelease, colourBox);
    ASSERT_TRUE(room->palette()->visible());

    // The language is shared by the whole program, so the current one is kept here and set back at
    // the end of the test. The first tip is expected in that language, the tiles' tips in English.
    const QString shownLanguage = Localizer::language();
    Localizer::setLanguage(QStringLiteral("en"));
    for (const auto& [column, row] : {std::pair(0, 0), std::pair(1, 3)}) {
        const std::shared_ptr<ColorPreviewTile> tile = room->palette()->tileAt(column, row);
        EXPECT_EQ(rest(centreOf(tile)),
                  QStringLiteral("Click a colour to draw with it; hold it to change it"));
        // Leaving a tile hides its tip without any press. It also means that the next tile is
        // entered afresh.
        mouse(QEvent::MouseMove, centreOf(room->jVorel2()));
        EXPECT_TRUE(host.toolTip.isEmpty());
    }
    const QPointF grey = centreOf(room->palette()->tileAt(0, 1));
    // The tip must be showing before the press, or finding it empty afterwards would prove
    // nothing.
    ASSERT_FALSE(rest(grey).isEmpty());
    mouse(QEvent::MouseButtonPress, grey);
    EXPECT_TRUE(host.toolTip.isEmpty());
    mouse(QEvent::MouseButtonRelease, grey);
    Localizer::setLanguage(shownLanguage);
}

TEST_F(Room, ThePencilShowsChosenAndThePickedColourIsDrawnWith) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    // Index 0 is the pencil and 3 the colour picker, the same numbers that activeToolIndex()
    // gives. The buttons are checked before the wait for joining, so the pencil has to be chosen
    // without it.
    const auto& tools = room->toolBar()->buttons();
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_TRUE(tools[0]->toggleSelected());
    EXPECT_FALSE(tools[3]->toggleSelected());
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const std::shared_ptr<JVorel2> canvas = room->jVorel2();
    ASSERT_TRUE(waitUntil([&] { return !canvas->isVector() && !canvas->renderMatrix.isIdentity(); }, 5000));
    EXPECT_EQ(canvas->activeToolIndex(), 0);

    // A wide red stroke, then black again from the palette.
    canvas->pencil()->setSize(40);
    tap(room->colorPreview());
    tap(room->palette()->tileAt(0, 3), {20, 20});
    ASSERT_EQ(canvas->color, 0xFFFF0000u);
    drag({300, 300}, {500, 300});
    // Back to black, so that red after picking can come only from the canvas and not from a colour
    // that was still set.
    tap(room->colorPreview());
    tap(room->palette()->tileAt(0, 0), {20, 20});
    ASSERT_EQ(canvas->color, 0xFF000000u);
    ASSERT_TRUE(waitUntil([&] { return canvas->fullLog.size() == 1; }, 5000));
    hold(300);

    // The picker on the red stroke.
    tap(tools[3], {20, 20});
    EXPECT_TRUE(tools[3]->toggleSelected());
    EXPECT_FALSE(tools[0]->toggleSelected());
    EXPECT_EQ(canvas->activeToolIndex(), 3);
    mouse(QEvent::MouseButtonPress, {400, 300});
    mouse(QEvent::MouseButtonRelease, {400, 300});
    EXPECT_EQ(canvas->color, 0xFFFF0000u);
    // The canvas holds alpha, red, green and blue in one number, while the box keeps them apart:
    // 0xFFFF0000 becomes the colour 0xFF0000 and the alpha 1.0.
    EXPECT_EQ(room->colorPreview()->tileColor, 0xFF0000u);
    EXPECT_EQ(room->colorPreview()->tileAlpha, 1.0);
    EXPECT_EQ(room->colorSelector()->getColorToRGB(), 0xFFFF0000u);

    // And the pencil draws with it.
    tap(tools[0], {20, 20});
    drag({300, 450}, {500, 450});
    ASSERT_TRUE(waitUntil([&] { return canvas->fullLog.size() == 2; }, 5000));
    hold(300);
    const QImage shot = saveScreenshot(QStringLiteral("e2e-room-picked-colour.png"));
    // (400, 450) is the middle of the second stroke and 150 pixels below the first, so the red
    // found there belongs to the new one.
    EXPECT_EQ(shot.pixel(400, 450), qRgb(255, 0, 0));
}

// At every window size the room's title and timer show whole, in the window, clear of the tool
// bar and the colour box; and the view, never touched, stays fitted to the window.
TEST_F(Room, TheTitleAndTimerAreNeverCutOrCoveredAndAResizeRefits) {
    // The title is long enough to fit the larger windows but not the narrowest, so both the full
    // and the shortened form get tested.
    service->database().createRoom(
        {QStringLiteral("77"), QStringLiteral("Atelier of the long evening light"), {}, {}, 30, 1});
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("77"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const QString title = QStringLiteral("Atelier of the long evening light (1)");
    const auto globalRect = [](const std::shared_ptr<Interface>& element) {
        return QRectF(element->localToGlobal({0, 0}),
                      QSizeF(element->interfaceWidth, element->interfaceHeight));
    };
    // Measures the text itself, not the label's box, since an empty part of the box may lie under
    // another control without hiding anything.
    const auto textRect = [](const std::shared_ptr<MobileLabel>& label) {
        const auto& field = label->textField();
        return QRectF(field->localToGlobal({0, 0}), QSizeF(field->textWidth(), field->textHeight()));
    };
    struct Size {
        int width, height;
        bool fullTitle;
    };
    // The same room goes through all the sizes in turn, growing and then shrinking, so each one is
    // reached by a resize and not by a new layout from scratch.
    for (const Size size : {Size{800, 500, true}, Size{960, 720, true}, Size{1280, 720, true},
                            Size{640, 480, true}, Size{420, 400, false}}) {
        window->resize(size.width, size.height);
        // The stage may take on the window's size later than resize() returns. The hold that
        // follows gives layout and view time to settle before they are measured.
        ASSERT_TRUE(waitUntil(
            [&] { return stage->stageWidth() == size.width && stage->stageHeight() == size.height; }));
        hold(600);
        const QString name = QStringLiteral("e2e-room-heading-%1x%2.png").arg(size.width).arg(size.height);
        const QImage shot = saveScreenshot(name);
        const QRectF windowRect(0, 0, size.width, size.height);
        const QRectF covers[] = {globalRect(room->toolBar()), globalRect(room->colorPreview())};
        for (const auto& label : {room->roomNameLabel(), room->timerLabel()}) {
            const QRectF text = textRect(label);
            EXPECT_TRUE(windowRect.contains(text)) << name.toStdString();
            for (const QRectF& cover : covers)
                EXPECT_FALSE(text.intersects(cover)) << name.toStdString();
            // Its type is drawn there, and no row of it touches the window's top edge.
            int ink = 0;
            // Counts pixels darker than 100 on the scale from 0, black, to 255, white. More than
            // 20 of them show that letters were really drawn and that the rectangle is not just
            // empty.
            for (int y = int(text.top()); y < int(text.bottom()); ++y)
                for (int x = int(text.left()); x < int(text.right()); ++x)
                    ink += qGray(shot.pixel(x, y)) < 100;
            EXPECT_GT(ink, 20) << name.toStdString();
            EXPECT_GT(text.top(), 0);
        }
        const QString shown = room->roomNameLabel()->textField()->text();
        if (size.fullTitle) {
            EXPECT_EQ(shown, title) << name.toStdString();
        } else {
            // 0x2026 is the ellipsis. Without it the rest must be the beginning of the title:
            // "Atelier of…" gives "Atelier of", which passes. The member count may be cut away
            // with the end.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1)))
                << name.toStdString() << " " << shown.toStdString();
        }
        const QRectF paper = room->jVorel2()->renderMatrix.mapRect(QRectF(0, 0, 1920, 1080));
        // The smaller ratio lets the whole paper fit. At 800 by 500 the ratios are about 0.417 and
        // 0.463, so the paper is 800 wide and 450 high, with its centre at y 250.
        const double scale = std::min(size.width / 1920.0, size.height / 1080.0);
        EXPECT_NEAR(paper.width(), 1920 * scale, 0.01) << name.toStdString();
        EXPECT_NEAR(paper.center().y(), size.height / 2.0, 0.01) << name.toStdString();
    }
}

TEST_F(Room, ChatAndDirectMessagesByIndexRoundTrip) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const std::shared_ptr<JVorel2> other = secondClient(*room, QStringLiteral("other"));
    QStringList heard;
    // Runs when a message arrives while a wait is going on. Each check below takes its line out of
    // the list, so the next wait starts from an empty one.
    other->onChatReceive = [&](const QString& name, const QString& message, quint32) {
        heard.append(name + QStringLiteral(": ") + message);
    };
    ASSERT_TRUE(
        waitUntil([&] { return text(room->roomNameLabel()) == QStringLiteral("Open room (2)"); }, 10000));

    // Chat through the chat input: the button opens it, Enter sends and closes it.
    tap(room->chatButton());
    ASSERT_TRUE(room->chatInput()->visible());
    EXPECT_EQ(stage->focus(), room->chatInput()->textField);
    // The two leading blanks must be gone when the other client hears the message.
    stage->textInput(QStringLiteral("  good evening"));
    stage->keyDown(platform::KeyEvent::KEY_ENTER);
    EXPECT_FALSE(room->chatInput()->visible());
    EXPECT_FALSE(room->chatButton()->toggleSelected());
    // After sending, the field holds one blank and is not empty.
    EXPECT_EQ(room->chatInput()->textField->text(), QStringLiteral(" "));
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }, 5000));
    EXPECT_EQ(heard.takeFirst(), SceneVorel::userScreenName() + QStringLiteral(": good evening"));

    // The user list, longest in the room first; choosing a member addresses them by index.
    tap(room->userListButton());
    ASSERT_TRUE(room->userList()->visible());
    ASSERT_EQ(room->userList()->dataProvider.size(), 2u);
    // This screen joined before the other client, so its row comes first.
    EXPECT_EQ(room->userList()->dataProvider[0].value(QStringLiteral("name")).toString(),
              SceneVorel::userScreenName());
    const QVariantMap otherRow = room->userList()->dataProvider[1];
    EXPECT_EQ(otherRow.value(QStringLiteral("name")).toString(), QStringLiteral("other"));
    // Both clients live in one process and share its system id, of which the row shows the first
    // six characters.
    EXPECT_EQ(otherRow.value(QStringLiteral("sid")).toString(), JVorel2::systemId().left(6));
    saveScreenshot(QStringLiteral("e2e-room-users.png"));

    tap(room->userList()->itemAt(1), {100, 10});
    // The index is read from the row and not assumed; an index of 2 would give "@2 ".
    const QString address =
        QStringLiteral("@") + otherRow.value(QStringLiteral("index")).toString() + QLatin1Char(' ');
    EXPECT_TRUE(room->chatInput()->visible());
    EXPECT_EQ(room->chatInput()->textField->text(), address);
    // The caret has to stand behind the address, or the typed message would go in front of it and
    // the text would no longer begin with the index.
    EXPECT_EQ(room->chatInput()->textField->caretIndex(), address.size());
    stage->textInput(QStringLiteral("just you"));
    stage->keyDown(platform::KeyEvent::KEY_ENTER);
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }, 5000));
    // A direct message arrives with sender and receiver joined by an arrow in the name, which
    // tells it from ordinary chat.
    EXPECT_EQ(heard.takeFirst(), SceneVorel::userScreenName() + QStringLiteral("→other: just you"));

    // Without the blank after the digits it is ordinary chat.
    room->sendChat(QStringLiteral("@12hello"));
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }, 5000));
    EXPECT_EQ(heard.takeFirst(), SceneVorel::userScreenName() + QStringLiteral(": @12hello"));

    // And the other way round: what the other member says shows in the chat view.
    other->sendChat(QStringLiteral("hello back"));
    ASSERT_TRUE(waitUntil([&] { return !room->chatView()->liveLines().empty(); }, 5000));
    saveScreenshot(QStringLiteral("e2e-room-chat.png"));
}

TEST_F(Room, ThePaletteAndTheColourSelectorChangeTheDrawingColour) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("1"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    const std::shared_ptr<ColorTileSet> palette = room->palette();
    // The alpha goes into the top byte and the colour is masked to its lower 24 bits, so that the
    // two cannot mix: 0xFF0000 with alpha 255 gives 0xFFFF0000.
    EXPECT_EQ(room->jVorel2()->color, (palette->color() & 0xFFFFFF) | (palette->alphaValue() << 24));

    tap(room->colorPreview(), {60, 25});
    ASSERT_TRUE(palette->visible());
    const std::shared_ptr<ColorPreviewTile> tile = palette->tileAt(1, 2);
    ASSERT_TRUE(tile);
    tap(tile, {20, 20});
    hold(100);
    EXPECT_FALSE(palette->visible());
    const quint32 chosen = (palette->color() & 0xFFFFFF) | (palette->alphaValue() << 24);
    EXPECT_EQ(palette->activeTile(), tile);
    EXPECT_EQ(room->jVorel2()->color, chosen);
    EXPECT_EQ(room->colorPreview()->tileColor, chosen & 0xFFFFFF);
    // The selector shows it too, as near as its hue, saturation and value bytes can.
    const quint32 shown = room->colorSelector()->getColorToRGB();
    // Compares blue, green, red and alpha one by one. A difference of up to 4 is allowed, because
    // turning a colour into hue, saturation and value bytes and back rounds it.
    for (int shift : {0, 8, 16, 24})
        EXPECT_NEAR(int((shown >> shift) & 0xFF), int((chosen >> shift) & 0xFF), 4) << shift;

    // A long press on the preview opens the selector; a tap on the dimming closes it unchanged.
    const QPointF preview = room->colorPreview()->localToGlobal({60, 25});
    // Begin and end carry the same touch id, so they count as one finger held for a second.
    stage->touchBegin(7, preview);
    hold(1000);
    stage->touchEnd(7, preview);
    ASSERT_TRUE(room->colorOverlay()->visible());
    EXPECT_FALSE(palette->visible());
    tap(room->overlayDimming(), {100, 300});
    EXPECT_FALSE(room->colorOverlay()->visible());
    EXPECT_EQ(room->jVorel2()->color, chosen);

    stage->touchBegin(7, preview);
    hold(1000);
    stage->touchEnd(7, preview);
    ASSERT_TRUE(room->colorOverlay()->visible());
    // Half transparent on purpose, so that the alpha has to travel along. The value is read back
    // before comparing, as the selector may round it.
    room->colorSelector()->setColorFromRGB(0x8033AA55);
    const quint32 selected = room->colorSelector()->getColorToRGB();
    saveScreenshot(QStringLiteral("e2e-room-colour.png"));
    tap(room->decideTile(), {140, 20});
    hold(100);
    EXPECT_FALSE(room->colorOverlay()->visible());
    // Pressing the tile hands the selector's colour on to the canvas, the palette and the box, and
    // all three must agree.
    EXPECT_EQ(room->jVorel2()->color, selected);
    EXPECT_EQ(palette->color() & 0xFFFFFF, selected & 0xFFFFFF);
    EXPECT_EQ(palette->alphaValue(), selected >> 24);
    EXPECT_EQ(room->colorPreview()->tileColor, selected & 0xFFFFFF);
}

TEST_F(Room, ARoomWithoutAClearIntervalJoinsWithOneMinute) {
    for (const int minutes : {0, -5}) {
        // The two rounds make the ids zero0 and zero5, so the second room does not clash with the
        // first.
        const QString id = QStringLiteral("zero%1").arg(-minutes);
        service->database().createRoom({id, QStringLiteral("No interval"), {}, {}, minutes, 1});
        // Starts the room without the hub page. In the second round this takes the place of the
        // first room, so the screen is asked for again after the call.
        main->startSceneVorel(id);
        const std::shared_ptr<SceneVorel> room = screen<SceneVorel>();
        ASSERT_TRUE(room);
        ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000)) << minutes;
        EXPECT_EQ(room->clearTime(), 1) << minutes;
    }
}

TEST_F(Room, TheScreenshotReachesTheSaveDialogAsAPngUnderTheRoomsNameAndTime) {
    const std::shared_ptr<SceneVorel> room = enterFromHub(QStringLiteral("3"));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return joined(room); }, 10000));
    tap(room->screenshotButton());
    ASSERT_EQ(host.savedFiles.size(), 1u);
    const auto& saved = host.savedFiles.front();
    // The name is the room's, then eight digits of date beginning with 20 and six of time. The
    // pattern is anchored at both ends, so nothing else may be in it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Recorded room_20[0-9]{6}_[0-9]{6}\\.png$"))
                    .match(saved.suggestedName)
                    .hasMatch())
        << qPrintable(saved.suggestedName);
    QImage picture;
    // Naming the format makes the load fail if the bytes are any other kind of picture.
    ASSERT_TRUE(picture.loadFromData(saved.bytes, "PNG"));
    // The current view, one pixel wider and higher, with the paper's white behind the strokes.
    EXPECT_EQ(picture.size(), QSize(WINDOW_WIDTH + 1, WINDOW_HEIGHT + 1));
    // A QColor made from a pixel drops its alpha. An empty transparent pixel would come out black
    // and fail, so this does show that the paper was painted.
    EXPECT_EQ(QColor(picture.pixel(WINDOW_WIDTH / 2 - 100, WINDOW_HEIGHT - 100)), QColor(Qt::white));
}

} // namespace vorel::test
