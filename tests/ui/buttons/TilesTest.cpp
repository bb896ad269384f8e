// SPDX-License-Identifier: MIT
#include "platform/display/Stage.h"
#include "platform/host/StageWidget.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/buttons/ButtonsTestSupport.h"
#include "ui/ColorPreviewTile.h"
#include "ui/Log.h"
#include "ui/MobileLabel.h"
#include "ui/MobileTextInput.h"
#include "ui/TileButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using vorel::ColorPreviewTile;
using vorel::MobileLabel;
using vorel::MobileTextInput;
using vorel::TileButton;
using vorel::TileObject;
using vorel::platform::Stage;
using vorel::test::VirtualTime;
using Log = std::vector<std::string>;

namespace {

// Exposes the node that carries the tile's motion.
template <class Tile = TileObject> struct MotionProbe : Tile {
    // The this-> is required: the base depends on the template parameter, so a plain name would
    // not be looked up in it.
    const vorel::platform::Sprite& motion() const { return *this->_container3D; }
    const vorel::platform::Sprite& content() const { return *this->_content; }
};

// A copy of the values at one moment, so that a pose can still be checked after the animation has
// moved on.
struct Pose {
    double rotationX, rotationY, rotationZ, z;
};

template <class Tile> Pose poseOf(const MotionProbe<Tile>& tile) {
    const auto& m = tile.motion();
    return {m.rotationX(), m.rotationY(), m.rotationZ(), m.z()};
}

// A 120 x 60 tile at (100, 100) on an 800 x 500 stage, with every callback logged.
struct TileOnStage {
    // The grid and colour are set before update(), and the callbacks are attached last, so nothing
    // from the set-up reaches the log.
    TileOnStage() {
        tile->setGrid(100, 100, 120, 60);
        tile->tileColor = 0x3A7BD5;
        tile->update();
        stage->addChild(tile);
        // The handlers capture this, so the fixture must not be copied or moved once built.
        const auto record = [this](const char* name) { return [this, name] { log.emplace_back(name); }; };
        tile->onMouseDown = record("down");
        tile->onMouseUp = record("up");
        tile->onMouseOver = record("over");
        tile->onMouseOut = record("out");
        tile->onMouseMiddleClick = record("middle");
        tile->onRelease = record("release");
        tile->onReleaseOutside = record("releaseOutside");
        tile->onTouchBegin = record("touchBegin");
        tile->onTouchEnd = record("touchEnd");
    }
    Pose pose() const { return poseOf(*tile); }
    // Empties the log as it returns it, so the next expectation sees just what came after this
    // call.
    Log take() { return std::exchange(log, {}); }

    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
    std::shared_ptr<MotionProbe<>> tile = std::make_shared<MotionProbe<>>();
    Log log;
};

// The tile covers x 100 to 220 and y 100 to 160, so its middle is (100 + 60, 100 + 30); FAR_AWAY
// lies well outside it.
constexpr QPointF CENTRE(160, 130);
constexpr QPointF FAR_AWAY(600, 400);

// A two-colour checker like the palette's transparency pattern.
std::shared_ptr<const QImage> checker() {
    // The grey cells are the top left and bottom right 8 x 8 squares; the other two keep the white
    // fill. The painter is declared after the image, so it is destroyed, and its painting ended,
    // before the caller gets the picture.
    auto image = std::make_shared<QImage>(16, 16, QImage::Format_ARGB32_Premultiplied);
    image->fill(QColor(0xFFFFFF));
    QPainter painter(image.get());
    painter.fillRect(0, 0, 8, 8, QColor(0xCCCCCC));
    painter.fillRect(8, 8, 8, 8, QColor(0xCCCCCC));
    return image;
}

} // namespace

