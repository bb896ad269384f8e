// SPDX-License-Identifier: MIT
#pragma once

#include "app/Scene.h"

#include <memory>
#include <vector>

namespace vorel {

class API;
class FlatButton;
class Grid;
class MobileLabel;
class MulticastJVorel2;
class ReplayPositionBar;
class ToolTip;

// Replays one recorded drawing log of a room on a full-screen canvas that never connects: the
// user may zoom and pan but not draw. Started with {id, ln}. The replay runs at the recorded pace
// of one message per tick; along the bottom the user pauses and resumes it (or Space), changes its
// speed (1x, 4x, 16x, straight to the end) and moves it to any message on the position bar.
class SceneLogPlayer : public Scene {
public:
    SceneLogPlayer();
    ~SceneLogPlayer() override;

    void sceneStart(const QVariantMap& parameter) override;
    // Stops the replay and lets the canvas go.
    void sceneExit() override;
    void update() override;

    // Shows the log number and downloads the log; its answer starts the replay.
    void getLogFile(const QString& id, const QString& ln);

    const std::shared_ptr<MulticastJVorel2>& canvas() const { return _canvas; }
    const std::shared_ptr<MobileLabel>& logLabel() const { return _logLabel; }
    const std::shared_ptr<FlatButton>& exitButton() const { return _exitButton; }
    const std::shared_ptr<FlatButton>& playButton() const { return _playButton; }
    const std::shared_ptr<FlatButton>& speedButton() const { return _speedButton; }
    const std::shared_ptr<ReplayPositionBar>& positionBar() const { return _positionBar; }

    static constexpr double SPEED_CAPTION_SIZE = 20;

    // The speeds the speed button steps through, in messages per tick; the last replays what is
    // left at once.
    static const std::vector<int>& SPEEDS();

protected:
    void nativeApplication_onKeyDownHandler(platform::KeyEvent& event) override;

private:
    void togglePaused();
    void nextSpeed();
    // Shows the replay's state on the controls.
    void showProgress();

    std::shared_ptr<Grid> _grid;
    std::shared_ptr<MulticastJVorel2> _canvas;
    std::shared_ptr<MobileLabel> _logLabel;
    std::shared_ptr<FlatButton> _exitButton;
    std::shared_ptr<FlatButton> _playButton;
    std::shared_ptr<FlatButton> _speedButton;
    std::shared_ptr<ReplayPositionBar> _positionBar;
    std::vector<std::unique_ptr<ToolTip>> _toolTips;
    std::shared_ptr<API> _download;
    bool _downloadRefused = false;
    bool _shownPaused = false;
};

} // namespace vorel
