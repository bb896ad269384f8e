// SPDX-License-Identifier: MIT
#include "tests/room/session/SessionFixture.h"

#include "draw/tools/Tool.h"

namespace vorel::test {
namespace {

// Checks how strokes leave the canvas: by undo, erasing, a clear, a muted sender or a removal list
// from the server. A gesture is sent as one or more records without an index, and each echo brings
// the room index under which the stroke is then found. Undo therefore sends the indices known so
// far, or an empty list, and withdraws the rest when their echoes come. Because SetUp() already
// connects, tests can draw at once, but they must call sync() after an echo before looking at the
// canvas.
class Undo : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        connect();
    }
    // False for a hidden stroke and for a missing one alike; tests that care about the difference
    // also look at stroke().
    bool shown(qint64 index, int layer = 0) const {
        const auto object = client->stroke(layer, index);
        return object && object->visible();
    }
    // A gesture long enough for the pencil to send it in three pieces: two while it is drawn,
    // the rest on release.
    void drawInThreePieces(QPointF from) {
        // From (100, 300) the moves end at x = 160, 220 and 280. Time and a frame must pass
        // between them, or the pencil would not send the first two pieces while drawing.
        stage->pointerDown(from);
        for (int piece = 1; piece <= 2; ++piece) {
            time->advance(410);
            stage->pointerMove(from + QPointF(60 * piece, 0));
            time->advanceFrame();
        }
        stage->pointerMove(from + QPointF(180, 0));
        stage->pointerUp(from + QPointF(180, 0));
    }
};

TEST_F(Undo, BeforeTheEchoTheStrokeIsNeverDrawnAndOthersAreToldToRemoveIt) {
    drawLine({100, 100}, {300, 100});
    const QString record = waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 1)[0].data.value();
    client->undo();
    // No echo has come, so no index is known and the list is empty.
    EXPECT_EQ(sentRemoval(0), "");

    echo(record, 5);
    sync();
    EXPECT_EQ(client->stroke(0, 5), nullptr);
    EXPECT_EQ(sentRemoval(1), "5") << "the echo's index, now known";
    EXPECT_TRUE(client->undoReservedReference.isEmpty());
    // The withdrawn stroke is still logged, though it was never drawn.
    EXPECT_EQ(client->fullLog.size(), 1u);

    // The reservation was used up: the same record drawn again is shown.
    echo(record, 6, QStringLiteral("someone"));
    sync();
    EXPECT_TRUE(shown(6));
    // The empty list and "5"; the second echo caused no further removal.
    EXPECT_EQ(server.received(JVorel2::CODE_ROOM_REMOVE_LIST).size(), 2u);
}

TEST_F(Undo, WithdrawsTheNewestGestureThenAll) {
    drawAndEcho({100, 100}, {300, 100}, 1);
    drawAndEcho({100, 200}, {300, 200}, 2);
    drawInThreePieces({100, 300});
    // Two gestures of one message each and one of three make five.
    const auto pieces = waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 5);
    ASSERT_EQ(pieces.size(), 5u) << "three pieces of the last gesture";
    // Pieces 2 to 4 of the vector, counted from zero, get the indices 13 to 15, which sets them
    // apart from strokes 1 and 2.
    for (qint64 index = 3; index <= 5; ++index)
        echo(pieces[std::size_t(index - 1)].data.value(), index + 10);
    sync();
    EXPECT_EQ(client->undoList.back()->compList, (std::vector<qint64>{13, 14, 15}));

    client->undo();
    EXPECT_EQ(sentRemoval(0), "13,14,15");
    EXPECT_FALSE(shown(13) || shown(14) || shown(15));
    // No removal has come back from the server in this test, so the undone stroke is still a child
    // of the layer.
    EXPECT_TRUE(client->stroke(0, 13)) << "hidden, not removed";
    EXPECT_TRUE(shown(1) && shown(2));

    drawAndEcho({100, 400}, {300, 400}, 20);
    client->fullUndo();
    // The gesture with 13 to 15 has already left the undo list, so it is not withdrawn twice.
    EXPECT_EQ(sentRemoval(1), "20,2,1") << "newest gesture first";
    EXPECT_FALSE(shown(1) || shown(2) || shown(20));
    EXPECT_TRUE(client->undoList.empty());

    // Nothing left to withdraw: nothing is sent.
    client->undo();
    client->fullUndo();
    sync();
    EXPECT_EQ(server.received(JVorel2::CODE_ROOM_REMOVE_LIST).size(), 2u);
}

TEST_F(Undo, AnInterruptedGestureIsWithdrawnAsAWhole) {
    drawAndEcho({100, 100}, {300, 100}, 1);
    stage->pointerDown({100, 500});
    stage->pointerMove({200, 500});
    ASSERT_TRUE(client->_activeTool->isUsing);
    client->forceBreakTool();
    EXPECT_FALSE(client->_activeTool->isUsing);
    // The break withdraws only the gesture in progress. It has no index yet, hence the empty list,
    // and the finished stroke 1 stays.
    EXPECT_EQ(sentRemoval(0), "") << "the interrupted, empty gesture";
    EXPECT_TRUE(shown(1));
}

