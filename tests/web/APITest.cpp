// SPDX-License-Identifier: MIT
#include "web/API.h"

#include "tests/platform/net/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "ui/Log.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

using test::LoopbackHttpServer;
using test::waitUntil;

// Serves one fixed answer below /z1/hub/room/ and points the API at it.
class APITest : public ::testing::Test {
protected:
    void serve(QByteArray raw) {
        // The handler runs after serve() has returned, so it keeps its own copy of the answer.
        _server = std::make_unique<LoopbackHttpServer>([raw](const auto&) { return raw; });
        // A new server brings its own address and an empty list of requests, so HOME has to follow
        // it each time a loop calls serve() again.
        API::HOME = _server->url("/z1/hub/room/").toString();
    }
    void serveJson(const QByteArray& body) { serve(LoopbackHttpServer::answer(200, body)); }
    // HOME is static and would otherwise still point at this test's server in the next test.
    void TearDown() override { API::HOME.clear(); }

    // Every notification of the call, in order.
    void watch(API& api) {
        // The call has already been started when this is set. The tests rely on notifications
        // arriving no earlier than the following waitUntil(), even for a call that cannot succeed.
        api.onHttpStatus = [this](API&, int status) { _events << QStringLiteral("status %1").arg(status); };
        api.onComplete = [this](API&) { _events << QStringLiteral("complete"); };
        api.onIoError = [this](API&, const QString&) { _events << QStringLiteral("io"); };
        api.onUnusableAnswer = [this](API&, const QString& reason) {
            _events << QStringLiteral("unusable ") + reason;
        };
    }
    bool ended() const {
        // "unusable" does not count as an end, so tests that expect it have to wait for something
        // else.
        return !_events.isEmpty() && (_events.last() == "complete" || _events.last() == "io");
    }
    const LoopbackHttpServer::Request& onlyRequest() const {
        EXPECT_EQ(_server->requests().size(), 1u);
        // The request belongs to the current server, so the reference is valid until serve()
        // replaces it.
        return _server->requests().front();
    }

    std::unique_ptr<LoopbackHttpServer> _server;
    QStringList _events;
};