// The moving node sits at the centre of the 120 x 60 grid, (60, 30), and its content is shifted
// back by the same amount. Drawing therefore still starts at the tile's corner while rotation
// turns about the middle. The projection centre must be that same point, or a tilt would look
// skewed to one side.
TEST(Interface3D, PivotAndProjectionFollowTheCentre) {
    MotionProbe<> tile;
    tile.setGrid(0, 0, 120, 60);
    tile.update();
    EXPECT_EQ(tile.focusX(), 60);
    EXPECT_EQ(tile.focusY(), 30);
    EXPECT_EQ(tile.motion().x(), 60);
    EXPECT_EQ(tile.motion().y(), 30);
    EXPECT_EQ(tile.content().x(), -60);
    EXPECT_EQ(tile.content().y(), -30);
    EXPECT_EQ(tile.motion().projectionCenter(), QPointF(60, 30));
}

TEST(TileObject, PressTiltsTheSideUnderTheFingerAway) {
    struct Case {
        const char* name;
        QPointF local;
        double rotationX, rotationY;
    };
    // A horizontal offset turns the tile about Y and a vertical one about X. The last case shows
    // that the tilt grows with the distance: 20 of 120 units is a sixth and gives 10. The edge
    // cases show that it stops growing: 58 of 120 units is nearly a half, yet gives 20 and not 29.
    const Case cases[] = {
        {"centre", {60, 30}, 0, 0},
        {"right edge", {118, 30}, 0, -20},
        {"left edge", {2, 30}, 0, 20},
        {"top edge", {60, 2}, -20, 0},
        {"a sixth right of the centre", {80, 30}, 0, -10},
    };
    for (const Case& c : cases) {
        // Declared before the fixture, so the virtual clock outlives the tile whose animations it
        // drives.
        VirtualTime time;
        TileOnStage fixture;
        fixture.stage->pointerDown(QPointF(100, 100) + c.local);
        time->advance(200);
        const Pose pose = fixture.pose();
        EXPECT_NEAR(pose.rotationX, c.rotationX, 1e-6) << c.name;
        EXPECT_NEAR(pose.rotationY, c.rotationY, 1e-6) << c.name;
        // The push in depth is the same wherever the tile is pressed, even at the centre, where
        // there is no tilt.
        EXPECT_NEAR(pose.z, 40, 1e-6) << c.name;
        fixture.stage->pointerUp(QPointF(100, 100) + c.local);
        time->advance(200);
        EXPECT_NEAR(fixture.pose().rotationY, 0, 1e-6) << c.name << ": springs back";
        EXPECT_NEAR(fixture.pose().z, 0, 1e-6) << c.name;
    }
}

TEST(TileObject, PointerPathsReportReleaseOnlyForAPressReleasedOverIt) {
    struct Case {
        const char* name;
        std::function<void(Stage&)> gesture;
        Log expected;
    };
    // "release" needs both ends of the gesture on the tile. A press that ends elsewhere gives
    // "releaseOutside" instead, and a drag that began elsewhere gives a bare "up" with no "down"
    // before it. The middle button reports "middle" in place of the down, up and release names.
    const std::vector<Case> cases = {
        {"tap",
         [](Stage& s) { s.pointerDown(CENTRE), s.pointerUp(CENTRE); },
         {"over", "down", "up", "release"}},
        {"pressed, released outside",
         [](Stage& s) { s.pointerDown(CENTRE), s.pointerMove(FAR_AWAY), s.pointerUp(FAR_AWAY); },
         {"over", "down", "out", "up", "releaseOutside"}},
        {"dragged onto it",
         [](Stage& s) { s.pointerDown(FAR_AWAY), s.pointerMove(CENTRE), s.pointerUp(CENTRE); },
         {"over", "up"}},
        {"middle click",
         [](Stage& s) { s.pointerDown(CENTRE, Qt::MiddleButton), s.pointerUp(CENTRE, Qt::MiddleButton); },
         {"over", "middle"}},
    };
    for (const Case& c : cases) {
        VirtualTime time;
        TileOnStage fixture;
        c.gesture(*fixture.stage);
        EXPECT_EQ(fixture.take(), c.expected) << c.name;
        // Long enough for the tilt and the flip of the middle click to finish, so the same rest
        // pose can be expected after every gesture.
        time->advance(1000);
        const Pose pose = fixture.pose();
        EXPECT_NEAR(pose.rotationX, 0, 1e-6) << c.name << ": at rest afterwards";
        EXPECT_NEAR(pose.z, 0, 1e-6) << c.name;
        // A later release elsewhere is no business of the tile.
        fixture.stage->pointerMove(FAR_AWAY);
        // Leaving the tile can itself log "out", so that is dropped before the press and release
        // elsewhere are checked.
        fixture.take();
        fixture.stage->pointerDown(FAR_AWAY);
        fixture.stage->pointerUp(FAR_AWAY);
        EXPECT_TRUE(fixture.take().empty()) << c.name;
    }
}

