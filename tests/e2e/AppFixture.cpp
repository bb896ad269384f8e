// SPDX-License-Identifier: MIT
#include "tests/e2e/AppFixture.h"

#include "app/SceneBrowser.h"
#include "platform/display/Stage.h"
#include "platform/host/QtWebView.h"
#include "platform/host/StageWidget.h"
#include "platform/store/Store.h"
#include "service/DemoSeed.h"

#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace vorel::test {

namespace {

// One folder of settings stores for the whole run; the stores are told where it is only once.
void useTemporaryStores() {
    static QTemporaryDir folder;
    // The initializer of a function-local static runs on the first call only, so later tests keep
    // using the same folder, which lasts until the process exits.
    static const bool set = [] {
        platform::Store::setStoreDirectory(folder.path());
        return true;
    }();
    (void)set;
}

} // namespace

void AppFixture::SetUp() {
    useTemporaryStores();
    service = std::make_unique<service::DrawingService>(service::ServiceOptions{});
    // Seeding comes before start(), so the demo data is in place before the service runs.
    service::DemoSeed::seed(service->database(), QString::fromLatin1(KEYWORD), {});
    service->start();

    AppConfig config;
    // The ports are read from the started service, so the configuration has to be built after
    // start().
    config.host = QStringLiteral("127.0.0.1:%1").arg(service->httpPort());
    config.roomPort = service->roomPort();
    config.rendezvous = QStringLiteral("127.0.0.1:%1").arg(service->rendezvousPort());
    MainAndroid::configure(config);

    stage = std::make_shared<platform::Stage>(WINDOW_WIDTH, WINDOW_HEIGHT);
    window = std::make_unique<platform::StageWidget>(stage);
    window->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    window->show();
    // The window is looked up when the factory runs, not here. The factory holds this fixture, so
    // TearDown clears it before the window goes.
    SceneBrowser::webViewFactory = [this] { return std::make_shared<platform::QtWebView>(window.get()); };
    main = std::make_shared<MainAndroid>(MainAndroid::appScreens());
    stage->addChild(main);
}

void AppFixture::TearDown() {
    stage->removeChildren();
    main.reset();
    // The web view was created with a pointer to the window, so it is let go while the window
    // still exists.
    SceneBrowser::releaseWebView();
    SceneBrowser::webViewFactory = nullptr;
    window.reset();
    service.reset();
}

QString AppFixture::hubUrl(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(service->httpPort()).arg(path);
}

QWebEnginePage* AppFixture::page() const {
    // Null until a web view has been created inside the window, so callers check the result.
    auto* view = window->findChild<QWebEngineView*>();
    return view ? view->page() : nullptr;
}

bool AppFixture::waitForPage(const QString& title, int timeoutMs) {
    return waitUntil(
        [&] {
            // Looked up again on each poll, since the view may appear only during the wait.
            QWebEnginePage* shown = page();
            return shown && shown->title() == title && !shown->isLoading();
        },
        timeoutMs);
}

void AppFixture::runScript(const QString& script) {
    QWebEnginePage* shown = page();
    // A failed assertion leaves only this function; the calling test runs on, marked as failed.
    ASSERT_NE(shown, nullptr);
    shown->runJavaScript(script);
}

void AppFixture::clickLink(const QString& part) {
    // When no link matches, nothing is clicked and no failure is reported here.
    runScript(
        QStringLiteral("for (const a of document.links) { if (a.href.includes('%1')) { a.click(); break; } }")
            .arg(part));
}

QImage AppFixture::saveScreenshot(const QString& name) {
    // Lets the window paint what changed and the web view present its last frame.
    waitUntil([] { return false; }, 1000);
    const QImage image = window->grab().toImage();
    image.save(artifactPath(name));
    return image;
}

} // namespace vorel::test
