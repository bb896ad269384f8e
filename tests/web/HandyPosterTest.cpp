// SPDX-License-Identifier: MIT
#include "web/HandyPoster.h"

#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Log.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace vorel {
namespace {

using test::LoopbackHttpServer;
using test::waitUntil;

// What one poster reported, kept outside the poster so the poster can be dropped.
struct Heard {
    QStringList events;
    QString data;
};

// Both arguments are captured by reference, so heard must outlive the last notification. An owning
// capture of the poster in its own handler would keep it alive through itself. The tests call this
// after starting the load, so they count on no notification arriving from within the load call.
void listen(HandyPoster& poster, Heard& heard) {
    poster.onLoadComplete = [&heard, &poster] {
        heard.events << QStringLiteral("complete");
        // Copied out at once, because the poster may be gone by the time the test looks at the
        // text.
        heard.data = poster.data();
    };
    poster.onIOError = [&heard] { heard.events << QStringLiteral("io"); };
    poster.onSecurityError = [&heard](const QString&) { heard.events << QStringLiteral("security"); };
}

class HandyPosterTest : public ::testing::Test {
protected:
    // homeDir is shared by the whole process, and each test points it at a server that ends with
    // the test. The reset also runs after a failed ASSERT, so the next test doesn't inherit a dead
    // address.
    void TearDown() override { HandyPoster::homeDir = QStringLiteral("./"); }
};

TEST_F(HandyPosterTest, PostsAUrlEncodedFormBelowHomeAndLogsTheUrl) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, "ok 答"); });
    // The home ends in a slash because the relative name is simply appended: /z1/hub/room/ and
    // info/postInfo.php give the path expected below.
    HandyPoster::homeDir = server.url("/z1/hub/room/").toString();
    Heard heard;
    auto poster = HandyPoster::create();
    // The keys are deliberately out of order, and one value holds a space and an ampersand, so the
    // expected body shows both sorting and escaping.
    poster->variables = {{"pc", 3}, {"rk", QStringLiteral("a b&c")}, {"id", QStringLiteral("42")}};
    poster->load(QStringLiteral("info/postInfo.php"));
    listen(*poster, heard);

    ASSERT_TRUE(waitUntil([&] { return !heard.events.isEmpty(); }));
    // Comparing the whole list also catches an error reported beside the completion, or a
    // completion reported twice.
    EXPECT_EQ(heard.events, QStringList{"complete"});
    EXPECT_EQ(heard.data, QStringLiteral("ok 答"));
    // This has to be an ASSERT: front() on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& seen = server.requests().front();
    EXPECT_EQ(seen.requestLine, "POST /z1/hub/room/info/postInfo.php HTTP/1.1");
    EXPECT_EQ(seen.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.headers.value("cache-control"), "no-cache");
    // Fields go out in key order (id, pc, rk). The space becomes %20 rather than a plus sign, and
    // an unescaped ampersand would split the value of rk into two fields.
    EXPECT_EQ(seen.body, "id=42&pc=3&rk=a%20b%26c");
    EXPECT_TRUE(Log::text().contains(HandyPoster::homeDir + "info/postInfo.php"));
}

TEST_F(HandyPosterTest, GetSendsTheFieldsAsTheQuery) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, ""); });
    HandyPoster::homeDir = server.url("/base/").toString();
    Heard heard;
    auto poster = HandyPoster::create();
    poster->variables = {{"ln", 7}};
    poster->load(QStringLiteral("x.php"), QStringLiteral("GET"));
    listen(*poster, heard);
    // An empty answer body still has to produce a notification, otherwise this wait runs out.
    ASSERT_TRUE(waitUntil([&] { return !heard.events.isEmpty(); }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().requestLine, "GET /base/x.php?ln=7 HTTP/1.1");
}