TEST(TileObject, LongPressFlipsTheTileAsAMiddleClick) {
    VirtualTime time;
    TileOnStage fixture;
    // The first finger also acts as the pointer, which is why the touch entry is followed by
    // "over" and "down".
    fixture.stage->touchBegin(1, CENTRE);
    EXPECT_EQ(fixture.take(), (Log{"touchBegin", "over", "down"}));
    // The steps of 799 and 1 pin the limit: nothing may happen before 800 ms, and the flip must
    // start exactly then.
    time->advance(799);
    EXPECT_TRUE(fixture.take().empty());
    time->advance(1);
    EXPECT_EQ(fixture.take(), (Log{"middle"}));

    // Edge-on away from the viewer, then back from the other edge.
    time->advance(190);
    // This is 190 ms into the flip. The next check comes at 230 ms, and in between rotationX jumps
    // from beyond 45 to beyond -45, the moment when the tile is seen edge-on and can change sides
    // unnoticed.
    EXPECT_GT(fixture.pose().rotationX, 45);
    EXPECT_GT(fixture.pose().z, 200);
    time->advance(40);
    EXPECT_LT(fixture.pose().rotationX, -45);
    EXPECT_LT(fixture.pose().rotationZ, -10);
    // 830 ms after the flip began the tile must be exactly at rest, with no leftover turn about Z.
    time->advance(600);
    const Pose rest = fixture.pose();
    EXPECT_NEAR(rest.rotationX, 0, 1e-6);
    EXPECT_NEAR(rest.rotationZ, 0, 1e-6);
    EXPECT_NEAR(rest.z, 0, 1e-6);

    // The finger was let go at the long press: the lift is a pointer release only.
    fixture.stage->touchEnd(1, CENTRE);
    EXPECT_EQ(fixture.take(), (Log{"up", "release"}));
}

// On a desktop the mouse is the finger: held still for 800 ms, a press is the long press.
TEST(TileObject, AMouseHeldStillIsTheLongPressAndOneThatWandersIsNot) {
    VirtualTime time;
    TileOnStage fixture;
    vorel::platform::StageWidget window(fixture.stage);
    // sendEvent delivers at once, so the log can be checked right after the call. Qt names no
    // single button for a move, just the held ones in buttons; on a release, buttons no longer
    // holds the button let go.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, window.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, CENTRE, Qt::LeftButton);
    // The move is about 72 units long (60 across, 40 down), which is under the limit of 80. It
    // ends at (220, 170), off the tile, so "out" is logged, yet the long press still comes.
    send(QEvent::MouseMove, CENTRE + QPointF(60, 40), Qt::LeftButton);
    EXPECT_EQ(fixture.take(), (Log{"over", "down", "out"}));
    time->advance(799);
    EXPECT_TRUE(fixture.take().empty());
    time->advance(1);
    EXPECT_EQ(fixture.take(), (Log{"middle"}));
    send(QEvent::MouseMove, CENTRE, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, CENTRE, Qt::NoButton);
    EXPECT_EQ(fixture.take(), (Log{"over", "up", "release"}));
    time->advance(1000);
    EXPECT_TRUE(fixture.take().empty()) << "one press, one long press";

    // Wandered more than 80 units away, or let go early: no long press.
    send(QEvent::MouseButtonPress, CENTRE, Qt::LeftButton);
    // At 81 units the long press is given up, and coming back to the centre does not start it
    // again, even though the button then stays down for 1000 ms.
    send(QEvent::MouseMove, CENTRE + QPointF(81, 0), Qt::LeftButton);
    send(QEvent::MouseMove, CENTRE, Qt::LeftButton);
    time->advance(1000);
    send(QEvent::MouseButtonRelease, CENTRE, Qt::NoButton);
    send(QEvent::MouseButtonPress, CENTRE, Qt::LeftButton);
    time->advance(500);
    send(QEvent::MouseButtonRelease, CENTRE, Qt::NoButton);
    // Lets far more than 800 ms pass after the early release, so a long press left pending by the
    // second press would show up in the log.
    time->advance(1000);
    const Log log = fixture.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "middle"), 0);
    // Both presses ended over the tile, so they count as ordinary releases.
    EXPECT_EQ(std::count(log.begin(), log.end(), "release"), 2);
}

