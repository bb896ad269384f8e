// SPDX-License-Identifier: MIT
#include "app/SceneBrowser.h"
#include "app/MainAndroid.h"
#include "app/SceneIntentEvent.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Stage.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/host/WebView.h"
#include "tests/app/RecordingScene.h"
#include "tests/support/TestSupport.h"
#include "ui/CrystalButton.h"
#include "ui/MobileLabel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using vorel::MainAndroid;
using vorel::SceneBrowser;
using vorel::SceneIntentEvent;
using vorel::platform::KeyEvent;
using vorel::platform::NavigationRequest;
using vorel::platform::RecordingHostServices;
using vorel::platform::Stage;
using vorel::platform::WebView;

namespace {

// Checks the hub browser against a fake web view, with the main object routing between screens as
// in the program. A page navigation goes from the fake through onBeforeNavigation to the browser
// screen, which lets it pass, loads it itself, hands it to the system browser or raises an intent.
// An intent makes the main object replace the browser by a recording scene, whose start parameters
// the tests then read. The web view and its factory are static in SceneBrowser, so each Hub resets
// them on the way in and out, and only one Hub may live at a time.
const QString HOST = QStringLiteral("draw.example:8080");
const QString HUB = QStringLiteral("http://draw.example:8080/z1/hub/");

// A web view with a history and titles made up from the locations; pages "navigate" on request.
class FakeWebView final : public WebView {
public:
    // The two load methods keep separate lists, so that a test can show that the start page was
    // loaded once through this one. Neither asks onBeforeNavigation; only pageNavigates does.
    void load(const QUrl& url) override {
        loads.append(url.toString());
        arrive(url);
    }
    void loadForPage(const QUrl& url) override {
        pageLoads.append(url.toString());
        arrive(url);
    }
    void reload() override { ++reloads; }
    void stop() override { ++stops; }
    void back() override {
        // The first page stays in the history, so going back from it does nothing and url() keeps
        // its value.
        if (history.size() < 2)
            return;
        history.pop_back();
        finish();
    }
    bool canGoBack() const override { return history.size() > 1; }
    QString title() const override {
        return history.empty() ? QString() : QStringLiteral("T ") + url().path();
    }
    QUrl url() const override { return history.empty() ? QUrl() : history.back(); }
    void place(const QRect& rect) override { placed = rect; }
    void unplace() override { placed.reset(); }
    bool isPlaced() const override { return placed.has_value(); }

    // What a link, a form or a script of the page does; returns whether the view moved.
    bool pageNavigates(const QString& url,
                       NavigationRequest::Type type = NavigationRequest::Type::LINK_CLICKED,
                       bool newWindow = false) {
        // The handler works on this very object: it can set cancelled, and the fake then goes to
        // whatever address the request holds afterwards.
        NavigationRequest request{QUrl(url), type, newWindow, false};
        if (onBeforeNavigation)
            onBeforeNavigation(request);
        // A request for a new window does not move this view by itself. When a case still expects
        // a move, as with the help page, the screen must have loaded the address in the view.
        if (request.cancelled || newWindow)
            return false;
        arrive(request.url);
        return true;
    }

    // The last entry is the page shown; going back drops it for good, as there is no way forward.
    std::vector<QUrl> history;
    QStringList loads;
    QStringList pageLoads;
    int reloads = 0;
    int stops = 0;
    std::optional<QRect> placed;

private:
    void arrive(const QUrl& url) {
        history.push_back(url);
        finish();
    }
    // The history is already changed when this runs, so both callbacks see the new address and
    // title. Either may be unset, as they are while no browser screen is listening.
    void finish() {
        if (onLocationChange)
            onLocationChange(url());
        if (onLoadComplete)
            onLoadComplete(true);
    }
};

struct Hub {
    vorel::test::VirtualTime time;
    RecordingHostServices host;
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(960, 540);
    std::shared_ptr<MainAndroid> main;
    std::vector<QVariantMap> intents;

