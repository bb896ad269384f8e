// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>

namespace vorel::platform {

// A navigation the web view is about to make. Handlers of onBeforeNavigation may cancel it.
struct NavigationRequest {
    enum class Type { TYPED, LINK_CLICKED, FORM_SUBMITTED, BACK_FORWARD, RELOAD, REDIRECT, OTHER };

    QUrl url;
    Type type = Type::OTHER;
    // The page asked for a new window (a link with a target, window.open). The view never opens
    // one; the request is reported here and then dropped, whatever the handler decides.
    bool newWindow = false;
    bool cancelled = false;
    // For a REDIRECT: the navigation the server redirected was one the page started, so where it
    // ends up is the page's doing as well.
    bool redirectsPageNavigation = false;

    void cancel() { cancelled = true; }
    // Link clicks, sent forms and script navigations and where the server redirects them, as
    // opposed to what the owner itself asked for with load(), reload() or back() (and server
    // redirects of those).
    bool startedByPage() const {
        return newWindow || type == Type::LINK_CLICKED || type == Type::FORM_SUBMITTED ||
               type == Type::OTHER || (type == Type::REDIRECT && redirectsPageNavigation);
    }
};

// An embedded browser that a screen places on the window at a rectangle. It keeps its page and
// history while it is off the window.
class WebView {
public:
    virtual ~WebView() = default;

    virtual void load(const QUrl& url) = 0;
    // Loads a page that a page asked for (in a new window the view never opens): the owner has
    // let it through already, and its server redirects count as the page's navigations.
    virtual void loadForPage(const QUrl& url) = 0;
    virtual void reload() = 0;
    // Stops loading the page under way, if any.
    virtual void stop() = 0;
    virtual void back() = 0;
    virtual bool canGoBack() const = 0;
    virtual QString title() const = 0;
    virtual QUrl url() const = 0;

    // Shows the view on the window over the given rectangle of window pixels.
    virtual void place(const QRect& rect) = 0;
    // Takes it off the window; the page stays loaded.
    virtual void unplace() = 0;
    virtual bool isPlaced() const = 0;

    std::function<void(NavigationRequest&)> onBeforeNavigation;
    std::function<void(bool ok)> onLoadComplete;
    std::function<void(const QUrl&)> onLocationChange;
    std::function<void(const QString&)> onTitleChange;
};

} // namespace vorel::platform
