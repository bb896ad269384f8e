// SPDX-License-Identifier: MIT
#pragma once

#include "platform/host/WebView.h"

#include <QPointer>

class QWebEngineView;
class QWidget;

namespace vorel::platform {

class NavigationPage;
class PopupPage;

// The web view on a Chromium-based engine, as a child widget of the host window.
class QtWebView final : public WebView {
public:
    explicit QtWebView(QWidget* window);
    ~QtWebView() override;
    QtWebView(const QtWebView&) = delete;
    QtWebView& operator=(const QtWebView&) = delete;

    void load(const QUrl& url) override;
    void loadForPage(const QUrl& url) override;
    void reload() override;
    void stop() override;
    void back() override;
    bool canGoBack() const override;
    QString title() const override;
    QUrl url() const override;

    void place(const QRect& rect) override;
    void unplace() override;
    bool isPlaced() const override;

    // The engine refuses to start as root without its sandbox switched off, and needs software
    // rendering where there is no GPU. Must run before the first view is made; the constructor
    // calls it, the application may call it earlier.
    static void prepareEngineEnvironment();

private:
    friend class NavigationPage;
    friend class PopupPage;
    void report(NavigationRequest& request);

    QPointer<QWebEngineView> _view;
    // Whether the main frame's navigation under way was started by the page, which its redirects
    // inherit.
    bool _pageNavigationUnderWay = false;
    // loadForPage() has asked for a load whose navigation is not reported again.
    bool _loadingForPage = false;
};

} // namespace vorel::platform
