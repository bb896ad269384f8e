// SPDX-License-Identifier: MIT
#include "app/MainAndroid.h"
#include "app/SceneVorel.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/Stage.h"
#include "platform/host/RecordingHostServices.h"
#include "service/DemoSeed.h"
#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"
#include "ui/FlatButton.h"
#include "ui/List.h"

#include <gtest/gtest.h>

namespace vorel::test {

// The room screen alone on virtual time, against the demo service: the list refreshes exactly
// every 5000 ms while it is open, counted from the moment it was opened.
TEST(RoomUserList, RefreshesEvery5000MsFromTheMomentItIsTurnedOn) {
    // Declared first, so that what follows is created on virtual time and is gone before it ends.
    VirtualTime time;
    platform::RecordingHostServices host;
    service::DrawingService service{service::ServiceOptions{}};
    service::DemoSeed::seed(service.database(), QStringLiteral("kw"), {});
    service.start();
    AppConfig config;
    // The ports are known once the service has started, and the configuration has to be in place
    // before the room screen connects.
    config.host = QStringLiteral("127.0.0.1:%1").arg(service.httpPort());
    config.roomPort = service.roomPort();
    MainAndroid::configure(config);

    auto stage = std::make_shared<platform::Stage>(800, 500);
    auto room = std::make_shared<SceneVorel>();
    stage->addChild(room);
    room->sceneStart({{"id", "1"}, {"domain", MainAndroid::DOMAIN}, {"home", MainAndroid::HOME}});
    room->setGrid(0, 0, 800, 500);
    room->update();
    // The screen counts itself as the first user; join() builds on that.
    ASSERT_TRUE(
        waitUntil([&] { return room->jVorel2() && room->jVorel2()->userListManager.userCount() == 1; }));

    std::vector<std::shared_ptr<JVorel2>> others;
    const auto join = [&] {
        auto other = std::make_shared<JVorel2>(room->roomId(), room->roomKey(), room->clearTime(),
                                               QStringLiteral("127.0.0.1"));
        other->roomPort = service.roomPort();
        // The numbering starts at member2, as the screen is the first member. After the first join
        // two users are expected.
        other->userScreenName = QStringLiteral("member%1").arg(others.size() + 2);
        other->open();
        others.push_back(other);
        const int expected = int(others.size()) + 1;
        // Waits for the count the connection knows, which changes at once. The rows of the list
        // follow only at a refresh, and that gap is what the test measures.
        ASSERT_TRUE(waitUntil([&] { return room->jVorel2()->userListManager.userCount() == expected; }));
    };
    const auto rows = [&] { return room->userList()->dataProvider.size(); };

    join();
    // Puts the opening off any round time since the start, so a refresh counted from elsewhere
    // would come at the wrong moment.
    time->advance(1200);
    room->userListButton()->setToggleSelected(true);
    EXPECT_EQ(rows(), 2u);
    join();
    // The third member is in, yet the list still shows 2 after 4999 ms; one more millisecond makes
    // 5000 and brings the third row.
    time->advance(4999);
    EXPECT_EQ(rows(), 2u);
    time->advance(1);
    EXPECT_EQ(rows(), 3u);

    // Off: no refresh; on again: at once, then 5000 ms from then.
    room->userListButton()->setToggleSelected(false);
    EXPECT_FALSE(room->userList()->visible());
    join();
    // Longer than a whole period, so a timer left running would have added a row.
    time->advance(7000);
    EXPECT_EQ(rows(), 3u);
    room->userListButton()->setToggleSelected(true);
    EXPECT_EQ(rows(), 4u);
    join();
    time->advance(4999);
    EXPECT_EQ(rows(), 4u);
    // Exactly 5000 ms after the second opening, with nothing carried over from the first.
    time->advance(1);
    EXPECT_EQ(rows(), 5u);

    room->sceneExit();
    for (const std::shared_ptr<JVorel2>& other : others)
        other->dispose();
    stage->removeChildren();
}

} // namespace vorel::test
