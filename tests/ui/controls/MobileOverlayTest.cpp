// SPDX-License-Identifier: MIT
#include "ui/MobileOverlay.h"
#include "ui/MobileTextInputDialog.h"

#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

using vorel::MobileOverlay;
using vorel::MobileTextInputDialog;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// Runs overlays on an 800 x 500 stage under virtual time, so the tests can stop a fade at a chosen
// millisecond. Tests go by what is on the stage: create() puts the overlay there, and
// removeOveray() takes it off after a delay.
class OverlayTest : public ::testing::Test {
protected:
    // The content root is static, so without the reset the next test would start with this test's
    // sprite.
    void TearDown() override { MobileOverlay::mobileContentRoot.reset(); }

    void tap(const std::shared_ptr<vorel::Interface>& element) {
        // The centre is worked out in the element's own coordinates and then converted, so a tap
        // still hits after the element has been moved or anchored elsewhere. The element needs its
        // size by then.
        const QPointF centre =
            element->localToGlobal({element->interfaceWidth / 2.0, element->interfaceHeight / 2.0});
        stage->pointerDown(centre);
        stage->pointerUp(centre);
    }
    bool shown(const MobileOverlay& overlay) const {
        // An overlay without a stage has no sprite, and a disposed one is no longer a child of the
        // stage; both count as not shown.
        return overlay.wrappedSprite() && overlay.wrappedSprite()->parent() == stage;
    }

    vorel::test::VirtualTime time;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
};

} // namespace

TEST_F(OverlayTest, FadesInOverTheStageAndFollowsItsSize) {
    auto content = stage->addChild(std::make_shared<vorel::platform::Sprite>());
    MobileOverlay::mobileContentRoot = content;
    auto overlay = MobileOverlay::create(stage);
    int resizes = 0;
    // Set after create(), so the counter starts with the first later change of the stage's size.
    overlay->onStageResize = [&] { ++resizes; };
    ASSERT_TRUE(shown(*overlay));
    EXPECT_EQ(stage->getChildAt(stage->numChildren() - 1), overlay->wrappedSprite());
    // The content beneath is hidden as soon as the overlay exists, not when the fade ends.
    EXPECT_FALSE(content->visible());
    EXPECT_EQ(overlay->wrappedSprite()->alpha(), 0);
    time->advance(150);
    EXPECT_GT(overlay->wrappedSprite()->alpha(), 0.5); // eased out: most of the way at half time
    // That makes 350 ms in all, past the end of the 300 ms fade.
    time->advance(200);
    EXPECT_EQ(overlay->wrappedSprite()->alpha(), 1);
    EXPECT_EQ(overlay->grid()->interfaceWidth, 800u);

    stage->resize(1024, 600);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(overlay->grid()->interfaceWidth, 1024u);
    EXPECT_EQ(overlay->wrappedSprite()->getRect(overlay->wrappedSprite().get()), QRectF(0, 0, 1024, 600));

    // Without a stage an overlay does nothing at all.
    auto inert = MobileOverlay::create(nullptr);
    inert->removeOveray();
    inert->dispose();
    EXPECT_FALSE(inert->wrappedSprite());
}

TEST_F(OverlayTest, RemovalSlidesFadesAndDisposesOnceEvenWhenRepeated) {
    auto content = stage->addChild(std::make_shared<vorel::platform::Sprite>());
    MobileOverlay::mobileContentRoot = content;
    std::weak_ptr<MobileOverlay> weak;
    {
        auto overlay = MobileOverlay::create(stage);
        weak = overlay;
        time->advance(400);
        overlay->removeOveray();
        // The content comes back at the start of the removal, so it is already there while the
        // overlay slides away.
        EXPECT_TRUE(content->visible());
    } // the owner lets go: a shown overlay keeps itself
    ASSERT_FALSE(weak.expired());
    // Holding the grid does not hold the overlay, so its position can be read here and the overlay
    // can still expire below.
    const auto grid = weak.lock()->grid();
    time->advance(300);
    EXPECT_NEAR(grid->x(), 100, 0.5);
    EXPECT_NEAR(grid->alpha(), 0, 0.01);
    // The second call also puts off the disposal. It comes between 550 and 650 ms after this call,
    // so at 550, which is 850 ms after the first call, the overlay must still be there.
    weak.lock()->removeOveray(); // again: the fades restart
    time->advance(550);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(shown(*weak.lock()));
    time->advance(100);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(stage->numChildren(), 1); // only the content root is left
    EXPECT_TRUE(content->visible());
}

