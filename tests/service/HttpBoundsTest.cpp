// SPDX-License-Identifier: MIT
// The hub's HTTP side under hostile clients, spoken to byte by byte over loopback.
#include "tests/service/RawHttpClient.h"
#include "tests/service/ServiceFixture.h"

#include <QRandomGenerator>

namespace vorel::test {
namespace {

const QByteArray GET_HUB = "GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

QByteArray post(const QByteArray& path, qint64 declaredLength) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           "Content-Length: " + QByteArray::number(declaredLength) + "\r\n\r\n";
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.generate(reinterpret_cast<quint32*>(bytes.data()),
                    reinterpret_cast<quint32*>(bytes.data() + size));
    return bytes;
}

using HttpBoundsTest = ServiceFixture;

TEST_F(HttpBoundsTest, HostileRequestsMeetTheirBoundsAndOthersAreStillServed) {
    service::ServiceOptions options;
    options.limits.maxUploadBytes = 64 * 1024;
    options.http.maxBufferedBodyBytes = 100 * 1024;
    startService(options);
    const QByteArray info = "/z1/hub/room/info/postInfo.php";

    RawHttpClient hugeHeaders(service->httpPort());
    hugeHeaders.write(
        "GET /z1/hub/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(hugeHeaders.status(), 431);
    EXPECT_TRUE(hugeHeaders.waitClosed());

    // Refused from its declared length before a byte of it was sent.
    RawHttpClient declaredHuge(service->httpPort());
    declaredHuge.write(post(info, 100'000'000'000));
    EXPECT_EQ(declaredHuge.status(), 413);
    EXPECT_TRUE(declaredHuge.waitClosed());

    RawHttpClient chunkedHuge(service->httpPort());
    chunkedHuge.write("POST " + info +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n20000\r\n" +
                      QByteArray(0x20000, 'x') + "\r\n");
    EXPECT_TRUE(chunkedHuge.waitClosed());
    EXPECT_EQ(chunkedHuge.status(0), 0);

    // Bodies held at once are bounded together: one that would not fit beside a pending one
    // waits its turn.
    RawHttpClient pending(service->httpPort());
    pending.write(post(info, 60 * 1024) + "pc=1");
    waitUntil([] { return false; }, 200);
    RawHttpClient crowded(service->httpPort());
    crowded.write(post(info, 60 * 1024));
    EXPECT_EQ(crowded.status(), 503);
    pending.write("&" + QByteArray(60 * 1024 - 5, 'x'));
    EXPECT_EQ(pending.status(), 403);
    RawHttpClient later(service->httpPort());
    later.write(post(info, 60 * 1024) + QByteArray(60 * 1024, 'x'));
    EXPECT_EQ(later.status(), 403);

    RawHttpClient fine(service->httpPort());
    fine.write(GET_HUB);
    EXPECT_EQ(fine.status(), 200);
}

TEST_F(HttpBoundsTest, RequestsThatTakeTooLongAreClosed) {
    virtualTime.emplace();
    service::ServiceOptions options;
    options.http.headerTimeoutSeconds = 5;
    options.http.requestTimeoutSeconds = 10;
    startService(options);

    // A byte a second keeps the idle bound from ever firing; the header and request bounds do.
    const auto settle = [] { waitUntil([] { return false; }, 50); };
    RawHttpClient slowHeaders(service->httpPort());
    slowHeaders.write("GET /z1/hub/ HTTP/1.1\r\n");
    RawHttpClient slowBody(service->httpPort());
    slowBody.write(post("/z1/hub/room/info/postInfo.php", 100));
    ASSERT_TRUE(waitUntil([&] { return service->httpConnectionCount() == 2; }));
    settle();
    const auto secondsPass = [&](int seconds) {
        for (int second = 0; second < seconds; ++second) {
            (*virtualTime)->advance(1000);
            slowHeaders.write("X");
            slowBody.write("x");
            settle();
        }
    };
    secondsPass(4);
    EXPECT_FALSE(slowHeaders.waitClosed(100));
    secondsPass(2);
    EXPECT_TRUE(slowHeaders.waitClosed());
    EXPECT_FALSE(slowBody.waitClosed(100));
    RawHttpClient quick(service->httpPort());
    quick.write(GET_HUB);
    EXPECT_EQ(quick.status(), 200);
    secondsPass(5);
    EXPECT_TRUE(slowBody.waitClosed());
    EXPECT_EQ(slowHeaders.status(0), 0);
    EXPECT_EQ(slowBody.status(0), 0);
}

TEST_F(HttpBoundsTest, ConnectionsAreBoundedPerAddressAndInAll) {
    virtualTime.emplace();
    service::ServiceOptions options;
    options.http.maxConnections = 4;
    options.http.maxConnectionsPerAddress = 2;
    startService(options);
    const QHostAddress first("127.0.0.1");
    const QHostAddress second("127.0.0.2");

    RawHttpClient a1(service->httpPort(), first);
    RawHttpClient a2(service->httpPort(), first);
    ASSERT_TRUE(waitUntil([&] { return service->httpConnectionCount() == 2; }));
    RawHttpClient a3(service->httpPort(), first);
    EXPECT_TRUE(a3.waitClosed());
    RawHttpClient b1(service->httpPort(), second);
    b1.write(GET_HUB);
    EXPECT_EQ(b1.status(), 200);
    RawHttpClient b2(service->httpPort(), second);
    ASSERT_TRUE(waitUntil([&] { return service->httpConnectionCount() == 4; }));

    // Beyond the bound in all a client waits in the queue of the listening socket, costing
    // nothing, until a place is free: those that have waited a while without a request give
    // theirs up.
    RawHttpClient c1(service->httpPort(), QHostAddress("127.0.0.3"));
    c1.write(GET_HUB);
    EXPECT_EQ(c1.status(300), 0);
    (*virtualTime)->advance(2000);
    EXPECT_EQ(c1.status(), 200);
    const int closed =
        int(a1.waitClosed(0)) + int(a2.waitClosed(0)) + int(b1.waitClosed(0)) + int(b2.waitClosed(0));
    EXPECT_EQ(closed, 4);
}

TEST_F(HttpBoundsTest, LargeAnswersAreStreamedWhole) {
    startService();
    const QByteArray km2 = randomBytes(16 << 20);
    service->database().addLog(openRoom.id, km2, 0);
    const QByteArray request = "GET /z1/hub/room/api/getLogFile.php?id=" + openRoom.id.toUtf8() +
                               "&ln=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    RawHttpClient whole(service->httpPort());
    whole.write(request);
    ASSERT_EQ(whole.status(), 200);
    ASSERT_TRUE(waitUntil([&] { return whole.received().size() >= km2.size(); }, 20'000));
    EXPECT_TRUE(whole.received().endsWith(km2));
    EXPECT_TRUE(whole.received().contains("Content-Length: " + QByteArray::number(km2.size())));

    // A slow reader is in the middle of the log when its thumbnail arrives, which changes the
    // row the log is read from: the reader still gets the whole log.
    RawHttpClient slow(service->httpPort());
    slow.stopReading();
    slow.write(request);
    waitUntil([] { return false; }, 300);
    service->database().setLogThumbnail(openRoom.id, 1, randomBytes(4096));
    slow.resumeReading();
    ASSERT_TRUE(waitUntil([&] { return slow.received().size() >= km2.size(); }, 20'000));
    EXPECT_EQ(slow.status(0), 200);
    EXPECT_TRUE(slow.received().endsWith(km2));
}

} // namespace
} // namespace vorel::test
