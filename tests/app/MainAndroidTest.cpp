// SPDX-License-Identifier: MIT
#include "app/MainAndroid.h"
#include "app/SceneIntentEvent.h"
#include "app/SceneVorel.h"
#include "draw/Canvas.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/net/HttpRequest.h"
#include "web/HandyPoster.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vorel::MainAndroid;
using vorel::Scene;
using vorel::SceneIntentEvent;
using vorel::platform::KeyEvent;
using vorel::platform::Stage;

namespace {

// Writes what happens to it into a shared journal: "new browser", "start browser url=…", …
class JournalScene : public Scene {
public:
    // All screens of a test write into one list, so it shows the order of events across screens,
    // not just within one.
    JournalScene(QString kind, QStringList& journal, bool refuseToStart = false)
        : kind(std::move(kind)), _journal(journal), _refuse(refuseToStart) {
        // The member has to be named through this: the parameter of the same name has already been
        // moved from.
        _journal.append(QStringLiteral("new ") + this->kind);
    }

    void sceneStart(const QVariantMap& parameter) override {
        Scene::sceneStart(parameter);
        QStringList fields;
        // QVariantMap runs in key order, so the fields come out sorted however the caller wrote
        // them, and the expected strings can be fixed.
        for (auto it = parameter.begin(); it != parameter.end(); ++it)
            fields.append(it.key() + QLatin1Char('=') + it.value().toString());
        // Written before the throw below, so a refused start leaves its entry too.
        _journal.append(QStringLiteral("start ") + kind + QLatin1Char(' ') + fields.join(QLatin1Char(',')));
        if (_refuse)
            throw std::runtime_error("incomplete parameters");
        // Raised before the router listens: nobody hears it.
        SceneIntentEvent early({{QStringLiteral("label"), QStringLiteral("backBrowser")}});
        dispatchEvent(early);
    }

    void sceneExit() override {
        _journal.append(QStringLiteral("exit ") + kind);
        Scene::sceneExit();
    }

    // One entry for each call, so the journal also shows a layout that is missing or done twice.
    void update() override {
        Scene::update();
        _journal.append(QStringLiteral("layout %1 %2x%3").arg(kind).arg(interfaceWidth).arg(interfaceHeight));
    }

    // The router may have replaced this screen by the time the dispatch returns, so callers must
    // ask for the current screen again.
    void intent(QVariantMap parameter) {
        SceneIntentEvent event(std::move(parameter));
        dispatchEvent(event);
    }

    int backKeys = 0;
    const QString kind;

protected:
    void nativeApplication_onKeyDownHandler(KeyEvent& event) override {
        if (event.keyCode == KeyEvent::KEY_BACK) {
            ++backKeys;
            // Claims the key; the key test expects Stage::keyDown to return true for it.
            event.preventDefault();
        }
    }

private:
    QStringList& _journal;
    bool _refuse;
};

// A real MainAndroid on a stage, with journal screens in place of the real ones. The journal is
// declared first and so destroyed last, because the screens hold a reference to it. The factories
// capture this, so a Router must stay where it was built.
struct Router {
    QStringList journal;
    // Read when a room is built, not when the factory is made, so a test may set it at any time
    // before the intent.
    bool refuseRoom = false;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(960, 540);
    std::shared_ptr<MainAndroid> main;

    // The configuration is static and outlives a test, so each Router sets its host again.
    Router() {
        vorel::AppConfig config;
        config.host = QStringLiteral("draw.example:8080");
        MainAndroid::configure(config);
        main = std::make_shared<MainAndroid>(MainAndroid::ScreenFactory{
            [this] { return std::make_shared<JournalScene>(QStringLiteral("browser"), journal); },
            [this] { return std::make_shared<JournalScene>(QStringLiteral("room"), journal, refuseRoom); },
            [this] { return std::make_shared<JournalScene>(QStringLiteral("log"), journal); }});
    }

    // The cast holds because the factories build nothing but JournalScene. There must be a screen
    // already: before the router is on the stage, scene() is null.
    JournalScene& current() { return static_cast<JournalScene&>(*main->scene()); }
    // Empties the journal as it reads it, so each check sees just what happened since the last
    // one.
    QStringList take() { return std::exchange(journal, {}); }
};

} // namespace