// The controls keep their distance from the right edge: decide at width - 330, cancel at width -
// 160, where its 150 px leave a margin of 10. Label and input take width - 20. At 800 that gives
// 470, 640 and 780; at 1200 decide moves to 870 and the input grows to 1180.
TEST_F(OverlayTest, TextDialogAnchorsItsControlsToTheStage) {
    auto dialog = MobileTextInputDialog::create(stage, QString("Room keyword?"), "決定", "やめる");
    // Lets the fade-in finish, as the overlay starts at alpha 0 and the picture would otherwise be
    // blank.
    time->advance(400);
    EXPECT_EQ(dialog->decideButton()->x(), 470);
    EXPECT_EQ(dialog->cancelButton()->x(), 640);
    EXPECT_EQ(dialog->cancelButton()->y(), 250);
    EXPECT_EQ(dialog->cancelButton()->interfaceWidth, 150u);
    EXPECT_EQ(dialog->label()->x(), 10);
    EXPECT_EQ(dialog->label()->interfaceWidth, 780u);
    EXPECT_EQ(dialog->input()->interfaceWidth, 780u);
    EXPECT_EQ(dialog->decideButton()->tileColor, 0x33CC00u);
    EXPECT_EQ(dialog->label()->textField()->text(), "Room keyword?");
    EXPECT_EQ(dialog->cancelButton()->textField()->text(), "やめる");
    vorel::test::renderToImage(*stage, 800, 500, "controls-mobile-text-input-dialog.png");

    stage->resize(1200, 700);
    EXPECT_EQ(dialog->decideButton()->x(), 870);
    EXPECT_EQ(dialog->input()->interfaceWidth, 1180u);
}

TEST_F(OverlayTest, TextDialogReportsTheTextAndCancels) {
    QStringList entered;
    int cancels = 0;
    std::weak_ptr<MobileTextInputDialog> weak;
    {
        auto dialog = MobileTextInputDialog::create(stage);
        dialog->onEnter = [&](const QString& text) { entered << text; };
        dialog->onCancel = [&] { ++cancels; };
        weak = dialog;
        EXPECT_EQ(dialog->decideButton()->textField()->text(), "OK");
        EXPECT_EQ(dialog->cancelButton()->textField()->text(), "Cancel");
    }
    // The dialog is still alive because it is shown. This reference then keeps it readable after
    // the cancel has disposed of it, which the last two checks need.
    const auto dialog = weak.lock();
    time->advance(400);
    stage->setFocus(dialog->input()->textField);
    stage->textInput("secret");
    stage->keyDown(KeyEvent::KEY_ENTER);
    tap(dialog->decideButton());
    // Enter in the field and the decide button both end in onEnter, and the text is not cleared in
    // between, so it arrives twice.
    EXPECT_EQ(entered, (QStringList{"secret", "secret"}));
    EXPECT_TRUE(shown(*dialog)); // deciding leaves the overlay to its caller

    tap(dialog->cancelButton());
    EXPECT_EQ(cancels, 1);
    // Cancelling starts the removal by itself; 700 ms is beyond the 650 within which an overlay is
    // gone.
    time->advance(700);
    EXPECT_FALSE(shown(*dialog));
    EXPECT_FALSE(dialog->stage());
}
