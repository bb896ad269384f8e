// SPDX-License-Identifier: MIT
#pragma once

#include "peer/UIWindow.h"
#include "platform/peer/MediaSource.h"

#include <memory>
#include <optional>

namespace vorel::platform {
class PeerStream;
}

namespace vorel {

class CrystalButton;
class Grid;
class VideoView;

// The window of one room member who sends sound or video: the member's video, and a button that
// mutes the member's sound on this device.
class MediaInfoWindow : public UIWindow {
public:
    static constexpr double DEFAULT_VIDEO_WIDTH = 300;
    static constexpr double DEFAULT_VIDEO_HEIGHT = 200;
    // The video's margin inside the content area.
    static constexpr double VIDEO_MARGIN = 2;

    MediaInfoWindow();
    ~MediaInfoWindow() override;

    // Toggle: on silences the sound stream, off gives it full volume.
    const std::shared_ptr<CrystalButton> muteButton;

    // Replaces the video display by a new one of that size, showing the video stream if there
    // is one, else the camera, and lays the window out.
    void setVideoSize(double width = DEFAULT_VIDEO_WIDTH, double height = DEFAULT_VIDEO_HEIGHT);
    // The runtime gives no picture of a local camera, so the display stays black for it; the
    // camera is remembered for what the window reports.
    void attachCamera(std::optional<platform::MediaSource> camera);
    // None clears the display and removes it.
    void attachVideoStream(std::shared_ptr<platform::PeerStream> stream);
    // The mute button is shown exactly while a sound stream is attached; a stream attached while
    // it is on starts silent.
    void attachSoundStream(std::shared_ptr<platform::PeerStream> stream);

    const std::shared_ptr<platform::PeerStream>& videoStream() const { return _videoStream; }
    const std::shared_ptr<platform::PeerStream>& soundStream() const { return _soundStream; }
    const std::optional<platform::MediaSource>& camera() const { return _camera; }
    const std::shared_ptr<VideoView>& videoDisplay() const { return _videoDisplay; }

    void update() override;
    void dispose() override;

private:
    void _makeVideoDisplay(double width, double height);
    void _dropVideoDisplay();
    // Routes the video stream's frames to the display.
    void _showVideo();
    void _setSoundVolume(double volume);

    std::shared_ptr<VideoView> _videoDisplay;
    std::shared_ptr<platform::PeerStream> _videoStream;
    std::shared_ptr<platform::PeerStream> _soundStream;
    std::optional<platform::MediaSource> _camera;
    std::shared_ptr<Grid> _layoutGrid;
};

} // namespace vorel
