// SPDX-License-Identifier: MIT
#include "app/MainAndroid.h"

#include "app/SceneBrowser.h"
#include "app/SceneIntentEvent.h"
#include "app/SceneLogPlayer.h"
#include "app/SceneVorel.h"
#include "draw/Canvas.h"
#include "locale/Localize.h"
#include "locale/Localizer.h"
#include "peer/RTMFP.h"
#include "platform/display/Stage.h"
#include "platform/net/HttpRequest.h"
#include "ui/Log.h"
#include "web/API.h"
#include "web/HandyPoster.h"

namespace vorel {

QString MainAndroid::DOMAIN;
QString MainAndroid::HOME;
QString MainAndroid::START_PAGE;
QString MainAndroid::ROOM_HOST;
int MainAndroid::ROOM_PORT = AppConfig::DEFAULT_ROOM_PORT;
QString MainAndroid::LANGUAGE = QStringLiteral("ja");

namespace {

const QString LABEL = QStringLiteral("label");

} // namespace

void MainAndroid::configure(const AppConfig& config) {
    DOMAIN = config.host;
    HOME = QStringLiteral("http://") + DOMAIN + QStringLiteral("/z1/hub/room/");
    START_PAGE = QStringLiteral("http://") + DOMAIN + QStringLiteral("/z1/hub/");
    ROOM_HOST = config.roomHost();
    ROOM_PORT = config.roomPort;
    API::HOME = HOME;
    LANGUAGE = config.language;
    if (!config.name.isEmpty())
        SceneVorel::setUserScreenName(config.name);
    platform::HttpRequest::defaultTimeoutMs = config.httpTimeoutSeconds * 1000.0;
    RTMFP::useRendezvous(config.rendezvousAddress(), config.developerKey);
}

MainAndroid::MainAndroid(ScreenFactory factory) : _factory(std::move(factory)) {}

MainAndroid::ScreenFactory MainAndroid::appScreens() {
    return {[] { return std::make_shared<SceneBrowser>(); }, [] { return std::make_shared<SceneVorel>(); },
            [] { return std::make_shared<SceneLogPlayer>(); }};
}

void MainAndroid::_onAddedStage() {
    Interface::_onAddedStage();
    if (const std::shared_ptr<platform::Stage> stage = _onStage.lock())
        _resizeListener = stage->on(platform::Event::RESIZE, [this](platform::Event&) { relayout(); });
    if (!_initialised) {
        _initialised = true;
        initialise();
    }
}

void MainAndroid::_onRemovedStage() {
    _resizeListener.reset();
    Interface::_onRemovedStage();
}

// Once, when the main object first reaches the window. The window itself already shows content
// unscaled from the top-left corner and delivers raw touch points (the host does both).
void MainAndroid::initialise() {
    // Screens read their labels while they are built, so the texts come first.
    Localizer::setFromCSV(Localizer::embeddedTable());
    Localizer::setLanguage(LANGUAGE);
    // Texts written in Japanese in the code: a language without a table of them keeps them.
    Localize::setLanguage(LANGUAGE);
    // Every upload path is relative to the room web API.
    HandyPoster::homeDir = HOME;
    Canvas::mobileRendering = true;
    startBrowser(START_PAGE);
}

void MainAndroid::startBrowser(std::optional<QString> url) {
    std::shared_ptr<Scene> scene = _factory.browser();
    change(std::move(scene), {{QStringLiteral("url"), url ? QVariant(*url) : QVariant()}}, true);
}

void MainAndroid::startSceneVorel(const QString& id) {
    std::shared_ptr<Scene> scene = _factory.room();
    sceneChange(
        std::move(scene),
        {{QStringLiteral("id"), id}, {QStringLiteral("domain"), DOMAIN}, {QStringLiteral("home"), HOME}});
}

void MainAndroid::startLogPlayer(const QString& id, const QString& ln) {
    std::shared_ptr<Scene> scene = _factory.logPlayer();
    sceneChange(std::move(scene), {{QStringLiteral("id"), id}, {QStringLiteral("ln"), ln}});
}

void MainAndroid::sceneChange(std::shared_ptr<Scene> scene, const QVariantMap& parameter) {
    change(std::move(scene), parameter, false);
}

void MainAndroid::change(std::shared_ptr<Scene> scene, const QVariantMap& parameter, bool isBrowser) {
    if (_scene) {
        _intentListener.reset();
        const std::shared_ptr<Scene> previous = std::exchange(_scene, nullptr);
        previous->sceneExit();
        removeChild(previous);
    }
    _scene = scene;
    addChild(scene);
    try {
        scene->sceneStart(parameter);
    } catch (const std::exception& error) {
        // A screen that refuses to start would leave the user on a screen that is neither laid
        // out nor heard; back to the hub instead (unless the hub itself refused).
        Log::add(error);
        if (isBrowser)
            throw;
        startBrowser();
        return;
    }
    relayout();
    _intentListener = scene->on(SceneIntentEvent::SCENE_INTENT, [this](platform::Event& event) {
        handleIntent(static_cast<SceneIntentEvent&>(event).parameter);
    });
}

void MainAndroid::relayout() {
    if (!_scene)
        return;
    const QSize size = windowSize();
    _scene->setGrid(0, 0, size.width(), size.height());
    _scene->update();
}

QSize MainAndroid::windowSize() const {
    if (const std::shared_ptr<platform::Stage> stage = _onStage.lock())
        return {stage->stageWidth(), stage->stageHeight()};
    return {int(interfaceWidth), int(interfaceHeight)};
}

void MainAndroid::handleIntent(const QVariantMap& parameter) {
    if (!parameter.contains(LABEL))
        return;
    const QString label = parameter.value(LABEL).toString();
    const auto field = [&](const char* name) { return parameter.value(QLatin1String(name)).toString(); };
    if (label == QLatin1String("openJvorel2"))
        startSceneVorel(field("id"));
    else if (label == QLatin1String("openLogPlayer"))
        startLogPlayer(field("id"), field("ln"));
    else if (label == QLatin1String("openBrowser"))
        startBrowser(field("url"));
    else if (label == QLatin1String("backBrowser"))
        startBrowser();
}

} // namespace vorel