TEST(TileObject, AFingerThatWandersFarIsNoLongPress) {
    VirtualTime time;
    TileOnStage fixture;
    fixture.stage->touchBegin(1, CENTRE);
    // 90 units is past the limit of 80 and also off the tile, whose right edge is 60 units from
    // the centre. That is why the lift reports "releaseOutside".
    fixture.stage->touchMove(1, CENTRE + QPointF(90, 0));
    time->advance(1000);
    fixture.stage->touchEnd(1, CENTRE + QPointF(90, 0));
    const Log log = fixture.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "middle"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "touchEnd"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "releaseOutside"), 1);
}

TEST(TileObject, ASecondFingerReleasesThroughTheTouchPath) {
    VirtualTime time;
    TileOnStage fixture;
    // The first finger takes the pointer role away from the tile, so the second one reaches it
    // through touch events alone. The tile must then report "release" from the touch end, and do
    // so exactly once.
    fixture.stage->touchBegin(1, FAR_AWAY);
    fixture.stage->touchBegin(2, CENTRE);
    fixture.stage->touchEnd(2, CENTRE);
    const Log log = fixture.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "release"), 1) << "no pointer event follows a second finger";
    EXPECT_EQ(std::count(log.begin(), log.end(), "touchEnd"), 1);
    // Lifts the remaining finger so that the stage is left with no open touch.
    fixture.stage->touchEnd(1, FAR_AWAY);
}

TEST(ColorPreviewTile, ShowsItsColourWithTransparencyOverTheBackdrop) {
    // The texture is static, shared by the whole class, so the test clears it again at its end;
    // otherwise later tests would draw over this checker.
    ColorPreviewTile::setBackdropTexture(checker());
    ColorPreviewTile tile;
    tile.setGrid(0, 0, 64, 64);
    tile.tileColor = 0xFF0000;
    tile.tileAlpha = 0;
    tile.update();
    // The checker repeats after 16 pixels, so row 52 falls in the upper row of cells (52 - 48 =
    // 4): x = 4 hits a grey cell and x = 12 a white one. The two greys are 51 apart (204 and 255),
    // so a tolerance of 24 cannot take one for the other.
    QImage image = vorel::test::renderToImage(tile, 64, 64);
    // Bare backdrop below the gloss: both checker colours show.
    EXPECT_TRUE(vorel::test::near(vorel::test::pixelAt(image, 4, 52), 0xFFCCCCCC, 24))
        << std::hex << vorel::test::pixelAt(image, 4, 52);
    EXPECT_TRUE(vorel::test::near(vorel::test::pixelAt(image, 12, 52), 0xFFFFFFFF, 24))
        << std::hex << vorel::test::pixelAt(image, 12, 52);
    // The highlights stay on top: the top line is nearly white over a grey checker cell.
    EXPECT_GT(qRed(vorel::test::pixelAt(image, 4, 1)), 0xF0);

    tile.tileAlpha = 0.5;
    tile.update();
    image = vorel::test::renderToImage(tile, 64, 64);
    const QRgb overGrey = vorel::test::pixelAt(image, 4, 52);
    const QRgb overWhite = vorel::test::pixelAt(image, 12, 52);
    // Plain half blending of red over the grey 204 gives about red 230 and green 102, well over 60
    // apart. Over white, green would be about 128, some 26 more than over grey, so the limit of 20
    // still tells the cells apart.
    EXPECT_GT(qRed(overGrey), qGreen(overGrey) + 60) << "half red over the checker";
    EXPECT_GT(qGreen(overWhite), qGreen(overGrey) + 20) << "the checker still shows through";
    ColorPreviewTile::setBackdropTexture(nullptr);
}

