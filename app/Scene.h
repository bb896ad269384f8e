// SPDX-License-Identifier: MIT
#pragma once

#include "app/IScene.h"
#include "ui/Interface.h"

namespace vorel {

namespace platform {
class KeyEvent;
}

// The base of every screen. While a screen is current it hears every hardware key press of the
// application, whether or not it has the focus; a screen that handles a key consumes it
// (preventDefault), so Back does not leave the application.
class Scene : public Interface, public IScene {
public:
    // Screens lay their controls out on this size and anchor them to its corners.
    static constexpr int DESIGN_WIDTH = 800;
    static constexpr int DESIGN_HEIGHT = 500;

    void sceneStart(const QVariantMap& parameter) override;
    void sceneExit() override;

protected:
    // Asks the router for another screen once the current notification has returned, since the
    // router drops this screen, and whatever raised the wish with it. Nothing is raised when the
    // screen has stopped being current by then.
    void raiseIntentLater(QVariantMap parameter);

    // Every key press while the screen is current; the base does nothing.
    virtual void nativeApplication_onKeyDownHandler(platform::KeyEvent& event);
    // The window was resized while the screen is on display. The base does nothing: the router
    // lays the screen out.
    virtual void stage_resizeHandler(platform::Event& event);

    void _onAddedStage() override;
    void _onRemovedStage() override;

private:
    void listenForKeys();

    bool _current = false;
    platform::Listener _keyListener;
    platform::Listener _resizeListener;
};

} // namespace vorel
