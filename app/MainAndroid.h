// SPDX-License-Identifier: MIT
#pragma once

#include "app/AppConfig.h"
#include "app/Scene.h"
#include "ui/Interface.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

// The main object and screen router. It owns exactly one current screen and replaces it by a
// newly built one whenever that screen raises a scene intent.
class MainAndroid : public Interface {
public:
    // How the screens are made; the router only decides which one and when.
    struct ScreenFactory {
        std::function<std::shared_ptr<Scene>()> browser;
        std::function<std::shared_ptr<Scene>()> room;
        std::function<std::shared_ptr<Scene>()> logPlayer;
    };

    // Process-wide values, set once at start by configure() before any screen is built.
    // DOMAIN: the service host; HOME: the base of the room web API and of every upload;
    // ROOM_HOST and ROOM_PORT: where the room server listens (the host without its HTTP port).
    static QString DOMAIN;
    static QString HOME;
    static QString START_PAGE;
    static QString ROOM_HOST;
    static int ROOM_PORT;
    // The language of the texts, set up with the texts before the first screen.
    static QString LANGUAGE;
    static void configure(const AppConfig& config);

    explicit MainAndroid(ScreenFactory factory);

    // The current screen, none before the first one starts.
    const std::shared_ptr<Scene>& scene() const { return _scene; }

    void startBrowser(std::optional<QString> url = std::nullopt);
    void startSceneVorel(const QString& id);
    void startLogPlayer(const QString& id, const QString& ln);
    void sceneChange(std::shared_ptr<Scene> scene, const QVariantMap& parameter = {});

    // The window's size changed: the current screen, if any, takes it.
    void relayout();

    // The application's screens.
    static ScreenFactory appScreens();

protected:
    void _onAddedStage() override;
    void _onRemovedStage() override;

private:
    void initialise();
    void change(std::shared_ptr<Scene> scene, const QVariantMap& parameter, bool isBrowser);
    void handleIntent(const QVariantMap& parameter);
    QSize windowSize() const;

    ScreenFactory _factory;
    std::shared_ptr<Scene> _scene;
    bool _initialised = false;
    platform::Listener _intentListener;
    platform::Listener _resizeListener;
};

} // namespace vorel