TEST(TileButton, CentresItsCaptionAndTiltsItWithTheTile) {
    VirtualTime time;
    auto stage = std::make_shared<Stage>(400, 200);
    auto button = std::make_shared<MotionProbe<TileButton>>();
    button->setGrid(20, 20, 150, 60);
    button->tileColor = 0x33CC00;
    button->textField()->setText("OK");
    button->update();
    stage->addChild(button);
    const auto& field = *button->textField();
    // The field spans the full tile width and starts where its text is vertically centred. Its
    // height then runs from that y down to the tile's bottom edge at 60.
    EXPECT_EQ(field.width(), 150);
    EXPECT_NEAR(field.y(), 30 - field.textHeight() / 2, 1e-9);
    EXPECT_NEAR(field.height(), 60 - field.y(), 1e-9);
    // (95, 50) is the middle of the button, 20 + 75 and 20 + 30, where the caption lies on top;
    // the button itself must still be the target.
    EXPECT_EQ(stage->targetAt({95, 50}), button) << "the caption never takes the pointer";

    // White caption pixels sit around the middle of the tile.
    QImage image = vorel::test::renderToImage(*stage, 400, 200);
    int white = 0;
    // Scans 20 pixels to both sides of the centre x = 95, just below the middle row. A match adds
    // 1, and a few are enough because glyph shapes depend on the font.
    for (int x = 75; x < 115; ++x)
        white += vorel::test::near(vorel::test::pixelAt(image, x, 52), 0xFFFFFFFF, 40);
    EXPECT_GT(white, 3);

    // The caption is inside the moving node, so a press tilts it with the tile.
    EXPECT_LE(field.concatenatedTransform().type(), QTransform::TxTranslate);
    // 70 units right of the centre and 5 from the right edge, so the press produces a clear tilt.
    stage->pointerDown({165, 50});
    time->advance(200);
    EXPECT_EQ(field.concatenatedTransform().type(), QTransform::TxProject);
    stage->pointerUp({165, 50});
}

TEST(MobileLabel, CentresItsTextInTheBox) {
    MobileLabel label;
    label.setGrid(0, 0, 380, 160);
    label.textField()->setText("キーワードを入力してください");
    label.update();
    const auto& field = *label.textField();
    EXPECT_NEAR(field.y(), 80 - field.textHeight() / 2, 1e-9);
    // The bounds are taken in the label's own coordinates, so the expected middle is half its
    // width, 380 / 2 = 190.
    const QRectF box = field.getBounds(&label);
    EXPECT_NEAR(box.center().x(), 190, 2) << "centred horizontally";
    EXPECT_FALSE(field.selectable());
    EXPECT_FALSE(field.mouseEnabled());
}

TEST(MobileLabel, CentresAWrappedTextMeasuredAtItsFinalWidth) {
    MobileLabel label;
    label.setGrid(0, 0, 380, 160);
    // Wrapping is switched on before update(), which has to measure the text at the width it will
    // finally have. A height measured on one line would place the wrapped block too low.
    label.textField()->setMultiline(true);
    label.textField()->setWordWrap(true);
    label.textField()->setText("キーワードを入力してください。このルームにはキーワードが必要です");
    label.update();
    const QRectF box = label.textField()->getBounds(&label);
    // Stops the test if the text fits on one line, since the centring check below would then prove
    // nothing about wrapping.
    ASSERT_GT(label.textField()->numLines(), 1) << "the text must wrap for this case";
    EXPECT_NEAR(box.center().y(), 80, 2) << "centred vertically at the wrapped height";
}

