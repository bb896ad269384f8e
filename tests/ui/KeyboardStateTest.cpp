// SPDX-License-Identifier: MIT
#include "ui/KeyboardState.h"
#include "ui/KeyInput.h"

#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

#include <gtest/gtest.h>

using vorel::KeyboardState;
using vorel::KeyInput;
using vorel::platform::KeyEvent;
using vorel::platform::Sprite;
using vorel::platform::Stage;

TEST(KeyboardState, TracksTheStageKeysOfItsOwner) {
    auto stage = std::make_shared<Stage>(800, 500);
    auto owner = std::make_shared<Sprite>();
    KeyboardState keys(owner);
    std::vector<std::string> events;
    keys.onAddedToStage = [&] { events.push_back("added"); };
    keys.onRemoveFromStage = [&] { events.push_back("removed"); };
    keys.onKeyDown = [&](KeyEvent& event) { events.push_back("down " + std::to_string(event.keyCode)); };
    keys.onKeyUp = [&](KeyEvent& event) { events.push_back("up " + std::to_string(event.keyCode)); };

    stage->keyDown(KeyEvent::KEY_SPACE);
    EXPECT_FALSE(keys.isDown(KeyEvent::KEY_SPACE)) << "not on stage yet";

    stage->addChild(owner);
    stage->keyDown(KeyEvent::KEY_SPACE);
    stage->keyDown(KeyEvent::KEY_CONTROL);
    EXPECT_TRUE(keys.isDown(KeyEvent::KEY_SPACE));
    EXPECT_TRUE(keys.isDown(KeyEvent::KEY_CONTROL));
    stage->keyUp(KeyEvent::KEY_CONTROL);
    EXPECT_FALSE(keys.isDown(KeyEvent::KEY_CONTROL));

    // Leaving and coming back must not subscribe twice.
    stage->removeChild(owner);
    stage->addChild(owner);
    stage->keyDown(KeyEvent::KEY_SHIFT);
    EXPECT_EQ(events, (std::vector<std::string>{"added", "down 32", "down 17", "up 17", "removed", "added",
                                                "down 16"}));

    keys.dispose();
    stage->keyUp(KeyEvent::KEY_SHIFT);
    EXPECT_TRUE(keys.isDown(KeyEvent::KEY_SHIFT));
    EXPECT_EQ(events.size(), 7u);
}

TEST(KeyboardState, LosingTheFocusReleasesItsKeysButNotKeyInputs) {
    auto stage = std::make_shared<Stage>(800, 500);
    KeyInput::initialize(stage);
    auto owner = stage->addChild(std::make_shared<Sprite>());
    KeyboardState keys(owner); // already on stage: follows at once

    stage->keyDown(KeyEvent::KEY_SPACE);
    EXPECT_TRUE(keys.isDown(KeyEvent::KEY_SPACE));
    EXPECT_TRUE(KeyInput::isDown(KeyEvent::KEY_SPACE));

    stage->deactivate();
    EXPECT_FALSE(keys.isDown(KeyEvent::KEY_SPACE));
    EXPECT_TRUE(keys.keyCodes.isEmpty());
    EXPECT_TRUE(KeyInput::isDown(KeyEvent::KEY_SPACE));
    stage->activate();
    EXPECT_TRUE(KeyInput::isDown(KeyEvent::KEY_SPACE));

    stage->keyUp(KeyEvent::KEY_SPACE);
    EXPECT_FALSE(KeyInput::isDown(KeyEvent::KEY_SPACE));
    EXPECT_EQ(KeyInput::codes().value(KeyEvent::KEY_SPACE, true), false);
}