TEST(MainAndroid, StartsOnTheHubStartPageLaidOutToTheWindow) {
    Router router;
    EXPECT_EQ(MainAndroid::HOME, QStringLiteral("http://draw.example:8080/z1/hub/room/"));
    // Being added to the stage is what builds and starts the first screen; constructing the router
    // does not.
    router.stage->addChild(router.main);
    EXPECT_EQ(router.take(), (QStringList{"new browser", "start browser url=http://draw.example:8080/z1/hub/",
                                          "layout browser 960x540"}));
    ASSERT_EQ(router.main->numChildren(), 1);
    EXPECT_EQ(router.main->getChildAt(0), router.main->scene());

    // A resize lays out the screen in place: no "new" or "start" entry may appear.
    router.stage->resize(1280, 720);
    EXPECT_EQ(router.take(), (QStringList{"layout browser 1280x720"}));
}

// What the start-up sets for the whole process is in place before the first screen is built:
// uploads go below the room web API, and the canvas renders the way that suits a touch device.
TEST(MainAndroid, StartUpPointsUploadsAtTheWebApiAndTurnsOnMobileRenderingFirst) {
    // Both are static and may be left over from an earlier test, so they get values that the
    // start-up has to change.
    vorel::HandyPoster::homeDir = QStringLiteral("./");
    vorel::Canvas::mobileRendering = false;
    // Lends its configuration, stage and journal; its own main is never put on the stage, so the
    // second one below does the work.
    Router router;
    QStringList seenByTheFirstScreen;
    auto main = std::make_shared<MainAndroid>(MainAndroid::ScreenFactory{
        [&] {
            // Sampled inside the factory, the moment the screen is built; a check after addChild
            // could not tell whether the values came before or after it. The flag reads "1" when
            // it is on.
            seenByTheFirstScreen << vorel::HandyPoster::homeDir
                                 << QString::number(vorel::Canvas::mobileRendering);
            return std::make_shared<JournalScene>(QStringLiteral("browser"), router.journal);
        },
        [&] { return std::make_shared<JournalScene>(QStringLiteral("room"), router.journal); },
        [&] { return std::make_shared<JournalScene>(QStringLiteral("log"), router.journal); }});
    EXPECT_EQ(vorel::HandyPoster::homeDir, QStringLiteral("./")) << "nothing is set before the window";
    router.stage->addChild(main);
    EXPECT_EQ(seenByTheFirstScreen, (QStringList{"http://draw.example:8080/z1/hub/room/", "1"}));
    EXPECT_EQ(vorel::HandyPoster::homeDir, MainAndroid::HOME);
    EXPECT_TRUE(vorel::Canvas::mobileRendering);
}

TEST(MainAndroid, TheSettingsNameTheUserAndTimeHttpRequests) {
    // Kept so that the last line can put it back: the name belongs to the whole process and later
    // tests would see the changed one.
    const QString randomName = vorel::SceneVorel::userScreenName();
    EXPECT_TRUE(randomName.startsWith(QLatin1String("Android")));
    vorel::AppConfig config;
    config.name = QStringLiteral("さくら");
    config.httpTimeoutSeconds = 15;
    MainAndroid::configure(config);
    EXPECT_EQ(vorel::SceneVorel::userScreenName(), QStringLiteral("さくら"));
    // The setting is in seconds and the request counts milliseconds: 15 becomes 15000.
    EXPECT_EQ(vorel::platform::HttpRequest::defaultTimeoutMs, 15000);

    // No name set keeps the one in use; the time-out goes back to its default.
    MainAndroid::configure(vorel::AppConfig());
    EXPECT_EQ(vorel::SceneVorel::userScreenName(), QStringLiteral("さくら"));
    EXPECT_EQ(vorel::platform::HttpRequest::defaultTimeoutMs, 60000);
    vorel::SceneVorel::setUserScreenName(randomName);
}

