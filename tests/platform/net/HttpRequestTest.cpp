// SPDX-License-Identifier: MIT
#include "platform/net/HttpRequest.h"

#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

using test::LoopbackHttpServer;
using test::waitUntil;

// What a request reported, in order.
struct Outcome {
    QStringList events;
    // True once the last entry is a final one. A status line doesn't count, as the body or an
    // error still follows it.
    bool ended() const {
        return !events.isEmpty() &&
               (events.last().startsWith("complete") || events.last().startsWith("error") ||
                events.last().startsWith("refused"));
    }
};

// The handlers hold a reference to the outcome, so it must outlive the request's reports. The
// tests call this after get() or post(), which works because nothing is reported before those
// calls return. Handlers set earlier are replaced, and the error texts are dropped because just
// the order of events is compared.
void record(HttpRequest& request, Outcome& outcome) {
    request.onStatus = [&outcome](int status) { outcome.events << QStringLiteral("status %1").arg(status); };
    request.onComplete = [&outcome] { outcome.events << QStringLiteral("complete"); };
    request.onError = [&outcome](const QString&) { outcome.events << QStringLiteral("error"); };
    request.onRefused = [&outcome](const QString&) { outcome.events << QStringLiteral("refused"); };
}

TEST(HttpRequest, GetSendsTheEncodedQueryAndDeliversTheAnswer) {
    const QByteArray body = QStringLiteral("{\"room_name\":\"お絵かき\"}").toUtf8();
    LoopbackHttpServer server([&](const auto&) { return LoopbackHttpServer::answer(200, body); });
    Outcome outcome;
    QString text;
    {
        auto request = HttpRequest::create();
        request->noCache = true;
        // The URL already has a query, so the fields are joined on with "&". Reserved characters
        // are escaped, which keeps "&" and "=" inside a value from splitting it: "b c&d" goes out
        // as "b%20c%26d", and é as its two UTF-8 bytes.
        request->get(server.url("/z1/api/getRoomKey.php?v=1"),
                     {{"id", "42"}, {"keyword", QStringLiteral("a+b c&d=e/é")}});
        record(*request, outcome);
        // Replaces the handler that record() set, so it logs "complete" itself. The weak pointer
        // avoids a cycle in which the request owns a handler that owns the request.
        request->onComplete = [&outcome, &text, weak = std::weak_ptr<HttpRequest>(request)] {
            outcome.events << QStringLiteral("complete");
            text = weak.lock()->text();
        };
        // The handle is dropped here: a request in flight keeps itself alive.
    }
    ASSERT_TRUE(waitUntil([&] { return outcome.ended(); }));
    EXPECT_EQ(outcome.events, QStringList({"status 200", "complete"}));
    EXPECT_EQ(text, QStringLiteral("{\"room_name\":\"お絵かき\"}"));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& seen = server.requests().front();
    EXPECT_EQ(seen.requestLine,
              "GET /z1/api/getRoomKey.php?v=1&id=42&keyword=a%2Bb%20c%26d%3De%2F%C3%A9 HTTP/1.1");
    EXPECT_EQ(seen.headers.value("cache-control"), "no-cache");
    EXPECT_EQ(seen.headers.value("pragma"), "no-cache");
}

TEST(HttpRequest, PostsFormsAndRawBodiesByteForByte) {
    LoopbackHttpServer server(
        [](const auto&) { return LoopbackHttpServer::answer(200, QByteArray("\x00\xff\x01", 3)); });

    auto form = HttpRequest::create();
    form->postForm(server.url("/z1/api/getRoomSettings.php"), {{"id", "7"}, {"rk", "k y"}});
    Outcome formOutcome;
    record(*form, formOutcome);

    static const char MULTIPART[] =
        "--b\r\nContent-disposition: form-data; name=\"img\"\r\n\r\n\x89PNG\x00\r\n--b\r\n";
    // The size is taken from the array, less its terminator, because the data holds a zero byte
    // that would cut a plain string short.
    const QByteArray multipart(MULTIPART, sizeof(MULTIPART) - 1);
    auto raw = HttpRequest::create();
    raw->setHeader("Content-type", "multipart/form-data; boundary=b");
    raw->post(server.url("/z1/info/postThumbnail.php"), multipart);
    Outcome rawOutcome;
    record(*raw, rawOutcome);

    ASSERT_TRUE(waitUntil([&] { return formOutcome.ended() && rawOutcome.ended(); }));
    EXPECT_EQ(formOutcome.events, QStringList({"status 200", "complete"}));
    EXPECT_EQ(rawOutcome.events, QStringList({"status 200", "complete"}));
    EXPECT_EQ(raw->bytes(), QByteArray("\x00\xff\x01", 3));
    ASSERT_EQ(server.requests().size(), 2u);
    // Both requests are under way at once and may arrive in either order, so they are told apart
    // by path.
    for (const auto& seen : server.requests()) {
        if (seen.requestLine.startsWith("POST /z1/api/")) {
            // A space in a form value is sent as %20 here, not as a plus sign.
            EXPECT_EQ(seen.body, "id=7&rk=k%20y");
            EXPECT_EQ(seen.headers.value("content-type"), "application/x-www-form-urlencoded");
        } else {
            EXPECT_EQ(seen.requestLine, "POST /z1/info/postThumbnail.php HTTP/1.1");
            EXPECT_EQ(seen.body, multipart);
            EXPECT_EQ(seen.headers.value("content-type"), "multipart/form-data; boundary=b");
            // The parsed headers are looked up in lower case; the raw head shows that the name
            // went out with the spelling it was given.
            EXPECT_TRUE(seen.head.contains("\r\nContent-type: multipart/form-data; boundary=b\r\n"));
        }
        EXPECT_FALSE(seen.headers.contains("cache-control")) << "only asked for with noCache";
    }
}

