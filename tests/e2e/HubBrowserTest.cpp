// SPDX-License-Identifier: MIT
// The hub browser's rules and keys against the real web engine in the real window: redirects and
// the engine's canonical addresses are things only the engine shows.
#include "app/MainAndroid.h"
#include "app/SceneBrowser.h"
#include "platform/display/Stage.h"
#include "platform/host/HostServices.h"
#include "platform/host/QtWebView.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/host/StageWidget.h"
#include "tests/app/RecordingScene.h"
#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>

namespace vorel::test {

namespace {

// A hub on loopback whose /go/ links the server redirects: to a foreign site, to a room, to a
// log, to another hub page. Remembers every path asked for.
class RedirectingHub {
public:
    RedirectingHub() : _server([](const LoopbackHttpServer::Request& request) { return answer(request); }) {}
    quint16 port() const { return quint16(_server.url({}).port()); }
    // The paths asked for, in order.
    QList<QByteArray> requested() const {
        QList<QByteArray> paths;
        for (const LoopbackHttpServer::Request& request : _server.requests())
            paths.append(request.requestLine.split(' ').value(1));
        return paths;
    }

    // Not served by anyone: a page on it must never be fetched by the application.
    static constexpr const char* FOREIGN = "http://127.0.0.2:9/elsewhere";

private:
    static QByteArray answer(const LoopbackHttpServer::Request& request) {
        const QByteArray path = request.requestLine.split(' ').value(1);
        const std::map<QByteArray, QByteArray> redirects{
            {"/z1/hub/go/foreign", FOREIGN},
            {"/z1/hub/go/room", "/z1/hub/room/?id=42"},
            {"/z1/hub/go/log", "/z1/hub/room/logPlayer.php?id=4&ln=2"},
            {"/z1/hub/go/next", "/z1/hub/next"},
        };
        if (const auto found = redirects.find(path); found != redirects.end())
            return LoopbackHttpServer::answer(302, {}, "Location: " + found->second + "\r\n");
        const QByteArray title = path == "/z1/hub/"                ? "Hub"
                                 : path.startsWith("/z1/hub/next") ? "Next"
                                                                   : "Other";
        const QByteArray body = "<html><head><title>" + title + "</title></head><body>" + path +
                                "<a id='foreign' href='/z1/hub/go/foreign'>f</a>"
                                "<a id='room' href='/z1/hub/go/room'>r</a>"
                                "<a id='log' href='/z1/hub/go/log'>l</a>"
                                "<a id='next' href='/z1/hub/go/next'>n</a>"
                                "<a id='popup' href='/z1/hub/go/foreign' target='_blank'>p</a>"
                                "</body></html>";
        return LoopbackHttpServer::answer(200, body, "Content-Type: text/html\r\n");
    }

    LoopbackHttpServer _server;
};

class HubBrowser : public ::testing::Test {
protected:
    // The host as a person may well type it: not in the engine's canonical form.
    void start(const QString& hostSpelling) {
        AppConfig config;
        config.host = hostSpelling.arg(hub.port());
        MainAndroid::configure(config);
        platform::HostServices::setCurrent(&host);
        stage = std::make_shared<platform::Stage>(900, 600);
        window = std::make_unique<platform::StageWidget>(stage);
        window->resize(900, 600);
        window->onBackNotConsumed = [this] { host.quit(); };
        window->show();
        SceneBrowser::webViewFactory = [this] { return std::make_shared<platform::QtWebView>(window.get()); };
        main = std::make_shared<MainAndroid>(
            MainAndroid::ScreenFactory{[] { return std::make_shared<SceneBrowser>(); },
                                       [this] { return std::make_shared<RecordingScene>(intents); },
                                       [this] { return std::make_shared<RecordingScene>(intents); }});
        stage->addChild(main);
        ASSERT_TRUE(waitForPage("Hub", 30000));
    }
    void TearDown() override {
        if (stage)
            stage->removeChildren();
        main.reset();
        SceneBrowser::releaseWebView();
        SceneBrowser::webViewFactory = nullptr;
        window.reset();
        platform::HostServices::setCurrent(nullptr);
    }

    QWebEngineView* view() const { return window->findChild<QWebEngineView*>(); }
    bool waitForPage(const char* title, int timeoutMs = 10000) {
        return waitUntil(
            [&] { return view() && view()->title() == QLatin1String(title) && !view()->page()->isLoading(); },
            timeoutMs);
    }
    void click(const char* id) {
        view()->page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }
    // Lets the engine finish what it would do, when the test waits for something not to happen.
    static void settle() {
        waitUntil([] { return false; }, 500);
    }

