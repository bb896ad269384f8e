// SPDX-License-Identifier: MIT
#include "room/JVorel2.h"

#include "draw/CursorManager.h"
#include "draw/XBase.h"
#include "draw/tools/Tool.h"
#include "locale/Localize.h"
#include "locale/Localizer.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/PngEncoder.h"
#include "platform/codec/TrueLike.h"
#include "platform/net/TcpConnection.h"
#include "room/Km2File.h"
#include "room/PersonalIdentity.h"
#include "room/Setting.h"
#include "ui/Log.h"
#include "web/API.h"
#include "web/HandyPoster.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel {

namespace {

// Client side of a shared drawing room. Bytes from the connection go through the reader, which
// hands messages to incomingVorelData; that one dispatcher draws strokes, applies removals, keeps
// the member list and answers the room, and a replay feeds a stored log through it too. Own
// strokes leave through _output and come back as echoes carrying an index, which dataInput uses to
// name the drawn object. Undo, erase and clear share undoList and two lookups keyed by record, to
// handle strokes whose echo is still on its way. A lost connection is retried with growing pauses,
// and the canvas is rebuilt from what the room then sends.
const QJsonObject& fieldsOf(const VorelData& message) {
    // Static because a reference to it is returned and must stay valid after the call.
    static const QJsonObject none;
    return message.request ? *message.request : none;
}

// A text field: texts as sent, numbers by their decimal text; none when absent or null.
std::optional<QString> optionalText(const VorelData& message, const QString& key) {
    const QJsonValue value = fieldsOf(message).value(key);
    // An empty text is not treated as absent; it comes back as a present, empty value.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return platform::plainNumberText(value.toDouble());
    // Booleans, arrays and objects end up here. The message code leads the error text, so a log
    // line tells which kind of message was malformed.
    throw RoomMessageError(
        (message.code.value_or(QString()) + QStringLiteral(": ") + key + QStringLiteral(" is not a text"))
            .toStdString());
}

// An optional text field: absent or null reads as empty, so the rest of the message still counts.
QString textOrEmpty(const VorelData& message, const QString& key) {
    return optionalText(message, key).value_or(QString());
}

// The strict counterpart of textOrEmpty: absent or null throws, while an empty text still passes.
QString requiredText(const VorelData& message, const QString& key) {
    std::optional<QString> text = optionalText(message, key);
    if (!text)
        throw RoomMessageError(
            (message.code.value_or(QString()) + QStringLiteral(": ") + key + QStringLiteral(" is missing"))
                .toStdString());
    return *text;
}

// The limits are applied before the cast, because converting a double outside the range of int is
// undefined. NaN would pass through the clamp, so callers must keep it out, as millisecondsField
// does by refusing non-finite values.
int clampedInt(double value) {
    return int(
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The colour as the sender wrote it in hexadecimal: its leading hex digits, kept to 32 bits;
// nothing readable gives 0.
quint32 hexColor(const std::optional<QString>& text) {
    quint32 color = 0;
    if (!text)
        return 0;
    for (const QChar c : *text) {
        const int digit = c.isDigit()                ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                                     : -1;
        // The first character that is no hex digit ends the number: "12xz" gives 0x12, and
        // "#ff0000" gives 0 because it stops at once.
        if (digit < 0)
            break;
        // Each digit pushes the earlier ones up by four bits, so with more than eight digits the
        // foremost fall out: "123456789" gives 0x23456789.
        color = (color << 4) | quint32(digit);
    }
    return color;
}

// The remaining room time in milliseconds: a number, or a text holding one.
double millisecondsField(const VorelData& message, const QString& key) {
    const QJsonValue value = fieldsOf(message).value(key);
    // A value that is neither number nor text leaves ok false and is refused below; for a text, ok
    // is replaced by the result of parsing it.
    bool ok = value.isDouble();
    double ms = value.toDouble();
    if (value.isString())
        ms = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(ms))
        throw RoomMessageError((message.code.value_or(QString()) + QStringLiteral(": ") + key +
                                QStringLiteral(" is not a number"))
                                   .toStdString());
    return ms;
}

// What one logged message costs in memory, roughly.
qsizetype messageBytes(const VorelData& message) {
    constexpr qsizetype OVERHEAD = 160;
    // A QChar takes two bytes, so a record of 100 characters with two request fields counts as 160
    // + 200 + 96 = 456 bytes. The sum is compared with MAX_FULL_LOG_BYTES in _appendToFullLog.
    return OVERHEAD + message.data.value_or(QString()).size() * qsizetype(sizeof(QChar)) +
           (message.request ? message.request->size() * 48 : 0);
}

} // namespace

JVorel2::JVorel2(std::optional<QString> roomId_, std::optional<QString> roomKey_, int maxTimeMinutes,
                 std::optional<QString> domain_)
    : roomId(std::move(roomId_)), roomKey(std::move(roomKey_)), domain(std::move(domain_)) {
    if (domain)
        platform::TcpConnection::registerPolicyLocation(QStringLiteral("xmlsocket://") + *domain +
                                                        QStringLiteral(":843"));
    _maxTime = maxTimeMinutes;
    canvasWidth = ROOM_CANVAS_WIDTH;
    canvasHeight = ROOM_CANVAS_HEIGHT;
    cursorManager = std::make_shared<CursorManager>();
    addChild(cursorManager);
    _reader.onMessage = [this](const VorelData& message) { incomingVorelData(message); };
}

// The timers and the key request hold callbacks that capture this, so they are stopped before the
// members go away.
JVorel2::~JVorel2() {
    _stopReplay();
    _cancelReconnectTimers();
    _abortKeyRequest();
    disconnect();
}

const QString& JVorel2::systemId() {
    return PersonalIdentity::systemId();
}

platform::StoreRecord JVorel2::mutedSidReference() {
    // Both statics are set up on the first call and then shared by all rooms of the process. The
    // store comes first because the record is made from it.
    static Setting store(QStringLiteral("jvorel2"));
    static const platform::StoreRecord muted = store.initObject(QStringLiteral("mutedSid"));
    return muted;
}

// --- connection

void JVorel2::open() {
    // The assignment also lets go of a connection left from an earlier attempt, which
    // _connectionClosed does not drop itself.
    _connection = std::make_unique<platform::TcpConnection>();
    // Half a line from the former connection must not be joined to the first line of the new one.
    _reader.clear();
    _connection->onConnect = [this] {
        // What the room sends from here on is its round as it stands: the canvas is reset to it.
        _resetOnNextMessage = _rejoinPending;
        // The room name is put together when the connection opens, not when open() is called, so
        // it carries the key that is current at that moment. Room "12" with key "abc" joins as
        // "12_abc".
        _sendLogged(VorelData::create(CODE_JOIN, QJsonObject{{QStringLiteral("roomName"),
                                                              roomId.value_or(QString()) + QLatin1Char('_') +
                                                                  roomKey.value_or(QString())},
                                                             {QStringLiteral("maxTime"), _maxTime}}));
        Log::add(CODE_JOIN);
    };
    _connection->onData = [this](const QByteArray& bytes) { _reader.append(bytes); };
    _connection->onClose = [this] { _connectionClosed(); };
    _connection->onError = [this](const QString&) { _connectionClosed(); };
    _connection->connect(domain.value_or(QString()), roomPort);
    // Only a way back is limited in time. A first join sets no timer here and ends through the
    // callbacks above.
    if (_rejoinPending)
        _attemptTimer = platform::Scheduler::current().setTimeout(RECONNECT_ATTEMPT_TIMEOUT_MS,
                                                                  [this] { _attemptTimedOut(); });
}

// Common end of a connection, reached from onClose, from onError and from _attemptTimedOut. It
// tidies up the visit, lets the hook react and then plans the next attempt if the member had been
// accepted before.
void JVorel2::_connectionClosed() {
    // The rest of a line cut by the close never completes.
    _reader.clear();
    // A reset still waiting belongs to the connection that just ended; the next successful connect
    // sets the flag again from _rejoinPending.
    _resetOnNextMessage = false;
    // Drops the time limit of the failed attempt, and a retry already planned, so that a second
    // call for the same loss leaves one timer running instead of two.
    _cancelReconnectTimers();
    // The countdown stands still until the room sends its time again.
    disconnect();
    // True only when the member was in the room. A failed attempt to get back has _rejoinPending
    // set, so the warning about unsent strokes is not repeated for every try.
    const bool lostTheRoom = _accepted && !_rejoinPending;
    // A record stays in prevList from _output until its echo arrives, so a step with a non-empty
    // prevList has strokes the room has not confirmed. This is read before forceBreak touches the
    // tool.
    const bool strokesInFlight = _activeTool->isUsing || std::ranges::any_of(undoList, [](const auto& step) {
                                     return !step->prevList.isEmpty();
                                 });
    _activeTool->forceBreak();
    if (lostTheRoom && strokesInFlight)
        _onSystemMessage(Localizer::from(QStringLiteral("STROKES_NOT_SENT")));
    _onConnectClosed();
    // The hook may have closed the client; then nothing more happens.
    if (_accepted && !_refused && autoReconnect)
        _scheduleReconnect();
}

// Returns every flag of the visit to its starting value, so a later open() counts as a first join.
// _accepted is cleared before the connection is dropped, so a close notification arriving from it
// would plan no reconnect.
void JVorel2::close() {
    disconnect();
    _reader.clear();
    _cancelReconnectTimers();
    _accepted = false;
    _refused = false;
    _rejoinPending = false;
    _resetOnNextMessage = false;
    _keyRenewed = false;
    _retryAtOnce = false;
    _reconnectAttempt = 0;
    _abortKeyRequest();
    _dropConnection();
}

void JVorel2::_refuseForGood() {
    // _connectionClosed tests this flag, so the close that follows a refusal does not start
    // another round of attempts.
    _refused = true;
    _rejoinPending = false;
    _cancelReconnectTimers();
    _abortKeyRequest();
    _onLoginFailed();
}

void JVorel2::_renewRoomKey() {
    // Set before the request goes out: a second rejection on the same way back then ends the visit
    // instead of asking again. Acceptance and close() clear it.
    _keyRenewed = true;
    _keyRequest = API::getRoomKey(roomId.value_or(QString()));
    const auto done = [this] { _keyRequest.reset(); };
    _keyRequest->onComplete = [this, done](API& answer) {
        // Taken from the answer before done() lets go of the request.
        const std::optional<QString> key =
            answer.code == QLatin1String("success") ? answer.roomKey : std::nullopt;
        done();
        // Without a key, or with the same key the room has just refused, another attempt would end
        // the same way.
        if (!key || key == roomKey) {
            _refuseForGood();
            return;
        }
        Log::add(QStringLiteral("room key renewed"));
        roomKey = key;
        // The attempt with the old key has failed; the next one need not wait out its pause,
        // whether that has begun or begins when the refused connection closes.
        if (_reconnectTimer != 0)
            reconnectNow();
        else
            _retryAtOnce = true;
    };
    _keyRequest->onIoError = [this, done](API&, const QString&) {
        done();
        _refuseForGood();
    };
    // An answer that cannot be read is handled like a failed request: the visit ends.
    _keyRequest->onUnusableAnswer = _keyRequest->onIoError;
}

void JVorel2::_abortKeyRequest() {
    // The member is emptied before abort() runs, so whatever the abort sets off already finds no
    // request pending.
    if (_keyRequest)
        std::exchange(_keyRequest, nullptr)->abort();
}

void JVorel2::_dropConnection() {
    if (!_connection)
        return;
    // The connection may be the one whose notification is running; it allows being dropped there.
    const std::unique_ptr<platform::TcpConnection> connection = std::move(_connection);
    // The member has been moved from, so connected() reads false from here on, even while close()
    // is running.
    if (connection->connected())
        connection->close();
}

// --- reconnecting

double JVorel2::reconnectDelay(int attempt) {
    // Doubles once per failed attempt up to the cap. With a first delay of 1000 and a cap of 5000,
    // attempts 0 to 3 would give 1000, 2000, 4000 and 5000. The loop stops once the cap is
    // reached, so a high attempt count neither costs time nor overflows.
    double delay = RECONNECT_FIRST_DELAY_MS;
    for (int i = 0; i < attempt && delay < RECONNECT_MAX_DELAY_MS; ++i)
        delay *= 2;
    return std::min(delay, RECONNECT_MAX_DELAY_MS);
}

void JVorel2::reconnectNow() {
    // A zero timer means no pause is running: the client is in the room, an attempt is already
    // under way or nothing is planned. Opening then would throw away the current connection.
    if (_reconnectTimer == 0)
        return;
    _cancelReconnectTimers();
    Log::add(QStringLiteral("reconnect now"));
    open();
}

void JVorel2::_scheduleReconnect() {
    // Stays set until the room accepts, the visit is refused or close() is called. Meanwhile
    // open() sets a time limit, and drawing, undo and erasing are turned off.
    _rejoinPending = true;
    // Reading _retryAtOnce also uses it up, so it skips one pause only. The attempt counter is not
    // advanced in that case, because the right-hand side of the choice is not evaluated.
    const double delay = std::exchange(_retryAtOnce, false) ? 0 : reconnectDelay(_reconnectAttempt++);
    Log::add(QStringLiteral("reconnecting in %1 ms").arg(delay));
    _reconnectTimer = platform::Scheduler::current().setTimeout(delay, [this] {
        // Cleared before open(), since a non-zero id is what reconnectNow and _renewRoomKey take
        // as a sign that the pause is still running.
        _reconnectTimer = 0;
        open();
    });
    // Called after the timer is stored, so the hook can already use reconnectNow() or close() on
    // it.
    if (onReconnecting)
        onReconnecting(delay);
}

void JVorel2::_cancelReconnectTimers() {
    // Zero stands for no timer. Each id is set to zero as it is cancelled, so repeated calls do no
    // harm and no stale id is cancelled later.
    for (platform::TimerId* timer : {&_reconnectTimer, &_attemptTimer})
        if (*timer != 0)
            platform::Scheduler::current().cancel(std::exchange(*timer, 0));
}

void JVorel2::_attemptTimedOut() {
    _attemptTimer = 0;
    Log::add(
        QStringLiteral("reconnect: not back in the room within %1 ms").arg(RECONNECT_ATTEMPT_TIMEOUT_MS));
    // The stuck connection goes first. Were it dropped after _connectionClosed, a connection
    // opened by the hook in there would be the one thrown away.
    _dropConnection();
    _connectionClosed();
}

void JVorel2::_resetForRejoin() {
    _activeTool->forceBreak();
    // The canvas's own clear: the room's clear would keep the echoes of the last steps off it,
    // and here every stroke the room replays belongs on it.
    NetCanvas::clear();
    // Unlike clear(), nothing is put into undoReservedReference: records the room sends again are
    // to be drawn, and the old steps can no longer be undone.
    undoList.clear();
    undoDataCurrent.reset();
    undoStockReference.clear();
    undoReservedReference.clear();
    // The room's replay passes through incomingVorelData and fills the log again, so keeping the
    // old entries would store strokes twice.
    fullLog.clear();
    _fullLogBytes = 0;
    _fullLogFull = false;
    // Until the room announces its round, _output sends a null roundId.
    roundId.reset();
    // The room announces everyone who is still there.
    for (const QString& id : userListManager.users().keys())
        userListManager.removeUser(id);
}

bool JVorel2::connected() const {
    return _connection && _connection->connected();
}

void JVorel2::dispose() {
    NetCanvas::dispose();
    close();
    _stopReplay();
    cursorManager->dispose();
}

void JVorel2::sendData(VorelData message) {
    // Throws instead of dropping the message. _sendLogged turns the error into a log line and a
    // false result, while _replyUserInfo lets it travel on to its caller.
    if (!connected())
        throw RoomNotConnectedError("the room connection is not open");
    // The sign is brought up to date as the last change before framing. The message is taken by
    // value, so the caller's copy keeps its own sign.
    message.updateSign();
    _connection->write(message.frame());
}

bool JVorel2::_sendLogged(VorelData message) {
    // Kept for the log line, because the message itself is moved into sendData.
    const QString code = message.code.value_or(QString());
    try {
        sendData(std::move(message));
        return true;
    } catch (const std::exception& error) {
        Log::add(QStringLiteral("send ") + code + QStringLiteral(":") + QString::fromUtf8(error.what()));
        return false;
    }
}

// --- messages

void JVorel2::sendChat(const QString& message) {
    NetCanvas::sendChat(message);
    // The colour travels as hex digits, which hexColor turns back into a number on arrival: "ff00"
    // gives 0x00FF00.
    _sendTyped(VorelData::create(
        CODE_ROOM_CHAT, QJsonObject{{QStringLiteral("color"), platform::hexWithoutLeadingZeros(color)}},
        message));
}

void JVorel2::sendDirectMessage(const QString& message, qint64 to) {
    // Here the text is a request field, not the data part that room chat uses; the receiving
    // branch in incomingVorelData reads it from the same field.
    _sendTyped(
        VorelData::create(CODE_ROOM_DIRECT_MESSAGE,
                          QJsonObject{{QStringLiteral("to"), to}, {QStringLiteral("message"), message}}));
}

void JVorel2::_sendTyped(VorelData message) {
    // The input is emptied once sent; text that cannot go is not dropped without a word.
    if (!_sendLogged(std::move(message)))
        _onSystemMessage(Localizer::from(QStringLiteral("CHAT_NOT_SENT")));
}

void JVorel2::kickTo(qint64 target, const QString& password) {
    _sendLogged(VorelData::create(CODE_ROOM_KICK, QJsonObject{{QStringLiteral("target"), target},
                                                              {QStringLiteral("password"), password}}));
}

// A malformed message throws RoomMessageError out of here, and the rest of its handling is
// skipped. _replayNextMessage catches such errors per message.
void JVorel2::incomingVorelData(const VorelData& message) {
    const QString code = message.code.value_or(QString());
    // The first message after getting back wipes the old canvas before it is handled, so its own
    // content lands on the fresh one. A rejection does not count: a member turned away keeps the
    // picture as it was. The flag is cleared first, so the reset happens once per connection.
    if (_resetOnNextMessage && code != CODE_ROOM_REJECTED) {
        _resetOnNextMessage = false;
        _resetForRejoin();
    }
    if (code == CODE_ROOM_DRAW_DATA) {
        // Logged after it was handled: a record message that throws stays out of the log, while
        // one from a muted sender is logged although dataInput does not draw it.
        dataInput(message);
        _appendToFullLog(message);
    } else if (code == CODE_ROOM_REMOVE_LIST) {
        _removeList(message);
        _appendToFullLog(message);
    } else if (code == CODE_ROOM_DRAW_CLEAR) {
        // Not logged, since clear() empties the log and everything kept afterwards starts from a
        // blank canvas.
        clear();
    } else if (code == CODE_ROOM_CHAT) {
        _onChatReceive(textOrEmpty(message, QStringLiteral("userScreenName")),
                       message.data.value_or(QString()),
                       hexColor(optionalText(message, QStringLiteral("color"))));
    } else if (code == CODE_ROOM_DIRECT_MESSAGE) {
        _onChatReceive(textOrEmpty(message, QStringLiteral("fromName")) + QStringLiteral("→") +
                           textOrEmpty(message, QStringLiteral("toName")),
                       textOrEmpty(message, QStringLiteral("message")), 0);
    } else if (code == CODE_ROOM_SERVER_MESSAGE) {
        _onSystemMessage(textOrEmpty(message, QStringLiteral("body")));
    } else if (code == CODE_ROOM_INFO_USERS) {
        _setUserCount(
            clampedInt(double(platform::readInteger(fieldsOf(message).value(QStringLiteral("users"))))));
    } else if (code == CODE_ROOM_INFO_TIME) {
        // Halves round up: 1499 ms gives 1 s, 1500 ms gives 2 s.
        _setTimerCount(
            clampedInt(std::floor(millisecondsField(message, QStringLiteral("time")) / 1000 + 0.5)));
    } else if (code == CODE_ROOM_ROUND_INFO) {
        // Absent or null leaves no round, which _output then sends as null.
        roundId = optionalText(message, QStringLiteral("roundId"));
    } else if (code == CODE_ROOM_USER_NEW) {
        RoomUser user;
        user.name = textOrEmpty(message, QStringLiteral("userScreenName"));
        user.uid = textOrEmpty(message, QStringLiteral("uid"));
        user.sid = textOrEmpty(message, QStringLiteral("sid"));
        user.index = platform::readInteger(fieldsOf(message).value(QStringLiteral("index")));
        // Time of arrival on the local clock, not a time told by the room.
        user.since = platform::Scheduler::current().now();
        userListManager.signal(user.uid, user);
    } else if (code == CODE_ROOM_USER_OUT) {
        // The uid is required here, because reading a missing one as empty would look for a member
        // who was not meant.
        userListManager.removeUser(requiredText(message, QStringLiteral("uid")));
    } else if (code == CODE_ROOM_UPLOAD_INFO) {
        _uploadInfo(message);
    } else if (code == CODE_ROOM_USER_INFO) {
        _replyUserInfo(message);
    } else if (code == CODE_ROOM_REJECTED) {
        // A restarted service may have given the room a new key: asked once per way back. Else
        // the room will not have this member (a wrong key, a room that is gone): that is the end
        // of the visit, not a reason to try again.
        if (_rejoinPending && !_keyRenewed)
            _renewRoomKey();
        else
            _refuseForGood();
    }
    // Tested apart from the others, as the server's acceptance of the join.
    if (code == CODE_ROOM_ACCEPT) {
        // Remembered before the flag is cleared below, because the hooks at the end still need to
        // know whether this was a return.
        const bool rejoined = _rejoinPending;
        _accepted = true;
        _rejoinPending = false;
        _keyRenewed = false;
        // The next loss begins again with the shortest pause.
        _reconnectAttempt = 0;
        _cancelReconnectTimers();
        // Runs on every acceptance, a return included; _reconnected follows it only after a
        // return.
        _onLoginSuccess();
        if (rejoined)
            _reconnected();
    }
}

void JVorel2::_reconnected() {
    if (onReconnected)
        onReconnected();
}

void JVorel2::_appendToFullLog(const VorelData& message) {
    if (_fullLogFull)
        return;
    const qsizetype bytes = messageBytes(message);
    // Once a message does not fit, later ones are refused too, even small ones that would. The log
    // therefore has no gap: it is an unbroken run from its start up to that point.
    if (_fullLogBytes + bytes > MAX_FULL_LOG_BYTES) {
        _fullLogFull = true;
        Log::add(QStringLiteral("fullLog: the drawing log is full until the next clear"));
        return;
    }
    _fullLogBytes += bytes;
    fullLog.push_back(message);
}

void JVorel2::_removeList(const VorelData& message) {
    const QJsonValue list = fieldsOf(message).value(QStringLiteral("list"));
    if (!list.isString())
        throw RoomMessageError("roomRemoveList: list is not a text");
    // Empty parts are skipped, so "12,,15" names two objects and an empty text names none.
    const QStringList names = list.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A list gives indices without a layer, so each name is looked for in every layer.
    for (const auto& layer : _vectorLayers) {
        // One pass over the layer instead of one per name: a removal list may be long.
        QHash<QString, std::shared_ptr<platform::DisplayObject>> firstByName;
        // The first child wins when several share a name. The table is complete before anything is
        // removed, so the children are not changed while they are being walked.
        for (const auto& child : layer->children())
            if (!firstByName.contains(child->name()))
                firstByName.insert(child->name(), child);
        for (const QString& name : names) {
            const auto found = firstByName.find(name);
            if (found == firstByName.end() || !found.value())
                continue;
            layer->removeChild(found.value());
            // The entry is emptied but stays in the table, so a name that appears twice in the
            // list is skipped the second time.
            found.value().reset();
        }
    }
    _reservRendering();
}

void JVorel2::_replyUserInfo(const VorelData& message) {
    if (!message.request)
        throw RoomMessageError("roomUserInfo: no request record");
    // The reply is the question with the answers added, so its code and whatever else it carried
    // go back along with them.
    VorelData reply = message;
    reply.request->insert(QStringLiteral("userScreenName"), userScreenName);
    reply.request->insert(QStringLiteral("sid"), systemId());
    if (userAccountId)
        reply.request->insert(QStringLiteral("userAccountId"), *userAccountId);
    sendData(std::move(reply));
}

void JVorel2::_uploadInfo(const VorelData& message) {
    const QJsonObject& flags = fieldsOf(message);
    // Runs one upload and turns its exception into a log line, so a failure does not keep the
    // other requested uploads from running.
    const auto guarded = [](const char* label, auto&& upload) {
        try {
            upload();
        } catch (const std::exception& error) {
            Log::add(QString::fromLatin1(label) + QString::fromUtf8(error.what()));
        }
    };
    if (platform::isTrueLike(flags.value(QStringLiteral("info"))))
        guarded("up1:", [this] { postServerInfo(); });
    if (platform::isTrueLike(flags.value(QStringLiteral("binaryData"))))
        guarded("up2:", [this] { postBinaryData(); });
    if (platform::isTrueLike(flags.value(QStringLiteral("thumbnail"))))
        guarded("up3:", [this] { postThumbnail(); });
}

// --- strokes, undo and erase

void JVorel2::_onCanvasMouseDown(platform::PointerEvent& event) {
    // Nor while getting back into the room: the canvas is about to be reset to the room's round.
    if (!connected() || _rejoinPending)
        return;
    NetCanvas::_onCanvasMouseDown(event);
    // One gesture makes one undo step. Records that _output receives are added to it until the
    // next press, a clear or a rejoin.
    undoDataCurrent = std::make_shared<UndoData>();
    undoList.push_back(undoDataCurrent);
}

void JVorel2::_output(const QString& record) {
    // A tool hands over records only inside a gesture; a step is made here should one ever come
    // without, so its strokes still belong to some step.
    if (!undoDataCurrent) {
        undoDataCurrent = std::make_shared<UndoData>();
        undoList.push_back(undoDataCurrent);
    }
    // Registered before it is sent, so the echo finds its step. prevList holds what is sent but
    // unconfirmed; when sending fails, the record stays there and counts as a stroke in flight
    // when the connection closes.
    undoStockReference.insert(record, undoDataCurrent);
    undoDataCurrent->prevList.append(record);
    _sendLogged(VorelData::create(
        CODE_ROOM_DRAW_DATA,
        QJsonObject{{QStringLiteral("roundId"), roundId ? QJsonValue(*roundId) : QJsonValue()}}, record));
}

void JVorel2::dataInput(const VorelData& message) {
    const QString record = message.data.value_or(QString());
    const QJsonObject& fields = fieldsOf(message);
    // The number the room gave this record. Undo, erasing and removal lists refer to strokes by
    // it.
    const qint64 index = platform::readInteger(fields.value(QStringLiteral("index")));
    const std::optional<QString> sid = optionalText(message, QStringLiteral("sid"));

    if (sid && platform::isTrueLike(mutedSidReference().value(*sid)))
        return;
    // Say a stroke is undone before its echo: undo() puts the record here, and when the echo comes
    // with index 57 it is not drawn, and a removal list with "57" goes out instead.
    if (undoReservedReference.remove(record)) {
        // Withdrawn before its index was known: now that it is, the other members are told to
        // remove it too, or they would keep a stroke this member has undone.
        if (connected())
            _sendLogged(VorelData::create(CODE_ROOM_REMOVE_LIST,
                                          QJsonObject{{QStringLiteral("list"), QString::number(index)}}));
        return;
    }
    // The echo of an own stroke. The record leaves prevList and its index joins compList, so
    // undo() can from now on name it to the room. Records of other members are not in this lookup.
    if (const auto step = undoStockReference.constFind(record); step != undoStockReference.cend()) {
        if (step.value()->removeFromPrevList(record))
            step.value()->compList.push_back(index);
    }

    std::shared_ptr<platform::DisplayObject> object;
    try {
        object = input(record);
    } catch (const RecordError& error) {
        // The object was added to its layer before the error; it keeps its name like any other,
        // so removal lists naming the index still find it.
        Log::add(error);
        // The first character of a record names its layer, and the object just added is that
        // layer's last child. The range is tested because a broken record may name a layer that
        // does not exist.
        const std::uint32_t layer = XBase::decode(QStringView(record).left(1));
        if (layer < unsigned(LAYER_COUNT) && !_vectorLayers[layer]->children().empty())
            object = _vectorLayers[layer]->children().back();
    }
    if (!object)
        return;
    // This name is the link between the room's index and the drawn object: _removeList,
    // _hideInBothLayers and eraseFromPoint find it by this text.
    const QString name = QString::number(index);
    object->setName(name);

    // Own strokes get no cursor. The label adds the first six characters of the sid, as in
    // "Ann:3fa9c1", which helps tell apart members using the same name.
    if (showCursor && sid && *sid != systemId()) {
        const QString label = optionalText(message, QStringLiteral("userScreenName")).value_or(QString()) +
                              QLatin1Char(':') + sid->left(6);
        const QPointF corner = object->getBounds(object->parent().get()).bottomRight();
        cursorManager->setPoint(label, int(corner.x()), int(corner.y()), renderMatrix, 0);
    }
}

// Objects are hidden, not removed: they keep their name and place, so a later removal list can
// still find them. An index does not tell its layer, so each layer is tried, and an index without
// an object is passed over.
void JVorel2::_hideInBothLayers(const std::vector<qint64>& indices) {
    for (const qint64 index : indices) {
        const QString name = QString::number(index);
        for (const auto& layer : _vectorLayers)
            if (const auto object = layer->getChildByName(name))
                object->setVisible(false);
    }
}

void JVorel2::undo() {
    // While getting back in, a removal could not be sent, and the room's replay would bring the
    // strokes back anyway.
    if (undoList.empty() || _rejoinPending)
        return;
    // Ends a gesture still going on before the newest step, which may be its own, is taken back.
    _activeTool->forceBreak();
    const std::shared_ptr<UndoData> step = undoList.back();
    undoList.pop_back();
    // A step is withdrawn in two halves. With three records, two of them echoed as 41 and 42, the
    // list sent now holds 41 and 42; the third has no index yet and waits in undoReservedReference
    // for dataInput to deal with its echo.
    _sendLogged(VorelData::create(
        CODE_ROOM_REMOVE_LIST, QJsonObject{{QStringLiteral("list"), UndoData::joinIndices(step->compList)}}));
    _hideInBothLayers(step->compList);
    for (const QString& record : step->prevList)
        undoReservedReference.insert(record);
    rendering();
}

void JVorel2::fullUndo() {
    if (undoList.empty() || _rejoinPending)
        return;
    _activeTool->forceBreak();
    // The indices of all steps are gathered, newest step first, so the room gets one removal list
    // instead of one per step.
    std::vector<qint64> removal;
    while (!undoList.empty()) {
        const std::shared_ptr<UndoData> step = undoList.back();
        undoList.pop_back();
        removal.insert(removal.end(), step->compList.begin(), step->compList.end());
        _hideInBothLayers(step->compList);
        for (const QString& record : step->prevList)
            undoReservedReference.insert(record);
    }
    _sendLogged(VorelData::create(CODE_ROOM_REMOVE_LIST,
                                  QJsonObject{{QStringLiteral("list"), UndoData::joinIndices(removal)}}));
    rendering();
}

void JVorel2::forceBreakTool() {
    // The step of a running gesture is the newest one, so undo() withdraws exactly the stroke that
    // is cut short.
    if (_activeTool->isUsing)
        undo();
    NetCanvas::forceBreakTool();
}

void JVorel2::eraseFromPoint(unsigned int layerIndex, QPointF point) {
    if (layerIndex >= unsigned(LAYER_COUNT) || _rejoinPending)
        return;
    const auto& layer = _vectorLayers[layerIndex];
    const QPointF global = layer->localToGlobal(point);
    std::vector<std::shared_ptr<platform::DisplayObject>> touched;
    for (const auto& child : layer->children())
        if (child->hitTestPoint(global, true))
            touched.push_back(child);

    std::vector<qint64> erase;
    for (const auto& object : touched) {
        // Strokes already undone or erased may still be in the layer, only hidden; they must not
        // be hit again.
        if (!object->visible())
            continue;
        // undoList holds this member's steps only, so strokes of others are left alone, as are own
        // ones from before a clear or a rejoin.
        const auto step = std::ranges::find_if(undoList, [&](const std::shared_ptr<UndoData>& candidate) {
            return std::ranges::any_of(
                candidate->compList, [&](qint64 index) { return QString::number(index) == object->name(); });
        });
        if (step == undoList.end())
            continue;
        // One hit takes the whole gesture. If a step holds 7 and 8 and the point touches 7, both
        // indices are collected; should 8 be touched as well, its step is already gone and it is
        // skipped. The indices are copied first because erasing the step invalidates the iterator.
        erase.insert(erase.end(), (*step)->compList.begin(), (*step)->compList.end());
        undoList.erase(step);
        object->setVisible(false);
    }
    if (erase.empty())
        return;
    // Hides the remaining strokes of the erased steps, which the point itself did not touch.
    for (const qint64 index : erase)
        if (const auto object = layer->getChildByName(QString::number(index)))
            object->setVisible(false);
    _sendLogged(VorelData::create(CODE_ROOM_REMOVE_LIST,
                                  QJsonObject{{QStringLiteral("list"), UndoData::joinIndices(erase)}}));
    rendering();
}

void JVorel2::clear() {
    NetCanvas::clear();
    _activeTool->forceBreak();
    undoStockReference.clear();
    // Emptied before the loop below fills it again with the records still awaited at this clear.
    undoReservedReference.clear();
    undoDataCurrent = std::make_shared<UndoData>();
    // Strokes sent just before the clear may be echoed after it; they must not reach the cleared
    // canvas. Older steps are long echoed.
    for (int taken = 0; taken < CLEAR_RESERVED_STEPS && !undoList.empty(); ++taken) {
        // prevList holds just the records without an echo. When one arrives later, dataInput finds
        // it reserved and does not draw it.
        for (const QString& record : undoList.back()->prevList)
            undoReservedReference.insert(record);
        undoList.pop_back();
    }
    // Whatever the loop left is dropped, and the fresh step stays as the sole entry, so records
    // that follow without a new press can still be undone.
    undoList = {undoDataCurrent};
    fullLog.clear();
    _fullLogBytes = 0;
    _fullLogFull = false;
}

void JVorel2::renderingVector() {
    NetCanvas::renderingVector();
    if (showCursor)
        cursorManager->transformFromMatrix(renderMatrix);
}

// --- drawing log and uploads

QByteArray JVorel2::getKM2() const {
    Km2Log log;
    log.canvasWidth = canvasWidth;
    log.canvasHeight = canvasHeight;
    // The log reaches back to the last clear or rejoin and stops where its size limit was hit, so
    // the file holds no more than that.
    log.drawLog = fullLog;
    return encodeKm2(log);
}

void JVorel2::setKM2(const QByteArray& bytes) {
    if (bytes.size() >= 4) {
        // The first four bytes, highest first: 00 00 01 02 gives 258. Each goes through quint8 so
        // that a byte above 127 is not sign-extended, and the shifts are done unsigned.
        const qint32 version = qint32((quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) |
                                      (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3])));
        // A different version only brings a notice; whether the data can be used is left to
        // decodeKm2.
        if (version != Km2Log::VERSION)
            _onSystemMessage(
                Localize::trans(QStringLiteral("バージョンが一致しないデータが読み込まれました")));
    }
    Km2Log log;
    // Decoded into a local first, so unreadable data leaves a replay in progress as it is.
    try {
        log = decodeKm2(bytes);
    } catch (const Km2FormatError& error) {
        Log::add(QStringLiteral("setKM2:") + QString::fromUtf8(error.what()));
        return;
    }
    // Must come before the new log is stored, because it empties _replayLog and sets the position
    // back to 0.
    _stopReplay();
    _replayLog = std::move(log.drawLog);
    _updateReplayTimer();
    _replayProgressed();
}

