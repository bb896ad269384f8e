// SPDX-License-Identifier: MIT
#pragma once

#include "draw/NetCanvas.h"
#include "platform/store/StoreRecord.h"
#include "platform/time/Scheduler.h"
#include "room/ManualUserListManager.h"
#include "room/RoomLineReader.h"
#include "room/UndoData.h"
#include "room/VorelData.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel::platform {
class TcpConnection;
}

namespace vorel {

class API;
class CursorManager;
class HandyPoster;

// A message of the server that lacks a field its handler needs, or has it with a wrong type.
class RoomMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A message could not be sent: the room connection is not open.
class RoomNotConnectedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client of one drawing room, which is at the same time the room's shared canvas. It holds the
// room connection, joins, turns the server's messages into strokes, removals, clears, chat lines,
// user changes, countdown updates and upload answers, and sends the user's strokes, removals, chat
// and direct messages. Own strokes stay withdrawable by gesture (undo, full undo, erase) before and
// after the server has echoed them with their room-wide index. The received drawing messages since
// the last clear form the room's drawing log, which the server asks for as a file; the same file is
// replayed by a client that never connects, one message per tick through the same dispatcher.
//
// Create with std::make_shared; the screen sets userScreenName and the hooks, then open().
class JVorel2 : public NetCanvas {
public:
    static constexpr std::uint16_t ROOM_PORT = 1543;
    static constexpr int ROOM_CANVAS_WIDTH = 1920;
    static constexpr int ROOM_CANVAS_HEIGHT = 1080;
    // One logged message per tick, about 60 a second, so a long log draws progressively.
    static constexpr double REPLAY_INTERVAL = 16.6;
    // Thumbnails of the canvas for the hub's room list.
    static constexpr int THUMBNAIL_WIDTH = 533;
    static constexpr int THUMBNAIL_HEIGHT = 300;
    // Steps before a clear whose strokes may still be on their way; their late echo is not drawn.
    static constexpr int CLEAR_RESERVED_STEPS = 5;
    // Rough bytes of drawing log kept; more could not be read back from a file anyway.
    static constexpr qsizetype MAX_FULL_LOG_BYTES = qsizetype(200) << 20;
    // After a lost connection the client tries to get back in after 1 s, then after twice the
    // last pause, at most 30 s apart. An attempt that is not back in the room by then is given up.
    static constexpr double RECONNECT_FIRST_DELAY_MS = 1000;
    static constexpr double RECONNECT_MAX_DELAY_MS = 30'000;
    static constexpr double RECONNECT_ATTEMPT_TIMEOUT_MS = 15'000;

    static inline const QString CODE_JOIN = QStringLiteral("join");
    static inline const QString CODE_ROOM_DRAW_DATA = QStringLiteral("roomDrawData");
    static inline const QString CODE_ROOM_REMOVE_LIST = QStringLiteral("roomRemoveList");
    static inline const QString CODE_ROOM_DRAW_CLEAR = QStringLiteral("roomDrawClear");
    static inline const QString CODE_ROOM_CHAT = QStringLiteral("roomChat");
    static inline const QString CODE_ROOM_DIRECT_MESSAGE = QStringLiteral("roomDirectMessage");
    static inline const QString CODE_ROOM_SERVER_MESSAGE = QStringLiteral("roomServerMessage");
    static inline const QString CODE_ROOM_INFO_USERS = QStringLiteral("roomInfoUsers");
    static inline const QString CODE_ROOM_INFO_TIME = QStringLiteral("roomInfoTime");
    static inline const QString CODE_ROOM_ROUND_INFO = QStringLiteral("roomRoundInfo");
    static inline const QString CODE_ROOM_USER_NEW = QStringLiteral("roomUserNew");
    static inline const QString CODE_ROOM_USER_OUT = QStringLiteral("roomUserOut");
    static inline const QString CODE_ROOM_UPLOAD_INFO = QStringLiteral("roomUploadInfo");
    static inline const QString CODE_ROOM_USER_INFO = QStringLiteral("roomUserInfo");
    static inline const QString CODE_ROOM_ACCEPT = QStringLiteral("roomAccept");
    static inline const QString CODE_ROOM_REJECTED = QStringLiteral("roomRejected");
    static inline const QString CODE_ROOM_KICK = QStringLiteral("roomKick");

