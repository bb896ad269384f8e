// SPDX-License-Identifier: MIT
#include "app/SceneVorel.h"
#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "ui/FlatButton.h"
#include "ui/List.h"
#include "ui/MobileTextInput.h"

#include <gtest/gtest.h>

using vorel::SceneVorel;

TEST(SceneVorel, ReadsDirectMessagesOnlyWithDigitsAndABlankAfterTheAt) {
    struct Case {
        const char* text;
        std::optional<qint64> to;
        const char* message;
    };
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
    const QDateTime march5(QDate(2026, 3, 5), QTime(9, 4, 7));
    const QDateTime december(QDate(2026, 12, 31), QTime(23, 59, 58));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("abc"), march5),
              QStringLiteral("abc_20260305_090407.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("abc"), december),
              QStringLiteral("abc_20261231_235958.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("../etc/a\\b:c*d?\"e<f>g|h\n"), march5),
              QStringLiteral(".._etc_a_b_c_d__e_f_g_h__20260305_090407.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral(".."), march5),
              QStringLiteral("___20260305_090407.png"));
    EXPECT_EQ(SceneVorel::screenshotFileName(QStringLiteral("お絵かき 部屋"), march5),
              QStringLiteral("お絵かき 部屋_20260305_090407.png"));
}

TEST(SceneVorel, TimerShowsMinutesAndSecondsOfAtLeastTwoDigits) {
    EXPECT_EQ(SceneVorel::timerText(125), QStringLiteral("02:05"));
    EXPECT_EQ(SceneVorel::timerText(0), QStringLiteral("00:00"));
    EXPECT_EQ(SceneVorel::timerText(59), QStringLiteral("00:59"));
    EXPECT_EQ(SceneVorel::timerText(6000), QStringLiteral("100:00"));
}

TEST(SceneVorel, RefusesToStartWithoutTheRoomAndTheService) {
    const QVariantMap complete{
        {"id", "1"}, {"domain", "draw.example"}, {"home", "http://draw.example/z1/hub/room/"}};
    for (const char* missing : {"id", "domain", "home"}) {
        QVariantMap parameter = complete;
        parameter[QLatin1String(missing)] = QString();
        auto room = std::make_shared<SceneVorel>();
        try {
            room->sceneStart(parameter);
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
    time->advance(20000);
    EXPECT_TRUE(room->userList()->dataProvider.empty());
    room->chatButton()->setToggleSelected(true);
    EXPECT_TRUE(room->chatInput()->visible());
    room->sendChat(QStringLiteral("nobody hears this"));
    room->chatButton()->setToggleSelected(false);
    EXPECT_FALSE(room->chatInput()->visible());
}