    // The order matters: the host is configured and the old web view released before the factory
    // is set, and all of that comes before the main object and its first screen, which load the
    // start page through the factory's view.
    explicit Hub(const QString& host = HOST) {
        vorel::AppConfig config;
        config.host = host;
        MainAndroid::configure(config);
        SceneBrowser::releaseWebView();
        SceneBrowser::webViewFactory = [this] { return view; };
        // The factories stand in the order browser, room, log. The last two record into the same
        // list, so its size counts the intents that opened a screen, whichever of the two it was.
        main = std::make_shared<MainAndroid>(MainAndroid::ScreenFactory{
            [] { return std::make_shared<SceneBrowser>(); },
            [this] { return std::make_shared<vorel::test::RecordingScene>(intents); },
            [this] { return std::make_shared<vorel::test::RecordingScene>(intents); }});
        stage->addChild(main);
    }
    ~Hub() {
        // The screens go first, while the fake view is still alive. The factory captures this Hub
        // and is cleared so that a later screen can't call into a destroyed object.
        stage->removeChildren();
        SceneBrowser::releaseWebView();
        SceneBrowser::webViewFactory = nullptr;
    }

    // Throws std::bad_cast when another screen is shown, so a test that calls it also checks that
    // the browser is the current screen.
    SceneBrowser& browser() { return dynamic_cast<SceneBrowser&>(*main->scene()); }
    void backToHub() {
        SceneIntentEvent event({{QStringLiteral("label"), QStringLiteral("backBrowser")}});
        // The event is raised on the screen that is shown, here a recording scene, and the main
        // object answers it by bringing the browser back.
        main->scene()->dispatchEvent(event);
    }
};

} // namespace

TEST(SceneBrowser, OpensTheStartPageUnderTheBarAndFollowsTheWindow) {
    Hub hub;
    EXPECT_EQ(hub.view->loads, QStringList{HUB});
    ASSERT_TRUE(hub.view->placed);
    // The bar takes the top 60 pixels and the page the rest: 540 - 60 = 480 here, and 720 - 60 =
    // 660 after the resize.
    EXPECT_EQ(*hub.view->placed, QRect(0, 60, 960, 480));
    EXPECT_EQ(hub.browser().titleLabel()->textField()->text(), QStringLiteral("T /z1/hub/"));
    EXPECT_EQ(hub.browser().reloadButton()->x(), 80);
    // The title keeps its left edge and follows the right one.
    EXPECT_EQ(hub.browser().titleLabel()->interfaceWidth, 630u + 160u);

    hub.stage->resize(1280, 720);
    EXPECT_EQ(*hub.view->placed, QRect(0, 60, 1280, 660));
}