    // Any of the four may be none: the replay screen's client never connects.
    JVorel2(std::optional<QString> roomId, std::optional<QString> roomKey, int maxTimeMinutes,
            std::optional<QString> domain);
    ~JVorel2() override;

    // This device's system id, as other members see it.
    static const QString& systemId();
    // The muted senders: system id -> true-like. Their strokes are not drawn.
    static platform::StoreRecord mutedSidReference();

    std::optional<QString> roomId;
    std::optional<QString> roomKey;
    std::optional<QString> domain;
    // The room server's port is a setting of the service host.
    std::uint16_t roomPort = ROOM_PORT;
    QString userScreenName;
    std::optional<QString> userAccountId;
    ManualUserListManager userListManager;
    std::shared_ptr<CursorManager> cursorManager;
    // Whether other members' strokes place their name labels.
    bool showCursor = false;
    bool isAudio = false;
    bool isVideo = false;
    // Sent with every stroke; none before the first round announcement.
    std::optional<QString> roundId;

    // --- shared undo
    std::vector<std::shared_ptr<UndoData>> undoList;
    std::shared_ptr<UndoData> undoDataCurrent;
    // Which step sent a record; kept until a clear.
    QHash<QString, std::shared_ptr<UndoData>> undoStockReference;
    // Records withdrawn before their echo: the echo is not drawn.
    QSet<QString> undoReservedReference;
    // The received drawing messages since the last clear, oldest first.
    std::vector<VorelData> fullLog;

    // --- connection
    // Connects and joins. Called again for every attempt to get back into the room.
    virtual void open();
    // No hook is raised for a close made here; the countdown and any reconnecting stop, so
    // nothing reports into a screen that has gone.
    virtual void close();
    bool connected() const;

    // --- reconnecting
    // A connection lost after the room had accepted this member is followed by attempts to get
    // back in, with growing pauses, until the room accepts the join again or refuses it (after
    // asking the web API once for the room's key, which a restarted service may have renewed).
    // While reconnecting, touches draw nothing, undo and erase do nothing, chat that cannot go is
    // said not sent, and the countdown stands still. Once back, the canvas, the undo steps, the
    // drawing log and the user list are reset to what the room replays, so nothing is drawn
    // twice; strokes of the lost connection can no longer be undone (the room knows them as
    // another connection's).
    bool autoReconnect = true;
    // The pause before attempt number attempt (0 first): 1 s, doubling, at most 30 s.
    static double reconnectDelay(int attempt);
    bool reconnecting() const { return _rejoinPending; }
    // The room refused the join: the visit has ended.
    bool refused() const { return _refused; }
    // Ends the current pause and tries at once; does nothing unless a pause is running.
    void reconnectNow();
    // The connection is lost, or an attempt failed; the next attempt follows after delayMs.
    std::function<void(double delayMs)> onReconnecting;
    // Back in the room: it accepted the join again.
    std::function<void()> onReconnected;
    void dispose() override;
    // Signs, frames and writes at once. Throws RoomNotConnectedError without an open connection,
    // FrameTooLongError for a message over the frame limit; nothing is written then.
    void sendData(VorelData message);

    // --- messages
    void sendChat(const QString& message) override;
    void sendDirectMessage(const QString& message, qint64 to);
    void kickTo(qint64 target, const QString& password);
    // Runs the action of a verified message, live or replayed. Throws RoomMessageError for a
    // message its handler cannot read.
    void incomingVorelData(const VorelData& message);
    // Draws one received stroke message, unless its sender is muted or it was withdrawn.
    void dataInput(const VorelData& message);

    // --- undo and erase
    void undo() override;
    void fullUndo() override;
    void clear() override;
    void eraseFromPoint(unsigned int layer, QPointF point) override;
    void forceBreakTool() override;
    void renderingVector() override;