void JVorel2::setReplayPaused(bool paused) {
    if (paused == _replayPaused)
        return;
    // The pause belongs to the player, not to the log: setKM2 does not lift it, so a log loaded
    // while paused waits.
    _replayPaused = paused;
    _updateReplayTimer();
    _replayProgressed();
}

void JVorel2::setReplaySpeed(int messagesPerTick) {
    // Anything below REPLAY_TO_END is read as REPLAY_TO_END, which replays all that is left in a
    // single tick.
    messagesPerTick = std::max(messagesPerTick, REPLAY_TO_END);
    if (messagesPerTick == _replaySpeed)
        return;
    _replaySpeed = messagesPerTick;
    _replayProgressed();
}

void JVorel2::seekReplay(std::size_t position) {
    // A position past the end means the end.
    position = std::min(position, _replayLog.size());
    if (position == _replayNext)
        return;
    // Going from 80 to 50 clears the canvas and replays messages 0 to 49; going from 50 to 80 just
    // replays 50 to 79.
    if (position < _replayNext) {
        // What is drawn cannot be taken back message by message: start again from an empty canvas.
        clear();
        _replayNext = 0;
    }
    // Runs at once, without the timer, so seeking also works while paused.
    while (_replayNext < position)
        _replayNextMessage();
    _updateReplayTimer();
    _replayProgressed();
}