TEST_F(APITest, RoomKeySuccessFillsTheRoomAndMasksTheKeywordInTheLog) {
    serveJson(R"({"code":"success","room_name":"お絵かき","room_key":"k7","id":42})");
    auto api = API::getRoomKey(QStringLiteral("42"), QStringLiteral("secret word"));
    watch(*api);
    ASSERT_TRUE(waitUntil([&] { return ended(); }));
    EXPECT_EQ(_events, QStringList({"status 200", "complete"}));
    EXPECT_EQ(api->code, QStringLiteral("success"));
    EXPECT_EQ(api->roomName, QStringLiteral("お絵かき"));
    EXPECT_EQ(api->roomKey, QStringLiteral("k7"));
    // The answer carries the id as a number; the field holds its text.
    EXPECT_EQ(api->id, QStringLiteral("42"));
    // A field the answer lacks stays unset, which is distinct from an empty text.
    EXPECT_EQ(api->label, std::nullopt);

    const auto& seen = onlyRequest();
    EXPECT_EQ(seen.requestLine, "GET /z1/hub/room/api/getRoomKey.php?id=42&keyword=secret%20word HTTP/1.1");
    EXPECT_EQ(seen.headers.value("cache-control"), "no-cache");
    const QString log = Log::text();
    // The log keeps the address with the keyword replaced by ***, while the request itself carries
    // it with the space encoded as %20.
    EXPECT_TRUE(log.contains(QStringLiteral("api/getRoomKey.php?id=42&keyword=***"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

TEST_F(APITest, RoomKeyWithoutKeywordSendsOnlyTheId) {
    serveJson(R"({"code":"error","label":"RequireKeyword","room_key":"leak"})");
    auto api = API::getRoomKey(QStringLiteral("42"), QString());
    watch(*api);
    ASSERT_TRUE(waitUntil([&] { return ended(); }));
    // An empty keyword drops the parameter altogether instead of sending "keyword=".
    EXPECT_EQ(onlyRequest().requestLine, "GET /z1/hub/room/api/getRoomKey.php?id=42 HTTP/1.1");
    EXPECT_EQ(_events.last(), "complete");
    EXPECT_EQ(api->code, QStringLiteral("error"));
    EXPECT_EQ(api->label, QStringLiteral("RequireKeyword"));
    // The answer does contain a room_key, but with the code "error" it is not taken over.
    EXPECT_EQ(api->roomKey, std::nullopt);
}

TEST_F(APITest, RoomKeyWithAnUnknownCodeNeverCompletesButSaysSo) {
    serveJson(R"({"code":"maybe"})");
    auto api = API::getRoomKey(QStringLiteral("1"));
    watch(*api);
    // ended() would not become true here, so the wait watches the log for the message instead.
    ASSERT_TRUE(waitUntil([&] { return Log::text().contains(QStringLiteral("不明なコード:maybe")); }));
    // Give a wrongly delivered completion the chance to arrive.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(_events, QStringList({"status 200", QStringLiteral("unusable 不明なコード:maybe")}));
    // The body is not kept in this case, unlike an answer that cannot be read as JSON.
    EXPECT_TRUE(api->data.isEmpty());
}

TEST_F(APITest, UnreadableAnswersCompleteWithNothingFilled) {
    // Three ways to be unreadable: no JSON at all, JSON that is an array instead of an object, and
    // bytes that are not valid UTF-8. All of them still complete, so a caller has to look at code
    // and not just at the completion.
    for (const QByteArray& body : {QByteArray("<html>oops"), QByteArray("[1,2]"), QByteArray("\xff\xfe{")}) {
        _events.clear();
        serveJson(body);
        auto api = API::getRoomKey(QStringLiteral("1"));
        watch(*api);
        ASSERT_TRUE(waitUntil([&] { return ended(); }));
        EXPECT_EQ(_events.last(), "complete") << body.toStdString();
        EXPECT_EQ(api->code, std::nullopt);
        // The raw body stays available although nothing could be read from it.
        EXPECT_EQ(api->data, body);
        EXPECT_TRUE(Log::text().contains(QStringLiteral("JSON parseError:")));
    }
}

TEST_F(APITest, RoomSettingKeepsNumbersAsTheirText) {
    serveJson(R"({"room_key":"k","room_id":7,"game_param":{"clear_time":30,"pencil_size_min":"2.5"}})");
    auto api = API::getRoomSetting(QStringLiteral("7"), QStringLiteral("k y"));
    watch(*api);
    ASSERT_TRUE(waitUntil([&] { return ended(); }));
    EXPECT_EQ(_events.last(), "complete");
    // clear_time comes as a number and pencil_size_min as a string; both end up as text.
    EXPECT_EQ(api->clearTime, QStringLiteral("30"));
    EXPECT_EQ(api->pincilSizeMin, QStringLiteral("2.5"));
    // The key comes from the answer, not from the "k y" that was passed in. That one goes out as
    // rk in the body, with its space encoded.
    EXPECT_EQ(api->roomKey, QStringLiteral("k"));
    EXPECT_EQ(api->id, QStringLiteral("7"));
    const auto& seen = onlyRequest();
    EXPECT_EQ(seen.requestLine, "POST /z1/hub/room/api/getRoomSettings.php HTTP/1.1");
    EXPECT_EQ(seen.body, "id=7&rk=k%20y");
    EXPECT_EQ(seen.headers.value("cache-control"), "no-cache");
}

TEST_F(APITest, RoomSettingWithoutGameParametersNeverCompletesButSaysSo) {
    // A missing game_param and one that is not an object are treated alike and give the same
    // message.
    for (const QByteArray& body : {QByteArray(R"({"room_key":"k"})"), QByteArray(R"({"game_param":5})")}) {
        _events.clear();
        serveJson(body);
        auto api = API::getRoomSetting(QStringLiteral("7"), QStringLiteral("k"));
        watch(*api);
        // This returns at the first event, which is the status; the 100 ms after it leave room for
        // the reason and for a completion that should not come.
        ASSERT_TRUE(waitUntil([&] { return !_events.isEmpty(); }));
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(_events,
                  QStringList({"status 200", "unusable getRoomSettings: no game_param in the answer"}))
            << body.toStdString();
        // The first body has a room_key, but nothing is filled once game_param turns out to be
        // unusable.
        EXPECT_EQ(api->roomKey, std::nullopt);
    }
}

TEST_F(APITest, LogFileStaysRawBytes) {
    const QByteArray body(R"({"code":"success"})");
    serveJson(body);
    auto api = API::getLogFile(QStringLiteral("7"), QStringLiteral("3"));
    watch(*api);
    ASSERT_TRUE(waitUntil([&] { return ended(); }));
    EXPECT_EQ(api->data, body);
    // The body would pass as a successful room answer, yet it is handed over unparsed and code
    // stays unset.
    EXPECT_EQ(api->code, std::nullopt);
    EXPECT_EQ(onlyRequest().body, "id=7&ln=3");
}

TEST_F(APITest, FailuresReachOnlyTheErrorNotification) {
    // The 503 carries a body that would mean success, so the status has to outweigh it. The second
    // answer announces 50 bytes and closes after 7. The third has no HTTP status line.
    const std::vector<std::pair<const char*, QByteArray>> answers = {
        {"server error", LoopbackHttpServer::answer(503, R"({"code":"success"})")},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\n{\"code\""},
        {"garbage", "NOT HTTP AT ALL\r\n\r\n"},
    };
    for (const auto& [what, raw] : answers) {
        _events.clear();
        serve(raw);
        auto api = API::getRoomKey(QStringLiteral("1"));
        watch(*api);
        ASSERT_TRUE(waitUntil([&] { return ended(); })) << what;
        // Just the last event is compared, so a status may come before the error.
        EXPECT_EQ(_events.last(), "io") << what;
        EXPECT_FALSE(_events.contains("complete")) << what;
        EXPECT_EQ(api->code, std::nullopt) << what;
    }
    // Before HOME is set the address is not a web address at all.
    API::HOME.clear();
    _events.clear();
    auto api = API::getRoomSetting(QStringLiteral("1"), QStringLiteral("k"));
    watch(*api);
    ASSERT_TRUE(waitUntil([&] { return ended(); }));
    // No status comes first, since no server was reached.
    EXPECT_EQ(_events, QStringList{"io"});
}

TEST_F(APITest, AbortEndsTheCallSilently) {
    serveJson(R"({"code":"success"})");
    auto api = API::getRoomKey(QStringLiteral("1"));
    watch(*api);
    // The server is ready to answer, but the abort comes before the wait. Neither a completion nor
    // an error may follow in the 200 ms.
    api->abort();
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(_events.isEmpty());
}

} // namespace
} // namespace vorel
