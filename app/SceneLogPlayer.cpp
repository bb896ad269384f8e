// SPDX-License-Identifier: MIT
#include "app/SceneLogPlayer.h"

#include "app/MulticastJVorel2.h"
#include "app/ScreenIcons.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Shape.h"
#include "ui/FlatButton.h"
#include "ui/Grid.h"
#include "ui/MobileLabel.h"
#include "web/API.h"

namespace vorel {

namespace {

const QString BACK_BROWSER = QStringLiteral("backBrowser");

} // namespace

SceneLogPlayer::SceneLogPlayer() {
    _grid = std::make_shared<Grid>();
    _grid->setGrid(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    addChild(_grid);

    // No room, no key, no host: it never connects, so touches draw and send nothing.
    _canvas = std::make_shared<MulticastJVorel2>(std::nullopt, std::nullopt, 1, std::nullopt);
    _canvas->setGrid(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    _grid->appendWithGrid(_canvas, Grid::TOP_LEFT, Grid::BOTTOM_RIGHT);

    _logLabel = std::make_shared<MobileLabel>();
    _logLabel->textField()->setAutoSize(platform::TextFieldAutoSize::LEFT);
    _logLabel->setMouseEnabled(false);
    _logLabel->setGrid(10, 10, 400, 50);
    _grid->appendWithGrid(_logLabel, Grid::TOP_LEFT, Grid::TOP_LEFT);

    _exitButton = std::make_shared<FlatButton>();
    _exitButton->iconSprite->addChild(ScreenIcons::exit());
    _exitButton->setGrid(0, 440, 60, 60);
    _exitButton->onRelease = [this] { raiseIntentLater({{QStringLiteral("label"), BACK_BROWSER}}); };
    _grid->appendWithGrid(_exitButton, Grid::BOTTOM_LEFT, Grid::BOTTOM_LEFT);
}

SceneLogPlayer::~SceneLogPlayer() {
    if (_download)
        _download->abort();
}

void SceneLogPlayer::sceneStart(const QVariantMap& parameter) {
    Scene::sceneStart(parameter);
    update();
    getLogFile(parameter.value(QStringLiteral("id")).toString(),
               parameter.value(QStringLiteral("ln")).toString());
}

void SceneLogPlayer::sceneExit() {
    Scene::sceneExit();
    if (_download)
        std::exchange(_download, nullptr)->abort();
    _canvas->dispose();
}

void SceneLogPlayer::update() {
    Scene::update();
    _grid->setGrid(0, 0, interfaceWidth, interfaceHeight);
    _grid->update();
}

void SceneLogPlayer::getLogFile(const QString& id, const QString& ln) {
    _logLabel->textField()->setText(QStringLiteral("Log ") + ln);
    _logLabel->update();
    if (_download)
        _download->abort();
    _download = API::getLogFile(id, ln);
    // An error page is no log: a failed download leaves the canvas empty.
    _download->onHttpStatus = [this](API&, int status) { _downloadRefused = status < 200 || status >= 300; };
    _download->onComplete = [this](API& answer) {
        _download.reset();
        if (_downloadRefused)
            return;
        _canvas->setKM2(answer.data);
        _canvas->canvasScaleAdjustment();
    };
}

void SceneLogPlayer::nativeApplication_onKeyDownHandler(platform::KeyEvent& event) {
    if (event.keyCode != platform::KeyEvent::KEY_BACK)
        return;
    event.preventDefault();
    raiseIntentLater({{QStringLiteral("label"), BACK_BROWSER}});
}

} // namespace vorel