TEST_F(Undo, EraseTakesWholeOwnGesturesOnly) {
    // The line runs from x = 100 to x = 300 at y = 600, so the erase at (150, 600) touches it;
    // only the foreign sid protects it.
    echo(pencilRecord(100, 600, 200), 50, QStringLiteral("other-sid"), QStringLiteral("Ben"));
    sync();
    client->eraseFromPoint(0, {150, 600});
    sync();
    EXPECT_TRUE(shown(50));
    EXPECT_TRUE(server.received(JVorel2::CODE_ROOM_REMOVE_LIST).empty());

    drawAndEcho({100, 100}, {300, 100}, 1);
    drawInThreePieces({100, 300});
    const auto pieces = waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 4);
    ASSERT_EQ(pieces.size(), 4u);
    // Message 0 belongs to the single line already echoed as 1; the three pieces get 2, 3 and 4.
    for (std::size_t i = 1; i < 4; ++i)
        echo(pieces[i].data.value(), qint64(i) + 1);
    sync();
    ASSERT_EQ(client->undoList.size(), 2u);

    // Touching the middle piece erases the whole gesture.
    client->eraseFromPoint(0, {190, 300});
    EXPECT_EQ(sentRemoval(0), "2,3,4");
    EXPECT_FALSE(shown(2) || shown(3) || shown(4));
    EXPECT_TRUE(shown(1) && shown(50));
    // An erased gesture also leaves the undo list, so a later undo cannot withdraw it again.
    ASSERT_EQ(client->undoList.size(), 1u);
    EXPECT_EQ(client->undoList[0]->compList, std::vector<qint64>{1});

    // The other layer is not touched, and an erased stroke cannot be erased again.
    client->eraseFromPoint(1, {150, 100});
    client->eraseFromPoint(0, {190, 300});
    sync();
    EXPECT_EQ(server.received(JVorel2::CODE_ROOM_REMOVE_LIST).size(), 1u);
}

TEST_F(Undo, ClearKeepsLateEchoesOfTheLastFiveStepsOffTheCanvas) {
    drawAndEcho({100, 50}, {300, 50}, 1);
    QStringList records;
    // Six gestures stay unanswered, one more than the clear remembers.
    for (int step = 0; step < 6; ++step)
        drawLine({100, 100.0 + 50 * step}, {300, 100.0 + 50 * step});
    for (const VorelData& sent : waitForSent(JVorel2::CODE_ROOM_DRAW_DATA, 7))
        records << sent.data.value();

    server.send(VorelData::create(JVorel2::CODE_ROOM_DRAW_CLEAR));
    sync();
    EXPECT_EQ(client->strokeCount(0), 0);
    EXPECT_TRUE(client->fullLog.empty());
    EXPECT_TRUE(client->undoStockReference.isEmpty());

    echo(records[1], 30); // the oldest unanswered step, beyond the last five
    // Entry 0 is the line already answered, so entries 2 to 6 are the last five steps. Their late
    // echoes are not drawn, and each is answered with a removal of its own.
    echo(records[2], 31);
    echo(records[6], 32);
    sync();
    EXPECT_TRUE(shown(30));
    EXPECT_EQ(client->stroke(0, 31), nullptr);
    EXPECT_EQ(client->stroke(0, 32), nullptr);

    // The step left by the clear is empty.
    client->undo();
    EXPECT_EQ(sentRemoval(2), "") << "after the two removals of the late echoes";
    EXPECT_EQ(sentRemoval(0), "31");
    EXPECT_EQ(sentRemoval(1), "32");
}

TEST_F(Undo, MutedSendersAreLoggedButNotDrawn) {
    JVorel2::mutedSidReference().setValue(QStringLiteral("muted-sid"), true);
    // A stored 0 does not mute: the value counts, not merely the presence of the sid.
    JVorel2::mutedSidReference().setValue(QStringLiteral("unmuted-sid"), 0);
    echo(pencilRecord(100, 100), 7, QStringLiteral("muted-sid"));
    echo(pencilRecord(100, 200), 8, QStringLiteral("unmuted-sid"));
    sync();
    // The record is shared by the whole process, so the entries are removed before any check can
    // end the test early.
    JVorel2::mutedSidReference().remove(QStringLiteral("muted-sid"));
    JVorel2::mutedSidReference().remove(QStringLiteral("unmuted-sid"));
    EXPECT_EQ(client->strokeCount(0), 1);
    EXPECT_EQ(client->stroke(0, 7), nullptr);
    EXPECT_TRUE(shown(8));
    ASSERT_EQ(client->fullLog.size(), 2u);
    EXPECT_EQ(client->fullLog[0].request->value("index"), 7);
}

TEST_F(Undo, RemovalListsOfTheServerRemoveNamedStrokesOnly) {
    echo(pencilRecord(100, 100), 1, QStringLiteral("b"));
    // The first character of a record selects the layer, so turning "000" into "100" puts this
    // stroke on layer 1.
    echo(QStringLiteral("1") + pencilRecord(100, 200).mid(1), 2, QStringLiteral("b"));
    echo(pencilRecord(100, 300), 3, QStringLiteral("b"));
    // One list reaches strokes on both layers, and the unknown 99 and the empty entry are passed
    // over.
    server.send(VorelData::create(JVorel2::CODE_ROOM_REMOVE_LIST, QJsonObject{{"list", "2,99,,1"}}));
    // Must be read as one unknown index: matching by digits or substrings would take stroke 3
    // away.
    server.send(VorelData::create(JVorel2::CODE_ROOM_REMOVE_LIST, QJsonObject{{"list", "1234"}}));
    sync();
    EXPECT_EQ(client->stroke(0, 1), nullptr);
    EXPECT_EQ(client->stroke(1, 2), nullptr);
    EXPECT_TRUE(shown(3));
    EXPECT_EQ(client->fullLog.size(), 5u) << "removals are logged, known or not";
}

} // namespace
} // namespace vorel::test
