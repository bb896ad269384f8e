// SPDX-License-Identifier: MIT
#include "peer/MediaInfoWindow.h"

#include "peer/VideoView.h"
#include "platform/display/Shape.h"
#include "platform/peer/PeerStream.h"
#include "ui/CrystalButton.h"
#include "ui/Grid.h"

#include <algorithm>

namespace vorel {

namespace {

// Builds a window whose content layer holds an optional video display with a grid carrying the
// mute button above it. Attaching a stream or a camera creates the display on demand, and
// _showVideo points the stream's single frame callback at it. Whatever replaces or drops a stream
// or display clears that callback first. update() fits both layers to the current window size.
constexpr double GRID_WIDTH = 400;
constexpr double GRID_HEIGHT = 300;
constexpr double MUTE_X = 2;
// The button ends at 278 + 20 = 298, which leaves 2 units below it in the grid's height of 300,
// the same as the gap on its left.
constexpr double MUTE_Y = 278;
constexpr double MUTE_WIDTH = 30;
constexpr double MUTE_HEIGHT = 20;

// A loudspeaker with a cross beside it, in a 40 x 40 box.
std::shared_ptr<platform::Shape> muteIcon() {
    constexpr unsigned INK = 0x333333;
    auto icon = std::make_shared<platform::Shape>();
    platform::Graphics& g = icon->graphics();
    // Alpha 0 keeps this square invisible; it gives the icon its full 40 x 40 extent.
    g.beginFill(0xFFFFFF, 0);
    g.drawRect(0, 0, 40, 40);
    g.endFill();
    g.beginFill(INK);
    g.moveTo(5, 15);
    g.lineTo(12, 15);
    g.lineTo(21, 7);
    g.lineTo(21, 33);
    g.lineTo(12, 25);
    g.lineTo(5, 25);
    g.endFill();
    g.lineStyle(3.5, INK);
    g.moveTo(26, 14);
    g.lineTo(36, 26);
    g.moveTo(36, 14);
    g.lineTo(26, 26);
    return icon;
}

} // namespace

MediaInfoWindow::MediaInfoWindow()
    : muteButton(std::make_shared<CrystalButton>()), _layoutGrid(std::make_shared<Grid>()) {
    muteButton->toggle = true;
    muteButton->iconSprite->addChild(muteIcon());
    muteButton->onTurnOnSelected = [this] { _setSoundVolume(0); };
    muteButton->onTurnOffSelected = [this] { _setSoundVolume(1); };
    muteButton->setVisible(false);

    _layoutGrid->setGrid(0, 0, GRID_WIDTH, GRID_HEIGHT);
    muteButton->setGrid(MUTE_X, MUTE_Y, MUTE_WIDTH, MUTE_HEIGHT);
    _layoutGrid->appendWithGrid(muteButton, Grid::BOTTOM_LEFT, Grid::BOTTOM_LEFT);
    _contentLayer->addChild(_layoutGrid);
}

MediaInfoWindow::~MediaInfoWindow() = default;

void MediaInfoWindow::setVideoSize(double width, double height) {
    // The old display must go first, since _makeVideoDisplay overwrites the pointer without taking
    // the old child off the layer. The closing update() then resizes the new display to the
    // content area.
    _dropVideoDisplay();
    _makeVideoDisplay(width, height);
    _showVideo();
    update();
}

void MediaInfoWindow::attachCamera(std::optional<platform::MediaSource> camera) {
    _camera = std::move(camera);
    if (!_videoDisplay)
        _makeVideoDisplay(DEFAULT_VIDEO_WIDTH, DEFAULT_VIDEO_HEIGHT);
    _showVideo();
}

void MediaInfoWindow::attachVideoStream(std::shared_ptr<platform::PeerStream> stream) {
    // The old stream's callback would otherwise go on drawing its frames into the display the new
    // stream now uses.
    if (_videoStream && _videoStream != stream)
        _videoStream->onVideoFrame = nullptr;
    _videoStream = std::move(stream);
    if (!_videoStream) {
        _dropVideoDisplay();
        return;
    }
    if (!_videoDisplay)
        _makeVideoDisplay(DEFAULT_VIDEO_WIDTH, DEFAULT_VIDEO_HEIGHT);
    _showVideo();
}

void MediaInfoWindow::attachSoundStream(std::shared_ptr<platform::PeerStream> stream) {
    // Only the muted case sets a volume; with the button off, the stream keeps the volume it came
    // with.
    if (stream && muteButton->toggleSelected())
        stream->setVolume(0);
    _soundStream = std::move(stream);
    muteButton->setVisible(_soundStream != nullptr);
}

void MediaInfoWindow::update() {
    UIWindow::update();
    const double width = interfaceWidth;
    const double contentHeight = std::max(0.0, double(interfaceHeight) - CONTENT_Y);
    if (_videoDisplay) {
        _videoDisplay->setPosition(VIDEO_MARGIN, VIDEO_MARGIN);
        _videoDisplay->setSize(std::max(0.0, width - 2 * VIDEO_MARGIN),
                               std::max(0.0, contentHeight - 2 * VIDEO_MARGIN));
    }
    _layoutGrid->interfaceWidth = interfaceWidth;
    _layoutGrid->interfaceHeight = toLogicalSize(contentHeight);
    _layoutGrid->update();
}

void MediaInfoWindow::dispose() {
    // These handlers hold a raw this, while the button is shared and may outlive the window.
    muteButton->onTurnOnSelected = nullptr;
    muteButton->onTurnOffSelected = nullptr;
    UIWindow::dispose();
    _dropVideoDisplay();
}

void MediaInfoWindow::_makeVideoDisplay(double width, double height) {
    _videoDisplay = std::make_shared<VideoView>(width, height);
    _videoDisplay->setPosition(VIDEO_MARGIN, VIDEO_MARGIN);
    // Below the mute button.
    _contentLayer->addChildAt(_videoDisplay, 0);
}

void MediaInfoWindow::_dropVideoDisplay() {
    // Done before the display test, so a stream without a display stops delivering frames too.
    if (_videoStream)
        _videoStream->onVideoFrame = nullptr;
    if (!_videoDisplay)
        return;
    _videoDisplay->clear();
    if (_videoDisplay->parent())
        _videoDisplay->parent()->removeChild(_videoDisplay);
    _videoDisplay.reset();
}

void MediaInfoWindow::_showVideo() {
    if (!_videoDisplay)
        return;
    _videoDisplay->clear();
    if (!_videoStream)
        return;
    // The newest frame at once: a stream that already plays may send its next only later.
    if (const QImage latest = _videoStream->latestVideoFrame(); !latest.isNull())
        _videoDisplay->showFrame(latest);
    // The weak pointer keeps the stream from owning the display; a frame that arrives after the
    // display is gone is ignored.
    _videoStream->onVideoFrame = [display = std::weak_ptr<VideoView>(_videoDisplay)](const QImage& frame) {
        if (const auto view = display.lock())
            view->showFrame(frame);
    };
}

void MediaInfoWindow::_setSoundVolume(double volume) {
    if (_soundStream)
        _soundStream->setVolume(volume);
}

} // namespace vorel