TEST(MobileTextInput, SlidesUpWhileTheKeyboardIsOpen) {
    VirtualTime time;
    auto stage = std::make_shared<Stage>(800, 500);
    auto input = std::make_shared<MobileTextInput>();
    input->setGrid(10, 300, 380, 40);
    input->update();
    stage->addChild(input);
    // The rest positions are read after update() has laid out the parts; the slide and the return
    // are measured against them.
    const double fieldY = input->textField->y();
    const double backgroundY = input->background()->y();
    int closed = 0;
    input->onSoftKeyboardDeactivate = [&] { ++closed; };
    EXPECT_TRUE(input->textField->needsSoftKeyboard());
    EXPECT_EQ(input->textField->softKeyboardInputAreaOfInterest(), QRectF(0, 0, 100, 100));

    // The field gets the focus before the keyboard area is reported, as when a person taps it.
    stage->setFocus(input->textField);
    stage->setSoftKeyboardRect(QRectF(0, 260, 800, 240));
    EXPECT_TRUE(vorel::Log::text().contains("(x=0, y=260, w=800, h=240)"));
    time->advance(600);
    // 60 units below the top of the stage: 240 up from where it sits.
    EXPECT_NEAR(input->textField->y(), fieldY - 240, 1e-6);
    EXPECT_NEAR(input->background()->y(), backgroundY - 240, 1e-6);
    // The input sits at y = 300 and moves up by 240, so its parts end 60 below the stage top plus
    // their own offset; subtracting fieldY leaves the 60.
    EXPECT_NEAR(input->textField->localToGlobal({0, 0}).y() - fieldY, 60, 1e-6);

    // An empty rectangle stands for a closed keyboard. Both parts must be back at once, with no
    // time advanced, the focus dropped and the callback run one time.
    stage->setSoftKeyboardRect(QRectF());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(stage->focus(), nullptr);
    EXPECT_EQ(input->textField->y(), fieldY);
    EXPECT_EQ(input->background()->y(), backgroundY);
    // Gives a slide that was still running time to move the field again; the exact comparison
    // would catch it.
    time->advance(600);
    EXPECT_EQ(input->textField->y(), fieldY) << "no slide goes on after the close";

    // Off stage it no longer follows the keyboard.
    stage->removeChild(input);
    // Opens and closes the keyboard once more; the count must stay at 1 because the input has left
    // the stage.
    stage->setSoftKeyboardRect(QRectF(0, 260, 800, 240));
    stage->setSoftKeyboardRect(QRectF());
    EXPECT_EQ(closed, 1);
}

