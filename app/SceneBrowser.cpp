// SPDX-License-Identifier: MIT
#include "app/SceneBrowser.h"

#include "app/MainAndroid.h"
#include "app/ScreenIcons.h"
#include "app/ToolTip.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Shape.h"
#include "platform/host/HostServices.h"
#include "platform/host/WebView.h"
#include "ui/CrystalButton.h"
#include "ui/Grid.h"
#include "ui/Log.h"
#include "ui/MobileLabel.h"

#include <QUrlQuery>

namespace vorel {

namespace {

// Puts a bar of buttons and a title above a web view that all browser screens share. The view is
// held in a function-level static, so its page and history outlive each screen; a screen copies
// the pointer when built, hangs its handlers on the view in sceneStart and takes them off in
// sceneExit, because they capture the screen. Navigations started by a page go through navigating,
// which compares canonical addresses with the service prefixes and then lets them load, cancels
// them, or turns them into an intent. Load and location notifications flow back into the title and
// the back button.
std::shared_ptr<platform::WebView>& sharedWebView() {
    static std::shared_ptr<platform::WebView> view;
    return view;
}

// The fields after the first "?", URL-decoded; a missing field reads as none.
QVariant field(const QUrlQuery& fields, const QString& name) {
    if (!fields.hasQueryItem(name))
        return {};
    return fields.queryItemValue(name, QUrl::FullyDecoded);
}

// An address without "?" gives an empty query, so looking up a field in it yields none. With
// "/z1/hub/room/?id=12" the query is "id=12" and field reads "12".
QUrlQuery fieldsOf(const QString& location) {
    const qsizetype question = location.indexOf(QLatin1Char('?'));
    return QUrlQuery(question < 0 ? QString() : location.mid(question + 1));
}

// What may be handed to the system browser: a page could otherwise make the device start any
// program that claims a scheme.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

// An address as the engine reports it: the host in lower case (QUrl does that) and without the
// scheme's default port. The host setting may be written either way ("LocalHost:80"), so the
// prefixes built from it and the locations reported are compared in this form.
QString canonical(QUrl url) {
    if ((url.scheme() == QLatin1String("http") && url.port() == 80) ||
        (url.scheme() == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

// Rebuilt from DOMAIN on every call rather than stored. The text goes through canonical as the
// reported locations do, since the callers compare with a plain startsWith.
QString servicePrefix(const char* path) {
    return canonical(QUrl(QStringLiteral("http://") + MainAndroid::DOMAIN + QLatin1String(path)));
}

} // namespace

// Without a factory this returns null and remembers nothing, so a later call tries again. Callers
// must be ready for null.
const std::shared_ptr<platform::WebView>& SceneBrowser::webView() {
    std::shared_ptr<platform::WebView>& view = sharedWebView();
    if (!view && webViewFactory)
        view = webViewFactory();
    return view;
}

// Drops only the shared reference: a screen that still exists holds its own in _webView and keeps
// the view alive until it is destroyed.
void SceneBrowser::releaseWebView() {
    sharedWebView().reset();
}

QString SceneBrowser::HOME() {
    return servicePrefix("/z1/");
}

// The prefix reaches into the query, so a room address matches only when its query begins with
// "id".
QString SceneBrowser::ROOM_INDEX() {
    return servicePrefix("/z1/hub/room/?id");
}

QString SceneBrowser::LOG_PLAYER_INDEX() {
    return servicePrefix("/z1/hub/room/logPlayer.php?");
}

// The pointer is taken once, here. A screen built before the factory is set has no view for its
// whole life, and its methods then skip the view.
SceneBrowser::SceneBrowser() : _webView(webView()) {
    // Anchors are taken at the design size.
    _grid = std::make_shared<Grid>();
    _grid->setGrid(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    addChild(_grid);

    _backButton = std::make_shared<CrystalButton>();
    _backButton->iconSprite->addChild(ScreenIcons::back());
    _backButton->setGrid(0, 0, 80, BAR_HEIGHT);
    _backButton->onRelease = [this] { goBack(); };
    _grid->appendWithGrid(_backButton, Grid::TOP_LEFT, Grid::TOP_LEFT);

    _reloadButton = std::make_shared<CrystalButton>();
    _reloadButton->iconSprite->addChild(ScreenIcons::reload());
    _reloadButton->setGrid(80, 0, 80, BAR_HEIGHT);
    _reloadButton->onRelease = [this] {
        if (_webView)
            _webView->reload();
    };
    _grid->appendWithGrid(_reloadButton, Grid::TOP_LEFT, Grid::TOP_LEFT);

    _titleLabel = std::make_shared<MobileLabel>();
    _titleLabel->textField()->setAutoSize(platform::TextFieldAutoSize::LEFT);
    _titleLabel->setMouseEnabled(false);
    _titleLabel->setGrid(170, 0, 630, BAR_HEIGHT);
    _grid->appendWithGrid(_titleLabel, Grid::TOP_LEFT, Grid::TOP_RIGHT);

    _toolTips.push_back(std::make_unique<ToolTip>(_backButton, QStringLiteral("TIP_BACK")));
    _toolTips.push_back(std::make_unique<ToolTip>(_reloadButton, QStringLiteral("TIP_RELOAD")));

    // The shared view may already have history from an earlier screen, so the button can start out
    // bright.
    updateBackButton();
}

SceneBrowser::~SceneBrowser() {
    // A screen dropped while current (the router never does this) must not leave its handlers
    // on the shared view.
    if (_current && _webView) {
        // After sceneExit this is skipped, since the handlers on the view may by then belong to
        // the next screen.
        _webView->onBeforeNavigation = nullptr;
        _webView->onLoadComplete = nullptr;
        _webView->onLocationChange = nullptr;
    }
}

void SceneBrowser::sceneStart(const QVariantMap& parameter) {
    Scene::sceneStart(parameter);
    // Must be set before placeWebView, which does nothing for a screen that is not current.
    _current = true;
    listenToWebView();
    placeWebView();
    const QString url = parameter.value(QStringLiteral("url")).toString();
    // The handlers are in place before the load begins. With no address given the page is already
    // there and no load will report its title, so the title is fetched directly.
    if (_webView && !url.isEmpty())
        _webView->load(QUrl(url));
    else if (_webView && !_webView->title().isEmpty())
        setTitle(_webView->title());
    updateBackButton();
}

void SceneBrowser::sceneExit() {
    Scene::sceneExit();
    // A layout that still arrives after the exit must not put the view back over the next screen;
    // placeWebView checks this flag.
    _current = false;
    if (_webView) {
        _webView->unplace();
        _webView->onBeforeNavigation = nullptr;
        _webView->onLoadComplete = nullptr;
        _webView->onLocationChange = nullptr;
    }
}

void SceneBrowser::update() {
    Scene::update();
    _grid->setGrid(0, 0, interfaceWidth, interfaceHeight);
    _grid->update();
    // The view is not a child of the grid, so it has to be moved by hand after each layout.
    placeWebView();
}

void SceneBrowser::nativeApplication_onKeyDownHandler(platform::KeyEvent& event) {
    switch (event.keyCode) {
    case platform::KeyEvent::KEY_BACK:
        // Consumed in both cases: leaving the application is then this handler's own decision,
        // made only when the page history is used up.
        event.preventDefault();
        if (_webView && _webView->canGoBack())
            goBack();
        else
            platform::HostServices::current().quit();
        break;
    // As in a desktop browser: Escape stops a page that is loading, and never leaves.
    case platform::KeyEvent::KEY_ESCAPE:
        event.preventDefault();
        if (_webView)
            _webView->stop();
        break;
    default:
        break;
    }
}

void SceneBrowser::listenToWebView() {
    if (!_webView)
        return;
    _webView->onBeforeNavigation = [this](platform::NavigationRequest& request) { navigating(request); };
    _webView->onLoadComplete = [this](bool) {
        setTitle(_webView->title());
        updateBackButton();
    };
    _webView->onLocationChange = [this](const QUrl&) { updateBackButton(); };
}

void SceneBrowser::placeWebView() {
    // A height of 60 or less leaves nothing below the bar. At 800 by 500 the view gets 800 by 440,
    // starting at the global position of (0, 60).
    if (!_current || !_webView || interfaceWidth == 0 || interfaceHeight <= BAR_HEIGHT)
        return;
    const QPointF origin = localToGlobal(QPointF(0, BAR_HEIGHT));
    _webView->place(QRect(qRound(origin.x()), qRound(origin.y()), int(interfaceWidth),
                          int(interfaceHeight) - BAR_HEIGHT));
}

void SceneBrowser::goBack() {
    if (_webView)
        _webView->back();
    updateBackButton();
}

void SceneBrowser::updateBackButton() {
    // Dimming is only a hint: the button still reacts when there is no page to go back to.
    _backButton->setAlpha(_webView && _webView->canGoBack() ? 1 : 0.5);
}

void SceneBrowser::setTitle(const QString& title) {
    _titleLabel->textField()->setText(title);
    _titleLabel->update();
}

void SceneBrowser::navigating(platform::NavigationRequest& request) {
    if (!request.startedByPage())
        return;
    const QString location = canonical(request.url);
    // The room and log prefixes lie below HOME, so this test comes first and the two link tests
    // see service pages only.
    if (!location.startsWith(HOME())) {
        request.cancel();
        if (isWebAddress(request.url))
            platform::HostServices::current().openInSystemBrowser(location);
        else
            Log::add(QStringLiteral("not opened: ") + location);
        return;
    }
    // Cancelled in the view because the link opens another screen, not a page. A missing id is
    // passed on as none.
    if (location.startsWith(ROOM_INDEX())) {
        request.cancel();
        const QUrlQuery fields = fieldsOf(location);
        raiseIntentLater({{QStringLiteral("label"), QStringLiteral("openJvorel2")},
                          {QStringLiteral("id"), field(fields, QStringLiteral("id"))}});
        return;
    }
    if (location.startsWith(LOG_PLAYER_INDEX())) {
        request.cancel();
        const QUrlQuery fields = fieldsOf(location);
        raiseIntentLater({{QStringLiteral("label"), QStringLiteral("openLogPlayer")},
                          {QStringLiteral("id"), field(fields, QStringLiteral("id"))},
                          {QStringLiteral("ln"), field(fields, QStringLiteral("ln"))}});
        return;
    }
    // The address stands in for the title until the load completes and the page's own title
    // replaces it.
    setTitle(location);
    // The view never opens a second window: a service page asked for in one opens in place.
    if (request.newWindow)
        _webView->loadForPage(request.url);
}

} // namespace vorel
