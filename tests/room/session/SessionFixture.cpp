// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "draw/tools/Pencil.h"
#include "platform/codec/NumberText.h"
#include "platform/store/Store.h"

#include <QTemporaryDir>

namespace vorel::test {

// Puts a real client on a stage and connects it to a scripted room server, so that tests can act
// as the user on one side and as the server on the other. Gestures enter through the stage, the
// records they produce are read from what the server received, and echo() sends them back with a
// room index. Nothing arrives at once: waitForSent() waits for the client's messages, and sync()
// must follow server messages before their effect is checked. SetUp() only prepares the client;
// connect() opens the connection.
void useTestStores() {
    static QTemporaryDir folder;
    // Static locals are initialised once, so later calls leave the store directory as it is, and
    // the folder lasts until the process exits.
    static const bool set = [] {
        platform::Store::setStoreDirectory(folder.path());
        return true;
    }();
    (void)set;
}

QString pencilRecord(double x, double y, double length, quint32 color) {
    return QStringLiteral("000") +
           Pencil::encodeBody(color, 4, Pencil::encodePoint({x, y}) + Pencil::encodePoint({x + length, y}));
}

void SessionFixture::SetUp() {
    useTestStores();
    stage = std::make_shared<platform::Stage>(WIDTH, HEIGHT);
    client = std::make_shared<TestClient>(QStringLiteral("42"), QStringLiteral("k7"), 10,
                                          QStringLiteral("127.0.0.1"));
    client->roomPort = server.port();
    client->userScreenName = QStringLiteral("Aki");
    stage->addChild(client);
    client->setGrid(0, 0, WIDTH, HEIGHT);
    client->update();
    client->onLoginSuccess = [this] { events << QStringLiteral("login"); };
    client->onLoginFailed = [this] { events << QStringLiteral("login failed"); };
    client->onConnectClosed = [this] { events << QStringLiteral("closed"); };
    client->onChatReceive = [this](const QString& name, const QString& message, quint32 color) {
        events << QStringLiteral("chat %1|%2|%3").arg(name, message, platform::hexWithoutLeadingZeros(color));
    };
    client->onSystemMessage = [this](const QString& message) {
        events << QStringLiteral("system ") + message;
    };
    client->onUserCountUpdated = [this](int count) { events << QStringLiteral("users %1").arg(count); };
    client->onTimerCountUpdated = [this](int seconds) { events << QStringLiteral("timer %1").arg(seconds); };
}

void SessionFixture::TearDown() {
    client->close();
    client->dispose();
    stage->removeChild(client);
}

// Returns when the server has the join, not when the client is logged in. A failed ASSERT leaves
// only this function, so the calling test runs on.
void SessionFixture::connect() {
    client->open();
    ASSERT_TRUE(waitUntil([&] { return !server.received(JVorel2::CODE_JOIN).empty(); }));
}

// Sends a numbered message as a barrier: messages are handled in order, so once "sync 1" shows up,
// everything sent before it has been handled. The marker is then taken out of events.
void SessionFixture::sync() {
    const QString marker = QStringLiteral("sync %1").arg(++_syncs);
    server.send(VorelData::create(JVorel2::CODE_ROOM_SERVER_MESSAGE, QJsonObject{{"body", marker}}));
    ASSERT_TRUE(waitUntil([&] { return events.contains("system " + marker); })) << marker.toStdString();
    events.removeAll("system " + marker);
}

std::vector<VorelData> SessionFixture::waitForSent(const QString& code, std::size_t count) {
    // Not fatal, because the function returns a value; after a timeout the caller gets whatever
    // came, possibly fewer than count.
    EXPECT_TRUE(waitUntil([&] { return server.received(code).size() >= count; }))
        << code.toStdString() << " x" << count;
    return server.received(code);
}

void SessionFixture::drawLine(QPointF from, QPointF to) {
    stage->pointerDown(from);
    stage->pointerMove((from + to) / 2);
    stage->pointerMove(to);
    stage->pointerUp(to);
}

void SessionFixture::echo(const QString& record, qint64 index, const QString& sid, const QString& name) {
    server.send(VorelData::create(JVorel2::CODE_ROOM_DRAW_DATA,
                                  QJsonObject{{"index", index}, {"sid", sid}, {"userScreenName", name}},
                                  record));
}

QString SessionFixture::drawAndEcho(QPointF from, QPointF to, qint64 index) {
    // Counted before the gesture, so that the wait is for its new message and not for an earlier
    // one. Only the newest record is echoed, which suits gestures sent in one piece.
    const std::size_t before = server.received(JVorel2::CODE_ROOM_DRAW_DATA).size();
    drawLine(from, to);
    const auto sent = waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, before + 1);
    const QString record = sent.back().data.value_or(QString());
    echo(record, index);
    sync();
    return record;
}

QString SessionFixture::sentRemoval(std::size_t n) {
    const auto removals = waitForSent(JVorel2::CODE_ROOM_REMOVE_LIST, n + 1);
    return removals.size() > n ? removals[n].request->value("list").toString() : QStringLiteral("<none>");
}

} // namespace vorel::test