    RedirectingHub hub;
    platform::RecordingHostServices host;
    std::shared_ptr<platform::Stage> stage;
    std::unique_ptr<platform::StageWidget> window;
    std::shared_ptr<MainAndroid> main;
    std::vector<QVariantMap> intents;
};

} // namespace

TEST_F(HubBrowser, ServerRedirectsOfAPagesLinksGoThroughTheRules) {
    start(QStringLiteral("LocalHost:%1"));

    // Foreign: to the system browser, never loaded here.
    click("foreign");
    ASSERT_TRUE(waitUntil([&] { return !host.openedUrls.isEmpty(); }));
    EXPECT_EQ(host.openedUrls, QStringList{QString::fromLatin1(RedirectingHub::FOREIGN)});
    settle();
    EXPECT_EQ(view()->title(), QStringLiteral("Hub"));
    EXPECT_EQ(view()->url().path(), QStringLiteral("/z1/hub/"));

    // The same asked for in a new window.
    click("popup");
    ASSERT_TRUE(waitUntil([&] { return host.openedUrls.size() == 2; }));
    settle();
    EXPECT_EQ(view()->url().path(), QStringLiteral("/z1/hub/"));

    // A room or a log: the screen, not the page's HTML.
    click("room");
    ASSERT_TRUE(waitUntil([&] { return intents.size() == 1; }));
    EXPECT_EQ(intents[0].value(QStringLiteral("id")).toString(), QStringLiteral("42"));
    EXPECT_FALSE(hub.requested().contains("/z1/hub/room/?id=42"));
    main->startBrowser();
    click("log");
    ASSERT_TRUE(waitUntil([&] { return intents.size() == 2; }));
    EXPECT_EQ(intents[1].value(QStringLiteral("id")).toString(), QStringLiteral("4"));
    EXPECT_EQ(intents[1].value(QStringLiteral("ln")).toString(), QStringLiteral("2"));
    main->startBrowser();

    // Another hub page loads as any.
    click("next");
    ASSERT_TRUE(waitForPage("Next"));
    EXPECT_EQ(host.openedUrls.size(), 2);
    EXPECT_EQ(intents.size(), 2u);
}

// Escape is no Back on a desktop: a browser stops loading on it, and quitting at once on a key
// pressed to close something is what users complained of. Back is the mouse's back button and
// Alt+Left, also when the page has the keyboard focus.
TEST_F(HubBrowser, BackKeysGoBackAndQuitOnTheFirstPageWhereverTheFocusIsAndEscapeDoesNeither) {
    start(QStringLiteral("127.0.0.1:%1"));
    const std::shared_ptr<platform::WebView> web = SceneBrowser::webView();
    // A script's click leaves no history entry behind (it carries no user gesture); a load does.
    const QUrl next(QStringLiteral("http://127.0.0.1:%1/z1/hub/next").arg(hub.port()));
    web->load(next);
    ASSERT_TRUE(waitForPage("Next"));
    ASSERT_TRUE(web->canGoBack());

    QWidget* page = view()->focusProxy();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* where;
        QWidget* target;
    } focus[] = {{"window", window.get()}, {"page", page}};
    for (const auto& f : focus) {
        SCOPED_TRACE(f.where);
        f.target->setFocus();
        QTest::keyClick(f.target, Qt::Key_Escape);
        settle();
        EXPECT_EQ(host.quitCount, 0);
        EXPECT_EQ(view()->title(), QStringLiteral("Next"));
    }

    // Alt+Left in the page: one page back, the application stays.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitForPage("Hub"));
    EXPECT_EQ(host.quitCount, 0);
    EXPECT_FALSE(web->canGoBack());
    // The mouse's back button over the page on the first page quits, as the Back key does.
    QTest::mouseClick(page, Qt::BackButton, {}, QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return host.quitCount == 1; }));
    QTest::keyClick(page, Qt::Key_Back);
    ASSERT_TRUE(waitUntil([&] { return host.quitCount == 2; }));

    // And over the window's bar, with history again.
    web->load(next);
    ASSERT_TRUE(waitForPage("Next"));
    QTest::mouseClick(window.get(), Qt::BackButton, {}, QPoint(300, 30));
    ASSERT_TRUE(waitForPage("Hub"));
    EXPECT_EQ(host.quitCount, 2);
}

} // namespace vorel::test
