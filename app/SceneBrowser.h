// SPDX-License-Identifier: MIT
#pragma once

#include "app/Scene.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::platform {
class WebView;
struct NavigationRequest;
} // namespace vorel::platform

namespace vorel {

class CrystalButton;
class Grid;
class MobileLabel;
class ToolTip;

// The hub pages in the embedded web view below a bar with back, reload and the page's title. It
// watches every navigation a page starts: pages outside the service's pages go to the system
// browser, room and log links become intents for the router, everything else loads in place.
// The loads the screen asks for itself (start, back, reload) are not watched.
class SceneBrowser : public Scene {
public:
    static constexpr int BAR_HEIGHT = 60;

    // Makes the process's one web view; the application sets it before the first screen.
    static inline std::function<std::shared_ptr<platform::WebView>()> webViewFactory;
    // The one web view of the process, made on first use. It keeps its page and history from one
    // browser screen to the next.
    static const std::shared_ptr<platform::WebView>& webView();
    // Lets the web view go at the end of the process, before the window it lives in.
    static void releaseWebView();

    // Prefixes of the service's pages, of room links and of log links, for the current host, in
    // the canonical form the engine reports addresses in.
    static QString HOME();
    static QString ROOM_INDEX();
    static QString LOG_PLAYER_INDEX();

    SceneBrowser();
    ~SceneBrowser() override;

    // Loads parameter["url"] when it is a non-empty text; otherwise the page stays as it was.
    void sceneStart(const QVariantMap& parameter) override;
    void sceneExit() override;
    void update() override;

    const std::shared_ptr<CrystalButton>& backButton() const { return _backButton; }
    const std::shared_ptr<CrystalButton>& reloadButton() const { return _reloadButton; }
    const std::shared_ptr<MobileLabel>& titleLabel() const { return _titleLabel; }

protected:
    // Back goes one page back while there is one, and otherwise leaves the application; Escape
    // stops loading.
    void nativeApplication_onKeyDownHandler(platform::KeyEvent& event) override;

private:
    void listenToWebView();
    void placeWebView();
    void goBack();
    void updateBackButton();
    void setTitle(const QString& title);
    void navigating(platform::NavigationRequest& request);

    std::shared_ptr<platform::WebView> _webView;
    std::shared_ptr<Grid> _grid;
    std::shared_ptr<CrystalButton> _backButton;
    std::shared_ptr<CrystalButton> _reloadButton;
    std::shared_ptr<MobileLabel> _titleLabel;
    std::vector<std::unique_ptr<ToolTip>> _toolTips;
    bool _current = false;
};

} // namespace vorel