TEST_F(HandyPosterTest, MultipartSendsFieldsThenFilesWithTheirNamesAsFileNames) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::answer(200, "stored"); });
    HandyPoster::homeDir = server.url("/z1/hub/room/").toString();
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first one and be empty.
    const QByteArray km2("\x00\x00\x00\x05\x78\x9c", 6);
    const QByteArray png("\x89PNG", 4);
    Heard heard;
    {
        auto poster = HandyPoster::create();
        poster->variables = {{"rk", QStringLiteral("key")}, {"ail", QStringLiteral(",")}};
        poster->files = {{"bin", km2}, {"img", png}};
        poster->loadMultipartForm(QStringLiteral("info/putLogFile.php"));
        listen(*poster, heard);
        // Dropped here: the poster stays alive until its answer.
    }
    // The only handle went out of scope above, so an answer can arrive here only if the pending
    // request keeps the poster alive.
    ASSERT_TRUE(waitUntil([&] { return !heard.events.isEmpty(); }));
    EXPECT_EQ(heard.events, QStringList{"complete"});
    EXPECT_EQ(heard.data, "stored");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& seen = server.requests().front();
    EXPECT_EQ(seen.requestLine, "POST /z1/hub/room/info/putLogFile.php HTTP/1.1");
    const QByteArray type = seen.headers.value("content-type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
    // The boundary is generated for each form, so the delimiter is rebuilt from the header: a
    // header ending in boundary=XY gives --XY and a line break.
    const QByteArray delimiter = "--" + type.mid(type.indexOf('=') + 1) + "\r\n";
    // Fields come in key order, ail before rk although rk was listed first, and the files follow.
    // The body ends with an ordinary delimiter, without the two extra hyphens that normally close
    // a multipart body.
    EXPECT_EQ(seen.body, delimiter + "Content-disposition: form-data; name=\"ail\"\r\n\r\n,\r\n" + delimiter +
                             "Content-disposition: form-data; name=\"rk\"\r\n\r\nkey\r\n" + delimiter +
                             "Content-disposition: form-data; name=\"bin\"; filename=\"bin\"\r\n\r\n" + km2 +
                             "\r\n" + delimiter +
                             "Content-disposition: form-data; name=\"img\"; filename=\"img\"\r\n\r\n" + png +
                             "\r\n" + delimiter);
    EXPECT_EQ(seen.headers.value("cache-control"), "no-cache");
}

TEST_F(HandyPosterTest, FailuresEndInTheirOwnNotification) {
    // One server plays both failures and tells them apart by the path. Any path without /down gets
    // a header announcing 100 bytes and a body of only 5.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        if (request.requestLine.contains("/down"))
            return LoopbackHttpServer::answer(500, "broken");
        // Promises more than it sends, then closes.
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
    });
    HandyPoster::homeDir = server.url("/").toString();
    // The three requests overlap, so each has its own record; a shared one could not show which
    // poster reported what.
    Heard down, truncated, refused;
    auto first = HandyPoster::create();
    first->load(QStringLiteral("down"));
    listen(*first, down);
    auto second = HandyPoster::create();
    second->loadMultipartForm(QStringLiteral("cut"));
    listen(*second, truncated);
    // The default home is not a web address: the platform refuses to send.
    HandyPoster::homeDir = QStringLiteral("./");
    // The first two posters were started under the server's address and still have to reach it
    // after homeDir has changed, so the address is fixed when the load starts.
    auto third = HandyPoster::create();
    third->loadMultipartForm(QStringLiteral("info/postThumbnail.php"));
    listen(*third, refused);
    // The joined address can be read before the refusal has been reported.
    EXPECT_EQ(third->url(), QStringLiteral("./info/postThumbnail.php"));

    // Waits for all three together, because the order in which they end is not fixed.
    ASSERT_TRUE(waitUntil(
        [&] { return !down.events.isEmpty() && !truncated.events.isEmpty() && !refused.events.isEmpty(); }));
    // The 500 answer has a complete body, yet it must not count as a completion.
    EXPECT_EQ(down.events, QStringList{"io"});
    EXPECT_EQ(truncated.events, QStringList{"io"});
    EXPECT_EQ(refused.events, QStringList{"security"});
    EXPECT_TRUE(Log::text().contains(QStringLiteral("SecurityError:")));
}

} // namespace
} // namespace vorel
