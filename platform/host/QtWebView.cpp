// SPDX-License-Identifier: MIT
#include "platform/host/QtWebView.h"

#include <QDir>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

namespace vorel::platform {

namespace {

NavigationRequest::Type typeOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return NavigationRequest::Type::LINK_CLICKED;
    case QWebEnginePage::NavigationTypeTyped:
        return NavigationRequest::Type::TYPED;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return NavigationRequest::Type::FORM_SUBMITTED;
    case QWebEnginePage::NavigationTypeBackForward:
        return NavigationRequest::Type::BACK_FORWARD;
    case QWebEnginePage::NavigationTypeReload:
        return NavigationRequest::Type::RELOAD;
    case QWebEnginePage::NavigationTypeRedirect:
        return NavigationRequest::Type::REDIRECT;
    case QWebEnginePage::NavigationTypeOther:
        break;
    }
    return NavigationRequest::Type::OTHER;
}

void addEngineFlag(QByteArray& flags, const QByteArray& flag) {
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
}

} // namespace

// The page of a request for a new window: it reports the first navigation and refuses it, so
// no second window ever appears.
class PopupPage final : public QWebEnginePage {
public:
    PopupPage(QWebEngineProfile* profile, QtWebView& owner, QObject* parent)
        : QWebEnginePage(profile, parent), _owner(&owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        if (_owner) {
            NavigationRequest request{url, typeOf(type), true, false};
            _owner->report(request);
            _owner = nullptr;
        }
        deleteLater();
        return false;
    }

private:
    QtWebView* _owner;
};

class NavigationPage final : public QWebEnginePage {
public:
    NavigationPage(QtWebView& owner, QObject* parent) : QWebEnginePage(parent), _owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Frames inside a page load what the page needs; only the page's own location counts.
        if (!isMainFrame)
            return true;
        NavigationRequest request{url, typeOf(type), false, false};
        _owner.report(request);
        return !request.cancelled;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return new PopupPage(profile(), _owner, this); }

private:
    QtWebView& _owner;
};

void QtWebView::prepareEngineEnvironment() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (geteuid() == 0)
        addEngineFlag(flags, "--no-sandbox");
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        addEngineFlag(flags, "--disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QtWebView::QtWebView(QWidget* window) {
    prepareEngineEnvironment();
    _view = new QWebEngineView(window);
    auto* page = new NavigationPage(*this, _view);
    _view->setPage(page);
    _view->hide();
    QObject::connect(page, &QWebEnginePage::loadFinished, _view, [this](bool ok) {
        if (onLoadComplete)
            onLoadComplete(ok);
    });
    QObject::connect(page, &QWebEnginePage::urlChanged, _view, [this](const QUrl& url) {
        if (onLocationChange)
            onLocationChange(url);
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, _view, [this](const QString& title) {
        if (onTitleChange)
            onTitleChange(title);
    });
}

QtWebView::~QtWebView() {
    delete _view.data();
}

void QtWebView::report(NavigationRequest& request) {
    if (onBeforeNavigation)
        onBeforeNavigation(request);
}

// Every operation tolerates a window that was closed first and took the view with it.

void QtWebView::load(const QUrl& url) {
    if (_view)
        _view->load(url);
}

void QtWebView::reload() {
    if (_view)
        _view->reload();
}

void QtWebView::back() {
    if (_view)
        _view->back();
}

bool QtWebView::canGoBack() const {
    return _view && _view->history()->canGoBack();
}

QString QtWebView::title() const {
    return _view ? _view->title() : QString();
}

QUrl QtWebView::url() const {
    return _view ? _view->url() : QUrl();
}

void QtWebView::place(const QRect& rect) {
    if (!_view)
        return;
    _view->setGeometry(rect);
    _view->show();
    _view->raise();
}

void QtWebView::unplace() {
    if (_view)
        _view->hide();
}

bool QtWebView::isPlaced() const {
    return _view && !_view->isHidden();
}

} // namespace vorel::platform