void JVorel2::_replayTick() {
    const std::size_t left = _replayLog.size() - _replayNext;
    // The last tick takes only the remainder: with 3 messages left and a speed of 10, it replays
    // 3.
    const std::size_t count =
        _replaySpeed == REPLAY_TO_END ? left : std::min(left, std::size_t(_replaySpeed));
    for (std::size_t i = 0; i < count; ++i)
        _replayNextMessage();
    _updateReplayTimer();
    _replayProgressed();
}

void JVorel2::_replayNextMessage() {
    // The position moves on before the message is handled, so one that throws is logged and passed
    // by, not tried again. The copy leaves the stored log intact for seeking back. Callers make
    // sure that a message is left.
    VorelData message = _replayLog[_replayNext++];
    // Replayed as received: the sign is neither copied nor checked.
    message.sign.reset();
    try {
        // The same path as live messages, so what is replayed also goes into fullLog and can be
        // saved again.
        incomingVorelData(message);
    } catch (const std::exception& error) {
        Log::add(QStringLiteral("replay:") + QString::fromUtf8(error.what()));
    }
}

// The timer runs exactly while there is something to replay at a pace.
void JVorel2::_updateReplayTimer() {
    // Called after a change of position, pause or log. When the timer already fits the state it is
    // left alone, so the running interval does not start over.
    const bool wanted = replaying() && !_replayPaused;
    if (wanted && _replayTimer == 0)
        _replayTimer = platform::Scheduler::current().setInterval(REPLAY_INTERVAL, [this] { _replayTick(); });
    else if (!wanted && _replayTimer != 0)
        platform::Scheduler::current().cancel(std::exchange(_replayTimer, 0));
}