TEST(SceneBrowser, PageNavigationsFollowTheRulesButTheScreensOwnLoadsDoNot) {
    struct Case {
        const char* location;
        NavigationRequest::Type type;
        bool newWindow;
        bool moves;                        // the page changes in the view
        std::optional<QVariantMap> intent; // the screen the router opens
        const char* systemBrowser;         // handed to the system browser
    };
    using Type = NavigationRequest::Type;
    const std::vector<Case> cases = {
        {"http://draw.example:8080/z1/hub/room/?id=42", Type::LINK_CLICKED, false, false,
         QVariantMap{{"label", "openJvorel2"}, {"id", "42"}}, nullptr},
        {"http://draw.example:8080/z1/hub/room/logPlayer.php?id=42&ln=3", Type::FORM_SUBMITTED, false, false,
         QVariantMap{{"label", "openLogPlayer"}, {"id", "42"}, {"ln", "3"}}, nullptr},
        // A script or a new window asking for a room is a room link all the same.
        {"http://draw.example:8080/z1/hub/room/?id=a%20b", Type::OTHER, false, false,
         QVariantMap{{"label", "openJvorel2"}, {"id", "a b"}}, nullptr},
        {"http://draw.example:8080/z1/hub/room/?id=7", Type::LINK_CLICKED, true, false,
         QVariantMap{{"label", "openJvorel2"}, {"id", "7"}}, nullptr},
        // Fields that are missing still raise the intent; the next screen refuses.
        {"http://draw.example:8080/z1/hub/room/?idx", Type::LINK_CLICKED, false, false,
         QVariantMap{{"label", "openJvorel2"}, {"id", QVariant()}}, nullptr},
        {"http://draw.example:8080/z1/hub/room/logPlayer.php?id=5", Type::LINK_CLICKED, false, false,
         QVariantMap{{"label", "openLogPlayer"}, {"id", "5"}, {"ln", QVariant()}}, nullptr},
        // Foreign: another host, another scheme on the same host, outside /z1/.
        {"http://other.example/z1/hub/", Type::LINK_CLICKED, false, false, std::nullopt,
         "http://other.example/z1/hub/"},
        {"https://draw.example:8080/z1/hub/logs", Type::LINK_CLICKED, false, false, std::nullopt,
         "https://draw.example:8080/z1/hub/logs"},
        {"http://draw.example:8080/z2/", Type::OTHER, false, false, std::nullopt,
         "http://draw.example:8080/z2/"},
        {"http://draw.example:8080/Z1/hub/", Type::LINK_CLICKED, false, false, std::nullopt,
         "http://draw.example:8080/Z1/hub/"},
        // A scheme that would start some other program is refused outright.
        {"ssh://draw.example/", Type::LINK_CLICKED, false, false, std::nullopt, nullptr},
        // Other service pages load in the view, those asked for in a new window in place.
        {"http://draw.example:8080/z1/hub/room/logs.php?id=3", Type::LINK_CLICKED, false, true, std::nullopt,
         nullptr},
        {"http://draw.example:8080/z1/hub/help", Type::LINK_CLICKED, true, true, std::nullopt, nullptr},
        // What the screen itself loads is never intercepted.
        {"http://other.example/", Type::TYPED, false, true, std::nullopt, nullptr},
        {"http://draw.example:8080/z1/hub/room/?id=9", Type::RELOAD, false, true, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // A new Hub per case starts again from the hub page with empty lists, so no case sees the
        // history or intents of another.
        Hub hub;
        const QUrl before = hub.view->url();
        hub.view->pageNavigates(QString::fromLatin1(c.location), c.type, c.newWindow);
        // Lets work that the screen has put on the scheduler run before the results are read.
        hub.time->advance(1);
        EXPECT_EQ(hub.view->url() != before, c.moves);
        if (c.intent) {
            ASSERT_EQ(hub.intents.size(), 1u);
            // The router passes the fields on; a missing one arrives as an empty text.
            for (auto it = c.intent->begin(); it != c.intent->end(); ++it) {
                // The label chose the screen and is not compared. For the other fields an absent
                // key would read as an empty text too, so this loop can't tell absent from empty.
                if (it.key() != QLatin1String("label")) {
                    EXPECT_EQ(hub.intents[0].value(it.key()).toString(), it.value().toString())
                        << qPrintable(it.key());
                }
            }
            // Settles that for "ln": a log link without it, such as the one with id=5, must still
            // pass the key on, and a room link must not have it.
            EXPECT_EQ(hub.intents[0].contains(QStringLiteral("ln")),
                      c.intent->value(QStringLiteral("label")) == QLatin1String("openLogPlayer"));
        } else {
            EXPECT_TRUE(hub.intents.empty());
            EXPECT_NE(dynamic_cast<SceneBrowser*>(hub.main->scene().get()), nullptr);
        }
        EXPECT_EQ(hub.host.openedUrls,
                  c.systemBrowser ? QStringList{QString::fromLatin1(c.systemBrowser)} : QStringList{});
        if (c.moves && c.type == Type::LINK_CLICKED) {
            EXPECT_EQ(hub.browser().titleLabel()->textField()->text(),
                      QStringLiteral("T ") + hub.view->url().path());
        }
    }
}

// The engine reports addresses in canonical form, whatever the setting looks like.
TEST(SceneBrowser, AHostSettingWrittenAnotherWayStillMatchesTheServicesPages) {
    const struct {
        const char* host;
        const char* roomLink; // as the engine reports it
    } cases[] = {
        {"Draw.EXAMPLE:8080", "http://draw.example:8080/z1/hub/room/?id=42"},
        {"draw.example:80", "http://draw.example/z1/hub/room/?id=42"},
        {"[::1]:8080", "http://[::1]:8080/z1/hub/room/?id=42"},
        {"LocalHost", "http://localhost/z1/hub/room/?id=42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Hub hub(QString::fromLatin1(c.host));
        hub.view->pageNavigates(QString::fromLatin1(c.roomLink));
        hub.time->advance(1);
        ASSERT_EQ(hub.intents.size(), 1u);
        EXPECT_EQ(hub.intents[0].value(QStringLiteral("id")).toString(), QStringLiteral("42"));
        // A host compared letter by letter would make these links foreign, and they would show up
        // here as opened in the system browser. "Draw.EXAMPLE" differs in case only, and port 80
        // is the default of http, so the reported address leaves it out.
        EXPECT_TRUE(hub.host.openedUrls.isEmpty());
    }
}

// The back button is half transparent while the history holds one page and opaque from two on. The
// first press of the back key returns from the logs page to the hub; the second finds nothing to
// go back to and quits.
TEST(SceneBrowser, BackGoesThroughTheHistoryAndQuitsOnTheFirstPage) {
    Hub hub;
    SceneBrowser& browser = hub.browser();
    EXPECT_EQ(browser.backButton()->alpha(), 0.5);
    ASSERT_TRUE(
        hub.view->pageNavigates(QStringLiteral("http://draw.example:8080/z1/hub/room/logs.php?id=3")));
    EXPECT_EQ(browser.backButton()->alpha(), 1);

    EXPECT_TRUE(hub.stage->keyDown(KeyEvent::KEY_BACK));
    EXPECT_EQ(hub.view->url().toString(), HUB);
    EXPECT_EQ(hub.host.quitCount, 0);
    EXPECT_EQ(browser.backButton()->alpha(), 0.5);

    // Escape only stops loading, with history or without.
    EXPECT_TRUE(hub.stage->keyDown(KeyEvent::KEY_ESCAPE));
    EXPECT_EQ(hub.view->stops, 1);
    EXPECT_EQ(hub.host.quitCount, 0);

    EXPECT_TRUE(hub.stage->keyDown(KeyEvent::KEY_BACK));
    EXPECT_EQ(hub.host.quitCount, 1);
}

TEST(SceneBrowser, ReturningFromARoomShowsThePageThatWasShown) {
    Hub hub;
    // Holding the pointer keeps the view alive, so the comparison after the return proves that it
    // is the same object and not a new one at the same address.
    const std::shared_ptr<WebView> view = SceneBrowser::webView();
    ASSERT_TRUE(
        hub.view->pageNavigates(QStringLiteral("http://draw.example:8080/z1/hub/room/logs.php?id=3")));
    // The screen cancels this navigation and opens the room instead, so the logs page stays the
    // last entry of the history and is the page to come back to.
    hub.view->pageNavigates(QStringLiteral("http://draw.example:8080/z1/hub/room/?id=3"));
    hub.time->advance(1);
    ASSERT_EQ(hub.intents.size(), 1u);
    // Off the window while the room is shown, and deaf: a late page event reaches no screen.
    EXPECT_FALSE(hub.view->placed);
    EXPECT_FALSE(hub.view->onBeforeNavigation);

    hub.backToHub();
    EXPECT_EQ(SceneBrowser::webView(), view);
    // Still the single load from the start: the returning screen takes over the view with its page
    // and does not open the hub page again.
    EXPECT_EQ(hub.view->loads, QStringList{HUB});
    EXPECT_EQ(hub.view->url().path(), QStringLiteral("/z1/hub/room/logs.php"));
    EXPECT_TRUE(hub.view->placed);
    EXPECT_EQ(hub.browser().titleLabel()->textField()->text(), QStringLiteral("T /z1/hub/room/logs.php"));
    EXPECT_EQ(hub.browser().backButton()->alpha(), 1);

    // Calls the button's handler directly, without a pointer event.
    hub.browser().reloadButton()->onRelease();
    EXPECT_EQ(hub.view->reloads, 1);
}
