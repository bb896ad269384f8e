// SPDX-License-Identifier: MIT
#include "app/SceneLogPlayer.h"

#include "app/ReplayPositionBar.h"
#include "app/ScreenIcons.h"
#include "app/ToolTip.h"
#include "locale/Localizer.h"
#include "peer/MulticastJVorel2.h"
#include "platform/display/KeyEvent.h"
#include "platform/display/Shape.h"
#include "platform/text/TextFormat.h"
#include "ui/FlatButton.h"
#include "ui/Grid.h"
#include "ui/Label.h"
#include "ui/MobileLabel.h"
#include "web/API.h"

#include <algorithm>

namespace vorel {

namespace {

// Plays back a downloaded drawing log on a canvas and keeps the controls in step with it.
// sceneStart lays the screen out and starts the download; its answer is handed to the canvas,
// which reports back through onReplayProgress. The play, speed and position controls only change
// the canvas, and showProgress alone reads the canvas state and writes it to the controls, so the
// canvas holds the truth about the replay. sceneExit aborts the download and detaches the progress
// handler before disposing of the canvas.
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

    _playButton = std::make_shared<FlatButton>();
    _playButton->setGrid(60, 440, 60, 60);
    _playButton->onRelease = [this] { togglePaused(); };
    _grid->appendWithGrid(_playButton, Grid::BOTTOM_LEFT, Grid::BOTTOM_LEFT);

    _speedButton = std::make_shared<FlatButton>();
    // The caption is the button's only face, so it is set as large as a heading and the button
    // is wide enough for the longest one ("To the end").
    platform::TextFormat captionFormat = _speedButton->label->textField->defaultTextFormat();
    captionFormat.font = platform::TextFormat::sansSerifFamily();
    captionFormat.size = SPEED_CAPTION_SIZE;
    _speedButton->label->textField->setDefaultTextFormat(captionFormat);
    _speedButton->setGrid(120, 440, 120, 60);
    _speedButton->onRelease = [this] { nextSpeed(); };
    _grid->appendWithGrid(_speedButton, Grid::BOTTOM_LEFT, Grid::BOTTOM_LEFT);

    _positionBar = std::make_shared<ReplayPositionBar>();
    // Clear of the zoom label in the bottom-right corner.
    _positionBar->setGrid(250, 440, 470, 60);
    _positionBar->onSeek = [this](std::size_t position) { _canvas->seekReplay(position); };
    _grid->appendWithGrid(_positionBar, Grid::BOTTOM_LEFT, Grid::BOTTOM_RIGHT);

    _toolTips.push_back(std::make_unique<ToolTip>(_exitButton, QStringLiteral("TIP_EXIT_REPLAY")));
    _toolTips.push_back(std::make_unique<ToolTip>(_playButton, QStringLiteral("TIP_PLAY_PAUSE")));
    _toolTips.push_back(std::make_unique<ToolTip>(_speedButton, QStringLiteral("TIP_SPEED")));