TEST(MainAndroid, EachIntentBuildsTheNewScreenBeforeTheOldOneExitsAndTheNewOneStarts) {
    Router router;
    router.stage->addChild(router.main);
    router.take();

    router.current().intent({{"label", "openJvorel2"}, {"id", "42"}});
    // The router adds domain and home from its configuration, passes the id on and leaves the
    // label out.
    EXPECT_EQ(
        router.take(),
        (QStringList{"new room", "exit browser",
                     "start room domain=draw.example:8080,home=http://draw.example:8080/z1/hub/room/,id=42",
                     "layout room 960x540"}));
    router.current().intent({{"label", "backBrowser"}});
    // Going back passes an url that is present but empty, where the first start named the hub
    // page.
    EXPECT_EQ(router.take(),
              (QStringList{"new browser", "exit room", "start browser url=", "layout browser 960x540"}));
    // The log player gets the intent's own fields, without the domain and home that a room is
    // given.
    router.current().intent({{"label", "openLogPlayer"}, {"id", "42"}, {"ln", "3"}});
    EXPECT_EQ(router.take(),
              (QStringList{"new log", "exit browser", "start log id=42,ln=3", "layout log 960x540"}));
    router.current().intent({{"label", "openBrowser"}, {"url", "http://x.example/"}});
    EXPECT_EQ(router.take(), (QStringList{"new browser", "exit log", "start browser url=http://x.example/",
                                          "layout browser 960x540"}));
    // After four changes of screen there is still one child, so each old screen was taken off.
    EXPECT_EQ(router.main->numChildren(), 1);
}

TEST(MainAndroid, IgnoresIntentsWithoutAKnownLabel) {
    Router router;
    router.stage->addChild(router.main);
    router.take();
    // Holding the pointer keeps the screen alive, so a new one could not turn up at the same
    // address and pass for it.
    const std::shared_ptr<Scene> before = router.main->scene();
    // The label must match exactly: a capital O or a trailing space is enough for it to be
    // ignored.
    for (const QVariantMap& parameter :
         {QVariantMap{}, QVariantMap{{"id", "42"}}, QVariantMap{{"label", "OpenJvorel2"}},
          QVariantMap{{"label", "openJvorel2 "}}, QVariantMap{{"label", "quit"}}})
        router.current().intent(parameter);
    EXPECT_TRUE(router.take().isEmpty());
    EXPECT_EQ(router.main->scene(), before);
}

TEST(MainAndroid, ResizeBeforeTheFirstScreenDoesNothing) {
    Router router;
    // The router is not on the stage yet, so there is no screen to lay out and this must not
    // create one.
    router.main->relayout();
    EXPECT_EQ(router.main->scene(), nullptr);
    EXPECT_TRUE(router.take().isEmpty());
}

TEST(MainAndroid, OnlyTheCurrentScreenHearsKeys) {
    Router router;
    router.stage->addChild(router.main);
    // A shared pointer, because the key count is read again after the router has let this screen
    // go.
    const auto browser = std::static_pointer_cast<JournalScene>(router.main->scene());
    EXPECT_TRUE(router.stage->keyDown(KeyEvent::KEY_BACK));
    EXPECT_EQ(browser->backKeys, 1);

    browser->intent({{"label", "openJvorel2"}, {"id", "7"}});
    auto& room = router.current();
    EXPECT_TRUE(router.stage->keyDown(KeyEvent::KEY_BACK));
    // Still 1: the second key went to the room, and the replaced browser no longer listens.
    EXPECT_EQ(browser->backKeys, 1);
    EXPECT_EQ(room.backKeys, 1);
}

TEST(MainAndroid, AScreenThatRefusesToStartLeadsBackToTheHub) {
    Router router;
    router.refuseRoom = true;
    router.stage->addChild(router.main);
    router.take();
    // The room throws from sceneStart when the browser has already exited, so the router has to
    // build a new one.
    router.current().intent({{"label", "openJvorel2"}});
    const QStringList journal = router.take();
    // Makes sure the index below is not negative. Just the last four entries are compared, as the
    // failed room's own entries come before them.
    ASSERT_GE(journal.size(), 4);
    EXPECT_EQ(journal.mid(journal.size() - 4),
              (QStringList{"new browser", "exit room", "start browser url=", "layout browser 960x540"}));
    EXPECT_EQ(router.current().kind, QStringLiteral("browser"));
}