    // --- drawing log and uploads
    QByteArray getKM2() const;
    // Replays a drawing log file; one that cannot be read replays nothing and is logged.
    void setKM2(const QByteArray& bytes);
    // A log is loaded and not all of it is replayed yet (paused or not).
    bool replaying() const { return _replayNext < _replayLog.size(); }

    // --- replay controls of the log replay screen. The replay keeps the whole log, so it can
    // be paused where it is and moved to any message, back as well as forward.
    static constexpr int REPLAY_TO_END = 0;
    // The messages of the loaded log, and how many of them are replayed so far.
    std::size_t replayLength() const { return _replayLog.size(); }
    std::size_t replayPosition() const { return _replayNext; }
    bool replayPaused() const { return _replayPaused; }
    void setReplayPaused(bool paused);
    // Messages per tick: 1 is the recorded pace; REPLAY_TO_END replays all that are left at the
    // next tick.
    int replaySpeed() const { return _replaySpeed; }
    void setReplaySpeed(int messagesPerTick);
    // Shows the log as it stood after its first position messages: forward by replaying the ones
    // between, back by clearing the canvas and replaying from the first. Paced replay goes on
    // from there unless paused.
    void seekReplay(std::size_t position);
    // After every change of the replay's position, pause or speed.
    std::function<void()> onReplayProgress;
    // The room report, the log file with its thumbnail, and the thumbnail alone. One upload of a
    // kind runs at a time: a request arriving while the previous one is unanswered is skipped; a
    // stalled one fails at the HTTP time-out, so the kind is not lost for the visit.
    virtual void postServerInfo();
    void postBinaryData();
    void postThumbnail();
    // The canvas as a 533 x 300 PNG without the paper.
    QByteArray thumbnailPng();

protected:
    void _onCanvasMouseDown(platform::PointerEvent& event) override;
    void _output(const QString& record) override;
    // The server closed the connection or it failed; raises onConnectClosed.
    virtual void _connectionClosed();
    // The room accepted the join again after a loss; raises onReconnected.
    virtual void _reconnected();

private:
    void _scheduleReconnect();
    void _cancelReconnectTimers();
    void _attemptTimedOut();
    // Closes and drops the connection without a hook.
    void _dropConnection();
    // Asks the web API for the room's key again; a new one is tried at once.
    void _renewRoomKey();
    void _abortKeyRequest();
    void _refuseForGood();
    // The first message on the connection of a rejoin: the room replays its round from here.
    void _resetForRejoin();
    // Chat and direct messages: a failed send is also told in the chat.
    void _sendTyped(VorelData message);
    // A send from an operation of the user: a failure is logged, never thrown into the screen.
    bool _sendLogged(VorelData message);
    void _appendToFullLog(const VorelData& message);
    void _removeList(const VorelData& message);
    void _replyUserInfo(const VorelData& message);
    void _uploadInfo(const VorelData& message);
    void _hideInBothLayers(const std::vector<qint64>& indices);
    void _replayTick();
    void _replayNextMessage();
    void _stopReplay();
    void _updateReplayTimer();
    void _replayProgressed();

    std::unique_ptr<platform::TcpConnection> _connection;
    // The room accepted this member at least once since open(); it refused a join.
    bool _accepted = false;
    bool _refused = false;
    bool _rejoinPending = false;
    bool _resetOnNextMessage = false;
    // The key was asked for again on this way back; a second refusal is final.
    bool _keyRenewed = false;
    bool _retryAtOnce = false;
    std::shared_ptr<API> _keyRequest;
    int _reconnectAttempt = 0;
    platform::TimerId _reconnectTimer = 0;
    platform::TimerId _attemptTimer = 0;
    RoomLineReader _reader;
    platform::TimerId _replayTimer = 0;
    std::vector<VorelData> _replayLog;
    std::size_t _replayNext = 0;
    bool _replayPaused = false;
    int _replaySpeed = 1;
    qsizetype _fullLogBytes = 0;
    bool _fullLogFull = false;
    // The unanswered upload of each kind, if any.
    std::weak_ptr<HandyPoster> _infoUpload;
    std::weak_ptr<HandyPoster> _binaryUpload;
    std::weak_ptr<HandyPoster> _thumbnailUpload;
};

} // namespace vorel