TEST(HttpRequest, FailuresEndInOneErrorAndNeverComplete) {
    struct Case {
        const char* name;
        QByteArray response;
        QStringList expected;
        // Rows that leave this out get the default bound; the last two lower it to 65536 so that
        // the 200000-byte body exceeds it.
        std::int64_t maxAnswerBytes = HttpRequest::DEFAULT_MAX_ANSWER_BYTES;
    };
    const QByteArray big(200000, 'z');
    const Case cases[] = {
        {"error status", LoopbackHttpServer::answer(404, "missing"), {"status 404", "error"}},
        {"server error", LoopbackHttpServer::answer(500, ""), {"status 500", "error"}},
        {"truncated answer",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b",
         {"status 200", "error"}},
        {"declared length over the bound",
         LoopbackHttpServer::answer(200, big),
         {"status 200", "error"},
         65536},
        {"undeclared length over the bound",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big,
         {"status 200", "error"},
         65536},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const auto&) { return c.response; });
        auto request = HttpRequest::create();
        request->maxAnswerBytes = c.maxAnswerBytes;
        request->get(server.url("/file"));
        Outcome outcome;
        record(*request, outcome);
        ASSERT_TRUE(waitUntil([&] { return outcome.ended(); })) << c.name;
        // Waits on past the end, so a second report after the first error would show up in the
        // comparison.
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(outcome.events, c.expected) << c.name;
        // At most one byte beyond the bound may be held: 65537 of the 200000 sent in the last two
        // cases.
        EXPECT_LE(request->bytes().size(), c.maxAnswerBytes + 1) << c.name;
    }
}

TEST(HttpRequest, UnreachableServerAndUnusableUrlsAreReportedApart) {
    // Listening and closing again yields a port where nothing answers.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto refused = HttpRequest::create();
    refused->get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    Outcome refusedOutcome;
    record(*refused, refusedOutcome);

    // A home folder that was never set gives a relative URL; it is not sent at all.
    for (const QString& url : {QStringLiteral("./info/postInfo.php"), QStringLiteral("file:///etc/passwd")}) {
        auto request = HttpRequest::create();
        request->postForm(QUrl(url), {{"a", "b"}});
        Outcome outcome;
        record(*request, outcome);
        EXPECT_TRUE(outcome.events.isEmpty()) << "nothing is reported before the call returns";
        ASSERT_TRUE(waitUntil([&] { return outcome.ended(); }));
        EXPECT_EQ(outcome.events, QStringList({"refused"})) << url.toStdString();
    }

    ASSERT_TRUE(waitUntil([&] { return refusedOutcome.ended(); }));
    // A refused connection counts as "error", since the request was tried; "refused" is kept for
    // URLs that are not sent at all.
    EXPECT_EQ(refusedOutcome.events, QStringList({"error"}));
    // The status stays 0 when no HTTP answer came.
    EXPECT_EQ(refused->status(), 0);
}

TEST(HttpRequest, AServerThatNeverAnswersFailsTheRequestAtItsTimeOut) {
    // Time-outs run on this virtual clock, so a limit of 60 seconds is crossed by advance()
    // without waiting for it.
    test::VirtualTime time;
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::NO_ANSWER; });
    // The default and a request's own; an answer in time cancels its time-out.
    const double timeouts[] = {HttpRequest::defaultTimeoutMs, 500};
    for (const double timeoutMs : timeouts) {
        // The server serves both rounds and its list keeps growing, so arrival is judged against
        // the earlier count.
        const std::size_t seen = server.requests().size();
        auto request = HttpRequest::create();
        request->timeoutMs = timeoutMs;
        request->postForm(server.url("/upload"), {{"a", "b"}});
        Outcome outcome;
        record(*request, outcome);
        // The request must have reached the server before the clock moves, so that the time-out
        // strikes while an answer is awaited.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() > seen; }));
        // One millisecond short of the limit, such as 59999 of 60000, must report nothing. The
        // single step after it brings the error within advance() itself, with no further wait.
        time->advance(timeoutMs - 1);
        waitUntil([] { return false; }, 50);
        EXPECT_TRUE(outcome.events.isEmpty()) << timeoutMs;
        time->advance(1);
        EXPECT_EQ(outcome.events, QStringList({"error"})) << timeoutMs;
        time->advance(timeoutMs * 2);
        EXPECT_EQ(outcome.events, QStringList({"error"})) << "ends once";
    }
    EXPECT_EQ(HttpRequest::defaultTimeoutMs, 60'000);

    LoopbackHttpServer answering([](const auto&) { return LoopbackHttpServer::answer(200, "ok"); });
    auto request = HttpRequest::create();
    request->get(answering.url("/"));
    Outcome outcome;
    record(*request, outcome);
    ASSERT_TRUE(waitUntil([&] { return outcome.ended(); }));
    // A time-out still pending after the answer would fire here and add an "error" behind
    // "complete".
    time->advance(HttpRequest::defaultTimeoutMs);
    EXPECT_EQ(outcome.events, QStringList({"status 200", "complete"}));
}

TEST(HttpRequest, AbortedRequestReportsNothing) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, "late"); });
    auto request = HttpRequest::create();
    request->get(server.url("/"));
    Outcome outcome;
    record(*request, outcome);
    // Aborted before events are processed again, so no report can have come earlier; the wait then
    // gives an answer time to arrive.
    request->abort();
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(outcome.events.isEmpty());
}

} // namespace
} // namespace vorel::platform
