// SPDX-License-Identifier: MIT
#pragma once

#include "room/JVorel2.h"

#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"
#include "tests/room/session/RoomServerStub.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {

// The client with its layers and tool in reach of the tests.
class TestClient : public JVorel2 {
public:
    using JVorel2::_activeTool;
    using JVorel2::_vectorLayers;
    using JVorel2::JVorel2;

    // The stroke object of a room index in a layer, if any.
    std::shared_ptr<platform::DisplayObject> stroke(int layer, qint64 index) const {
        return _vectorLayers[layer]->getChildByName(QString::number(index));
    }
    int strokeCount(int layer) const { return _vectorLayers[layer]->numChildren(); }

    // Makes the room report fail, to see that the other uploads still run.
    bool failServerInfo = false;
    void postServerInfo() override {
        if (failServerInfo)
            throw std::runtime_error("report failed");
        JVorel2::postServerInfo();
    }
};

// Stores in a folder of the test run, set once: the muted senders are a process-wide record.
void useTestStores();

// A pencil record drawn by hand: a horizontal line of two points at (x, y) and (x + length, y).
QString pencilRecord(double x, double y, double length = 40, quint32 color = 0xFF000000);

// A client of room "42" with key "k7", shown at 100 % on a 1920 x 1080 stage on virtual time, and
// a scripted room server it connects to. Every hook of the client is written into events.
class SessionFixture : public ::testing::Test {
protected:
    static constexpr int WIDTH = JVorel2::ROOM_CANVAS_WIDTH;
    static constexpr int HEIGHT = JVorel2::ROOM_CANVAS_HEIGHT;

    void SetUp() override;
    void TearDown() override;

    // Opens the connection and waits for the join.
    void connect();
    // Waits until the client has handled everything the server sent so far.
    void sync();
    // Waits until the server has received count messages of code.
    std::vector<VorelData> waitForSent(const QString& code, std::size_t count);

    // A gesture through the stage: down at from, moves on the way, up at to.
    void drawLine(QPointF from, QPointF to);
    // The server relays a record with its room index, by default as this member's.
    void echo(const QString& record, qint64 index, const QString& sid = JVorel2::systemId(),
              const QString& name = QStringLiteral("Aki"));
    // Draws one gesture and has the server echo it; returns its record.
    QString drawAndEcho(QPointF from, QPointF to, qint64 index);
    // The list of the removal message number n the client sent.
    QString sentRemoval(std::size_t n);

    VirtualTime time;
    RoomServerStub server;
    std::shared_ptr<platform::Stage> stage;
    std::shared_ptr<TestClient> client;
    QStringList events;

private:
    int _syncs = 0;
};

} // namespace vorel::test
