// SPDX-License-Identifier: MIT
#pragma once

#include "app/Scene.h"

#include <memory>

namespace vorel {

class API;
class FlatButton;
class Grid;
class MobileLabel;
class MulticastJVorel2;

// Replays one recorded drawing log of a room on a full-screen canvas that never connects: the
// user may zoom and pan but not draw. Started with {id, ln}.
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

protected:
    void nativeApplication_onKeyDownHandler(platform::KeyEvent& event) override;

private:
    std::shared_ptr<Grid> _grid;
    std::shared_ptr<MulticastJVorel2> _canvas;
    std::shared_ptr<MobileLabel> _logLabel;
    std::shared_ptr<FlatButton> _exitButton;
    std::shared_ptr<API> _download;
    bool _downloadRefused = false;
};

} // namespace vorel