void JVorel2::_replayProgressed() {
    if (onReplayProgress)
        onReplayProgress();
}

void JVorel2::_stopReplay() {
    if (_replayTimer != 0)
        platform::Scheduler::current().cancel(_replayTimer);
    // Pause and speed are kept for the next log, and no progress is reported from here.
    _replayTimer = 0;
    _replayLog.clear();
    _replayNext = 0;
}

QByteArray JVorel2::thumbnailPng() {
    const std::shared_ptr<QImage> image =
        takeScreenShotBitmapDataOrderSize(false, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    // Without a picture the result is empty, and the uploads then send an empty image.
    return image ? platform::PngEncoder::encode(*image) : QByteArray();
}

void JVorel2::postServerInfo() {
    // The weak pointer shows whether the last poster still exists. While it does, a new request is
    // skipped, so slow answers do not make uploads pile up.
    if (!_infoUpload.expired()) {
        Log::add(QStringLiteral("Post info: skipped, the last one is unanswered"));
        return;
    }
    const std::shared_ptr<HandyPoster> poster = HandyPoster::create();
    poster->variables = {{QStringLiteral("pc"), userListManager.userCount()},
                         {QStringLiteral("rk"), roomKey.value_or(QString())},
                         {QStringLiteral("id"), roomId.value_or(QString())},
                         {QStringLiteral("isAudio"), isAudio ? 1 : 0},
                         {QStringLiteral("isVideo"), isVideo ? 1 : 0}};
    poster->load(QStringLiteral("info/postInfo.php"));
    // The callback refers to the poster without owning it. A shared pointer stored in the poster's
    // own callback would keep it alive for good, and the expired() test above would then skip
    // every later upload.
    HandyPoster& sent = *poster;
    poster->onLoadComplete = [&sent] { Log::add(QStringLiteral("Post info:") + sent.data()); };
    poster->onIOError = [] { Log::add(QStringLiteral("Post info error")); };
    _infoUpload = poster;
}

void JVorel2::postBinaryData() {
    if (!_binaryUpload.expired()) {
        Log::add(QStringLiteral("postBin: skipped, the last one is unanswered"));
        return;
    }
    // Rendered once and used for both posts below.
    const QByteArray png = thumbnailPng();
    // The thumbnail post has its own guard, so a failure there is logged and the drawing log is
    // still sent.
    try {
        const std::shared_ptr<HandyPoster> thumbnail = HandyPoster::create();
        if (roomId)
            thumbnail->variables.insert(QStringLiteral("id"), *roomId);
        if (roomKey)
            thumbnail->variables.insert(QStringLiteral("rk"), *roomKey);
        thumbnail->variables.insert(QStringLiteral("lpt"), 1);
        thumbnail->files.insert(QStringLiteral("img"), png);
        thumbnail->loadMultipartForm(QStringLiteral("info/postThumbnail.php"));
        HandyPoster& sent = *thumbnail;
        thumbnail->onLoadComplete = [&sent] { Log::add(QStringLiteral("postThumbnail:") + sent.data()); };
    } catch (const std::exception&) {
        Log::add(QStringLiteral("postBin: thumbnail post error"));
    }

    // Commas stand on both sides of each id: accounts a and b give ",a,b,", and a room without
    // accounts gives ",". Members without an account are left out.
    QString accounts = QStringLiteral(",");
    for (const ManualUserListManager::Entry& entry : userListManager.users())
        if (entry.userData.userAccountId)
            accounts += *entry.userData.userAccountId + QLatin1Char(',');
    const std::shared_ptr<HandyPoster> log = HandyPoster::create();
    if (roomKey)
        log->variables.insert(QStringLiteral("rk"), *roomKey);
    if (roomId)
        log->variables.insert(QStringLiteral("id"), *roomId);
    log->variables.insert(QStringLiteral("ail"), accounts);
    log->files.insert(QStringLiteral("bin"), getKM2());
    log->files.insert(QStringLiteral("img"), png);
    log->loadMultipartForm(QStringLiteral("info/putLogFile.php"));
    HandyPoster& sent = *log;
    log->onLoadComplete = [&sent] { Log::add(QStringLiteral("postBin:success -> ") + sent.data()); };
    log->onSecurityError = [](const QString&) { Log::add(QStringLiteral("postBin:SecurityError")); };
    log->onIOError = [] { Log::add(QStringLiteral("postBin:IO")); };
    // Only the log post is watched, so an unanswered thumbnail post does not hold back the next
    // call.
    _binaryUpload = log;
}

void JVorel2::postThumbnail() {
    // Separate from the guard in postBinaryData, so a thumbnail sent from there does not block
    // this one.
    if (!_thumbnailUpload.expired()) {
        Log::add(QStringLiteral("post thumbnail: skipped, the last one is unanswered"));
        return;
    }
    const std::shared_ptr<HandyPoster> poster = HandyPoster::create();
    if (roomId)
        poster->variables.insert(QStringLiteral("id"), *roomId);
    if (roomKey)
        poster->variables.insert(QStringLiteral("rk"), *roomKey);
    poster->files.insert(QStringLiteral("img"), thumbnailPng());
    poster->loadMultipartForm(QStringLiteral("info/postThumbnail.php"));
    HandyPoster& sent = *poster;
    poster->onLoadComplete = [&sent] { Log::add(QStringLiteral("post thumbnail:") + sent.data()); };
    _thumbnailUpload = poster;
}

} // namespace vorel