    // Comes last because showProgress uses the play button, the speed button and the position bar.
    // The direct call gives them their first icon, caption and range before any log has arrived.
    _canvas->onReplayProgress = [this] { showProgress(); };
    showProgress();
}

const std::vector<int>& SceneLogPlayer::SPEEDS() {
    // The order is the order of the button's steps. The last entry is a marker rather than a rate,
    // and showProgress gives it a caption of its own.
    static const std::vector<int> speeds{1, 4, 16, JVorel2::REPLAY_TO_END};
    return speeds;
}

SceneLogPlayer::~SceneLogPlayer() {
    // The download's handlers capture this screen, so it must not go on after the screen is
    // destroyed.
    if (_download)
        _download->abort();
}

void SceneLogPlayer::sceneStart(const QVariantMap& parameter) {
    Scene::sceneStart(parameter);
    // Gives the canvas its real size before the log arrives and is fitted to the view.
    update();
    getLogFile(parameter.value(QStringLiteral("id")).toString(),
               parameter.value(QStringLiteral("ln")).toString());
}

void SceneLogPlayer::sceneExit() {
    Scene::sceneExit();
    // The member is emptied before the abort, so anything running during the abort finds no
    // download in progress.
    if (_download)
        std::exchange(_download, nullptr)->abort();
    // Detached first, so disposing of the canvas cannot call showProgress on a screen that is
    // ending.
    _canvas->onReplayProgress = nullptr;
    _canvas->dispose();
}

void SceneLogPlayer::update() {
    Scene::update();
    _grid->setGrid(0, 0, interfaceWidth, interfaceHeight);
    _grid->update();
}

void SceneLogPlayer::getLogFile(const QString& id, const QString& ln) {
    _logLabel->textField()->setText(Localizer::from(QStringLiteral("LOG_N"), ln));
    _logLabel->update();
    // A second call replaces the first: the older download is given up, so its answer cannot
    // overwrite the newer log.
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
    switch (event.keyCode) {
    // Escape leaves a full-screen viewer on a desktop, as Back does on the device.
    case platform::KeyEvent::KEY_BACK:
    case platform::KeyEvent::KEY_ESCAPE:
        // Both keys raise the same intent as the exit button, and consuming the key keeps Back
        // from leaving the application.
        event.preventDefault();
        raiseIntentLater({{QStringLiteral("label"), BACK_BROWSER}});
        break;
    case platform::KeyEvent::KEY_SPACE:
        event.preventDefault();
        togglePaused();
        break;
    default:
        break;
    }
}

// Play on a replay that has ended plays it again from the start, as a player of recordings does.
void SceneLogPlayer::togglePaused() {
    // A length of zero means there is no log yet, and then only the pause flag is flipped. For an
    // ended replay the flag is cleared rather than flipped, because it may hold either value at
    // that point.
    if (!_canvas->replaying() && _canvas->replayLength() > 0) {
        _canvas->seekReplay(0);
        _canvas->setReplayPaused(false);
        return;
    }
    _canvas->setReplayPaused(!_canvas->replayPaused());
}

void SceneLogPlayer::nextSpeed() {
    const std::vector<int>& speeds = SPEEDS();
    // Steps 1, 4, 16, to the end, then 1 again. A speed not in the list also leads to 1; testing
    // for that first keeps current + 1 from stepping past the end. The caption is left to
    // showProgress.
    const auto current = std::find(speeds.begin(), speeds.end(), _canvas->replaySpeed());
    const auto next = current == speeds.end() || current + 1 == speeds.end() ? speeds.begin() : current + 1;
    _canvas->setReplaySpeed(*next);
}

void SceneLogPlayer::showProgress() {
    // Nothing plays on a paused replay or one that has ended: the button offers to play.
    const bool paused = _canvas->replayPaused() || !_canvas->replaying();
    // The child count covers the first call: _shownPaused starts as false, so a replay that is
    // already playing would otherwise match it and the button would stay without an icon. Later
    // calls rebuild the icon only when the state changes.
    if (_playButton->iconSprite->numChildren() == 0 || paused != _shownPaused) {
        _shownPaused = paused;
        _playButton->iconSprite->removeChildren();
        _playButton->iconSprite->addChild(paused ? ScreenIcons::play() : ScreenIcons::pause());
        _playButton->update();
    }
    const int speed = _canvas->replaySpeed();
    const QString speedText = speed == JVorel2::REPLAY_TO_END
                                  ? Localizer::from(QStringLiteral("REPLAY_TO_END"))
                                  : Localizer::from(QStringLiteral("REPLAY_SPEED"), speed);
    // Progress can be reported often, so the button is laid out again only when its caption
    // differs.
    if (_speedButton->label->text() != speedText) {
        _speedButton->label->setText(speedText);
        _speedButton->update();
    }
    _positionBar->setRange(_canvas->replayPosition(), _canvas->replayLength());
}
} // namespace vorel