TEST(Tiles, RenderedPanelForPeople) {
    VirtualTime time;
    ColorPreviewTile::setBackdropTexture(checker());
    auto stage = std::make_shared<Stage>(520, 300);
    // Added first, so it lies behind the other children and gives the picture an opaque ground.
    auto backdrop = std::make_shared<vorel::platform::Sprite>();
    backdrop->graphics().beginFill(0xEEF1F5);
    backdrop->graphics().drawRect(0, 0, 520, 300);
    backdrop->graphics().endFill();
    stage->addChild(backdrop);
    const unsigned colours[] = {0xE8403A, 0x3A7BD5, 0x33CC00, 0xFFCC00};
    const double alphas[] = {1, 0.75, 0.4, 0};
    for (int i = 0; i < 4; ++i) {
        auto tile = std::make_shared<ColorPreviewTile>();
        // Steps of 70 with tiles 60 wide leave gaps of 10: x = 10, 80, 150 and 220. The opacity
        // falls from full to none along the row.
        tile->setGrid(10 + i * 70, 10, 60, 60);
        tile->tileColor = colours[i];
        tile->tileAlpha = alphas[i];
        tile->update();
        stage->addChild(tile);
    }
    auto pressed = std::make_shared<ColorPreviewTile>();
    pressed->setGrid(300, 10, 120, 60);
    pressed->tileColor = 0x3A7BD5;
    pressed->update();
    stage->addChild(pressed);
    auto decide = std::make_shared<TileButton>();
    decide->setGrid(10, 100, 150, 60);
    decide->tileColor = 0x33CC00;
    decide->textField()->setText("OK");
    decide->update();
    stage->addChild(decide);
    auto cancel = std::make_shared<TileButton>();
    cancel->setGrid(180, 100, 150, 60);
    cancel->tileColor = 0xFF3300;
    cancel->textField()->setText("Cancel");
    cancel->update();
    stage->addChild(cancel);
    auto label = std::make_shared<MobileLabel>();
    label->setGrid(10, 170, 500, 50);
    label->textField()->setText("合言葉を入力してください");
    label->update();
    stage->addChild(label);
    auto input = std::make_shared<MobileTextInput>();
    input->setGrid(10, 230, 500, 50);
    input->setText("keyword");
    input->update();
    stage->addChild(input);

    // Hold the wide tile near its right end and the cancel button near its top.
    stage->pointerDown({410, 40});
    time->advance(200);
    // A touch holds the second element while the mouse pointer is still down on the wide tile, so
    // the picture shows two presses at once. The point is level with the cancel button's centre, x
    // = 180 + 75, and 4 units below its top.
    stage->touchBegin(7, {255, 104});
    time->advance(200);
    const QImage image = vorel::test::renderToImage(*stage, 520, 300, "tiles.png", 2);
    // The pressed tile tips its right end away: that end shows less height than its left end.
    const auto columnHeight = [&](int x) {
        int rows = 0;
        for (int y = 0; y < 2 * 90; ++y)
            rows += qBlue(vorel::test::pixelAt(image, 2 * x, y)) >
                    qRed(vorel::test::pixelAt(image, 2 * x, y)) + 60;
        return rows;
    };
    // Both columns lie 10 units inside the tile's edges at 300 and 420, so without a tilt their
    // heights would be equal.
    EXPECT_LT(columnHeight(410), columnHeight(310));
    ColorPreviewTile::setBackdropTexture(nullptr);
}

TEST(Tiles, TextsOfAnyLengthAndContentAreShown) {
    // The cases are a very long run with no place to break, markup with control characters, a
    // right-to-left mark and an emoji that takes two QChars, an empty text, and a long run of
    // Japanese characters.
    const QString texts[] = {QString(100000, QChar('W')),
                             QString::fromUtf8("<b>&amp;</b>\n\t\r'\"\u200f\U0001F600"), QString(),
                             QString(5000, QChar(0x3042))};
    for (const QString& text : texts) {
        TileButton button;
        button.setGrid(0, 0, 150, 60);
        button.textField()->setText(text);
        button.update();
        MobileLabel label;
        label.setGrid(0, 0, 380, 160);
        label.textField()->setText(text);
        label.update();
        // Laid out like any caption: full width, centred on the tile's middle.
        const auto& caption = *button.textField();
        EXPECT_EQ(caption.width(), 150);
        // NaN and infinity are ruled out first, so that a failed text measurement is reported as
        // such.
        EXPECT_TRUE(std::isfinite(caption.y()));
        // The centring rule has no lower bound on y: a text taller than the tile starts above its
        // top, and its middle must still be at 30.
        EXPECT_NEAR(caption.y() + caption.textHeight() / 2, 30, 1e-6);
        EXPECT_NEAR(label.textField()->y() + label.textField()->textHeight() / 2, 80, 1e-6);
        const QImage image = vorel::test::renderToImage(button, 150, 60);
        // Reads a pixel near the bottom edge, where full opacity shows that an extreme text did
        // not stop the tile's own drawing.
        EXPECT_EQ(qAlpha(vorel::test::pixelAt(image, 75, 58)), 255) << "the tile is still drawn";
    }
}
