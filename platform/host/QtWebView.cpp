// SPDX-License-Identifier: MIT
#include "platform/host/QtWebView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

#include <utility>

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

// The engine would take the mouse's back button (and the keyboard's Back key) over the page as
// its own back, which can never leave the application on the first page. They are the device's
// Back key, which belongs to the window: they are passed on to the window instead, from whichever
// child widget the engine draws the page in (it makes a new one when the page's process changes).
class BackToWindow final : public QObject {
public:
    explicit BackToWindow(QWebEngineView& view) : QObject(&view), _view(view) {
        view.installEventFilter(this);
        for (QObject* child : view.children())
            watch(child);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == &_view)
                watch(static_cast<QChildEvent*>(event)->child());
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The keyboard's own Back key likewise; Alt+Left reaches the window as a key the
            // page left unused.
            QWidget* window = _view.parentWidget();
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Back || !window)
                return false;
            QCoreApplication::sendEvent(window, event);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QWidget* window = _view.parentWidget();
            if (mouse->button() != Qt::BackButton || !window)
                return false;
            const QPointF point = window->mapFromGlobal(mouse->globalPosition());
            QMouseEvent passed(event->type() == QEvent::MouseButtonRelease ? QEvent::MouseButtonRelease
                                                                           : QEvent::MouseButtonPress,
                               point, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                               mouse->modifiers(), mouse->pointingDevice());
            QCoreApplication::sendEvent(window, &passed);
            return true;
        }
        default:
            return false;
        }
    }

private:
    void watch(QObject* child) {
        if (child->isWidgetType())
            child->installEventFilter(this);
    }

    QWebEngineView& _view;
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
    new BackToWindow(*_view);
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
    if (std::exchange(_loadingForPage, false) && request.type == NavigationRequest::Type::TYPED) {
        _pageNavigationUnderWay = true;
        return;
    }
    if (request.type == NavigationRequest::Type::REDIRECT)
        request.redirectsPageNavigation = _pageNavigationUnderWay;
    if (onBeforeNavigation)
        onBeforeNavigation(request);
    if (!request.newWindow)
        _pageNavigationUnderWay = request.startedByPage() && !request.cancelled;
}

// Every operation tolerates a window that was closed first and took the view with it.

void QtWebView::load(const QUrl& url) {
    if (_view)
        _view->load(url);
}

void QtWebView::loadForPage(const QUrl& url) {
    if (!_view)
        return;
    _loadingForPage = true;
    _view->load(url);
}

void QtWebView::reload() {
    if (_view)
        _view->reload();
}

void QtWebView::stop() {
    if (_view)
        _view->stop();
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
