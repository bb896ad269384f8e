// SPDX-License-Identifier: MIT
#include "app/SceneVorel.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "service/DemoSeed.h"
#include "tests/e2e/AppFixture.h"
#include "ui/MobileLabel.h"
#include "ui/TileButton.h"

#include <QTest>

namespace vorel::test {
namespace {

class RoomReconnect : public AppFixture {
protected:
    QString status(const SceneVorel& room) const { return room.statusLabel()->textField()->text(); }
    bool joined(const SceneVorel& room) const {
        return room.jVorel2() && room.jVorel2()->connected() && !room.jVorel2()->reconnecting() &&
               status(room).isEmpty();
    }
};

// The demo service goes away under the room screen and comes back on the same ports with fresh
// rooms, as a restarted demo does: the screen says it is reconnecting, "Retry now" clicked in the
// window skips the pause, and the room is entered again with the key the new service hands out.
TEST_F(RoomReconnect, AServiceRestartedUnderTheRoomIsReconnectedWithRetryNow) {
    ASSERT_TRUE(waitForPage(QStringLiteral("Rooms")));
    clickLink(QStringLiteral("room/?id=1"));
    ASSERT_TRUE(waitUntil([&] { return screen<SceneVorel>() && joined(*screen<SceneVorel>()); }, 10000));
    const std::shared_ptr<SceneVorel> room = screen<SceneVorel>();
    const QString oldKey = room->jVorel2()->roomKey.value_or(QString());

    service::ServiceOptions options;
    options.httpPort = service->httpPort();
    options.roomPort = service->roomPort();
    options.rendezvousPort = service->rendezvousPort();
    service.reset();
    const QString reconnecting = Localizer::from(QStringLiteral("RECONNECTING"));
    ASSERT_TRUE(waitUntil([&] { return status(*room) == reconnecting; }, 5000))
        << status(*room).toStdString();
    EXPECT_TRUE(room->retryButton()->visible());
    saveScreenshot(QStringLiteral("e2e-room-reconnecting.png"));

    service = std::make_unique<service::DrawingService>(options);
    service::DemoSeed::seed(service->database(), QString::fromLatin1(KEYWORD), {});
    service->start();
    // Clicked in the window the moment the pause is running, so no attempt is under way.
    ASSERT_TRUE(waitUntil([&] { return !room->jVorel2()->connected(); }, 5000));
    const QPointF centre = room->retryButton()->localToGlobal({90, 15});
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return joined(*room); }, 10000)) << status(*room).toStdString();
    EXPECT_FALSE(room->retryButton()->visible());
    EXPECT_NE(room->jVorel2()->roomKey.value_or(QString()), oldKey) << "the restarted service's key";
    saveScreenshot(QStringLiteral("e2e-room-reconnected.png"));
}

} // namespace
} // namespace vorel::test
