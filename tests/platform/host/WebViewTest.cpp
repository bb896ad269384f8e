// SPDX-License-Identifier: MIT
#include "platform/host/QtWebView.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

using vorel::platform::NavigationRequest;
using vorel::platform::QtWebView;
using vorel::test::waitUntil;

namespace {

// A few fixed pages over plain HTTP on loopback; remembers every path asked for.
class PageServer {
public:
    explicit PageServer(std::map<QByteArray, QByteArray> pages) : _pages(std::move(pages)) {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = _server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port, which url() reads back, so test runs don't
        // collide on a fixed one.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    }

    // The path follows the port directly, so it must begin with a slash. It must also match a key
    // of the page map exactly to get a page.
    QUrl url(const char* path) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(QLatin1String(path)));
    }
    const QList<QByteArray>& requested() const { return _requested; }

private:
    void serve(QTcpSocket* socket) {
        // Frees each socket once its connection ends, instead of keeping it until the server goes.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray head = socket->readAll();
            // A request starts like "GET /start HTTP/1.1", so the path is part 1 when split at
            // spaces; value() gives an empty array if there is no such part.
            const QByteArray path = head.split(' ').value(1);
            // Noted before the lookup, so paths answered with 404 are listed too. The tests rely
            // on this to show that a cancelled address was not asked for, as those paths have no
            // page.
            _requested.append(path);
            const auto found = _pages.find(path);
            const QByteArray body = found == _pages.end() ? QByteArray("missing") : found->second;
            socket->write((found == _pages.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                          QByteArray("Content-Type: text/html\r\nConnection: close\r\nContent-Length: ") +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the written data has gone out, in keeping with the "Connection: close"
            // header.
            socket->disconnectFromHost();
        });
    }

    QTcpServer _server;
    std::map<QByteArray, QByteArray> _pages;
    QList<QByteArray> _requested;
};

} // namespace

TEST(QtWebView, ReportsLinkClicksThatCanBeCancelledAndKeepsItsOwnLoads) {
    PageServer server({
        {"/start", "<html><head><title>Start</title></head><body>"
                   "<a id='stay' href='/stay'>stay</a> <a id='next' href='/next'>next</a></body></html>"},
        {"/next", "<html><head><title>Next</title></head><body>next</body></html>"},
    });
    QWidget window;
    window.resize(400, 300);
    window.show();
    QtWebView view(&window);
    std::vector<NavigationRequest> requests;
    // The request comes by reference, so cancel() acts on the view's own object; the list keeps a
    // copy taken before that.
    view.onBeforeNavigation = [&](NavigationRequest& request) {
        requests.push_back(request);
        if (request.url.path() == QLatin1String("/stay"))
            request.cancel();
    };
    int loads = 0;
    // Counts successful loads, so a failed one cannot satisfy the waits below.
    view.onLoadComplete = [&](bool ok) { loads += ok ? 1 : 0; };

    view.place(QRect(0, 60, 400, 240));
    EXPECT_TRUE(view.isPlaced());
    view.load(server.url("/start"));
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }, 30000));
    EXPECT_EQ(view.title(), QStringLiteral("Start"));
    // A load asked for by the owner passes through the same callback as a link click, and is told
    // apart by its type.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, NavigationRequest::Type::TYPED);
    EXPECT_FALSE(requests[0].startedByPage());
    EXPECT_FALSE(view.canGoBack());

    // Finds the page among the window's children and clicks the element by script. The script runs
    // asynchronously, so callers must wait for its effect. ASSERT_NE leaves just this lambda, not
    // the test.
    auto click = [&](const char* id) {
        QWebEnginePage* page = window.findChild<QWebEnginePage*>();
        ASSERT_NE(page, nullptr);
        page->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    };
    click("stay");
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }, 10000));
    EXPECT_EQ(requests[1].type, NavigationRequest::Type::LINK_CLICKED);
    EXPECT_TRUE(requests[1].startedByPage());
    // Cancelled: nothing was fetched and the view stays where it was.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(server.requested().contains("/stay"));
    EXPECT_EQ(view.url(), server.url("/start"));

    click("next");
    // The cancelled click added no successful load, so this one is the second.
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }, 10000));
    EXPECT_EQ(view.title(), QStringLiteral("Next"));
    EXPECT_EQ(requests.back().type, NavigationRequest::Type::LINK_CLICKED);
}

// Script clicks carry no user gesture, and the engine then skips the page they left when going
// back; typed loads keep their history entries, as a person's clicks do.
TEST(QtWebView, GoesBackOffTheWindowAndReportsItAsTheOwnersNavigation) {
    PageServer server(
        std::map<QByteArray, QByteArray>{{"/a", "<title>A</title>a"}, {"/b", "<title>B</title>b"}});
    QWidget window;
    window.show();
    QtWebView view(&window);
    std::vector<NavigationRequest> requests;
    view.onBeforeNavigation = [&](NavigationRequest& request) { requests.push_back(request); };
    std::vector<QUrl> locations;
    view.onLocationChange = [&](const QUrl& url) { locations.push_back(url); };
    int loads = 0;
    // Counts each completion whatever its result, unlike a count of successes.
    view.onLoadComplete = [&](bool) { ++loads; };
    view.place(QRect(0, 0, 200, 200));
    view.load(server.url("/a"));
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }, 30000));
    view.load(server.url("/b"));
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }, 10000));
    ASSERT_TRUE(view.canGoBack());

    // Taken off the window first, so the step back has to work while the view is not placed.
    view.unplace();
    EXPECT_FALSE(view.isPlaced());
    view.back();
    // The step back is the third completion after the loads of /a and /b.
    ASSERT_TRUE(waitUntil([&] { return loads == 3; }, 10000));
    EXPECT_EQ(view.url(), server.url("/a"));
    EXPECT_EQ(view.title(), QStringLiteral("A"));
    // /a is the first history entry, so nothing is left to go back to.
    EXPECT_FALSE(view.canGoBack());
    EXPECT_EQ(requests.back().type, NavigationRequest::Type::BACK_FORWARD);
    // Going back was asked for by the owner through back(), so it doesn't count as started by the
    // page.
    EXPECT_FALSE(requests.back().startedByPage());
    EXPECT_EQ(locations.back(), server.url("/a"));
}

TEST(QtWebView, NewWindowRequestsAreReportedButNeverOpened) {
    PageServer server(std::map<QByteArray, QByteArray>{
        {"/start", "<html><body><a id='out' href='/elsewhere' target='_blank'>out</a></body></html>"}});
    QWidget window;
    window.show();
    QtWebView view(&window);
    std::vector<NavigationRequest> requests;
    view.onBeforeNavigation = [&](NavigationRequest& request) { requests.push_back(request); };
    bool loaded = false;
    view.onLoadComplete = [&](bool) { loaded = true; };
    view.place(QRect(0, 0, 200, 200));
    view.load(server.url("/start"));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
    window.findChild<QWebEnginePage*>()->runJavaScript(
        QStringLiteral("document.getElementById('out').click()"));
    // The first request is the load of /start and the second comes from the link, whose target
    // asks for a new window.
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }, 10000));
    EXPECT_TRUE(requests[1].newWindow);
    EXPECT_TRUE(requests[1].startedByPage());
    EXPECT_EQ(requests[1].url, server.url("/elsewhere"));
    // As nothing signals a fetch that doesn't happen, the test waits a while before it looks at
    // the server's list.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(server.requested().contains("/elsewhere"));
}
