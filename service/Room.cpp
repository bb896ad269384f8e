// SPDX-License-Identifier: MIT
#include "service/Room.h"

#include "platform/codec/NumberText.h"
#include "room/Km2File.h"
#include "service/GuessThrottle.h"
#include "service/RoomConnection.h"
#include "service/RoundRecorder.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace vorel::service {

namespace {

QString randomId() {
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// A text cut to a length the room is willing to pass on, never between the two halves of a
// surrogate pair.
QString bounded(const QString& text, int maxLength) {
    if (text.size() <= maxLength)
        return text;
    return text.left(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
}

// A text field of a client's request, bounded; empty when it is not a text or a number.
QString boundedText(const QJsonObject& request, QLatin1StringView key, int maxLength) {
    const QJsonValue value = request.value(key);
    if (!value.isString() && !value.isDouble())
        return {};
    return bounded(VorelData::valueText(value), maxLength);
}

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// A lone surrogate is no character at all: written out as UTF-8 it would reach everyone as "?".
bool isValidText(const QString& text) {
    return QStringView(text).isValidUtf16();
}

// Stroke records are printable ASCII; anything else is not a record any client wrote.
bool isStrokeRecord(const QString& record) {
    return !record.isEmpty() && std::all_of(record.begin(), record.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
    });
}

// A chat colour as lower-case hexadecimal without leading zeros; what is not hexadecimal is 0.
QString chatColor(const QJsonValue& value) {
    bool ok = false;
    const QString text = VorelData::valueText(value);
    const uint color = text.size() <= 8 ? text.toUInt(&ok, 16) : 0;
    return platform::hexWithoutLeadingZeros(ok ? color : 0);
}

} // namespace

Room::Room(RoomRecord record, std::shared_ptr<ServiceDatabase> database,
           std::shared_ptr<RoundRecorder> recorder, std::shared_ptr<GuessThrottle> guesses,
           const RoomLimits& limits)
    : _record(std::move(record)), _database(std::move(database)), _recorder(std::move(recorder)),
      _guesses(std::move(guesses)), _limits(limits) {}

Room::~Room() {
    stopTimers();
}

std::int64_t Room::remainingMs() const {
    const std::int64_t clearTime = std::int64_t(_record.clearTimeMinutes) * 60'000;
    if (!_roundRunning)
        return clearTime;
    return std::max<std::int64_t>(0, _roundEndsAt - platform::Scheduler::current().now());
}

void Room::stopTimers() {
    auto& scheduler = platform::Scheduler::current();
    for (platform::TimerId* timer : {&_roundTimer, &_syncTimer, &_thumbnailTimer}) {
        if (*timer)
            scheduler.cancel(*timer);
        *timer = 0;
    }
}

void Room::startRound() {
    auto& scheduler = platform::Scheduler::current();
    _roundId = randomId();
    _roundLines.clear();
    _roundBytes = 0;
    _strokeOwners.clear();
    _drawnSinceThumbnail = false;
    _recorder->beginRound(_record.id, _roundId, scheduler.localDateTime(), _nextStrokeIndex);
    runClock(scheduler.now() + std::int64_t(_record.clearTimeMinutes) * 60'000);
}

void Room::resume(StoredRound round) {
    auto& scheduler = platform::Scheduler::current();
    const std::int64_t clearTime = std::int64_t(_record.clearTimeMinutes) * 60'000;
    const std::int64_t elapsed = scheduler.localDateTime().toMSecsSinceEpoch() - round.startedMs;
    if (elapsed >= clearTime || _roundRunning) {
        _recorder->endRound(_record.id, round.roundId, scheduler.localDateTime());
        return;
    }
    _roundId = round.roundId;
    _roundLines = std::move(round.lines);
    _roundBytes = 0;
    for (const QByteArray& line : _roundLines)
        _roundBytes += line.size();
    _nextStrokeIndex = std::max(_nextStrokeIndex, round.nextStrokeIndex);
    // The connections that drew them are gone: nobody can remove the strokes from before.
    _strokeOwners.clear();
    _drawnSinceThumbnail = !_roundLines.empty();
    qInfo("room %s: round resumed with %zu messages, %lld s left", qUtf8Printable(_record.id),
          _roundLines.size(),
          static_cast<long long>((clearTime - std::max<std::int64_t>(0, elapsed)) / 1000));
    runClock(scheduler.now() + clearTime - std::max<std::int64_t>(0, elapsed));
}

void Room::runClock(std::int64_t endsAt) {
    stopTimers();
    auto& scheduler = platform::Scheduler::current();
    _roundRunning = true;
    _roundEndsAt = endsAt;
    const std::weak_ptr<Room> weak = weak_from_this();
    _roundTimer = scheduler.setTimeout(double(_roundEndsAt - scheduler.now()), [weak] {
        if (const auto room = weak.lock()) {
            room->_roundTimer = 0;
            room->endRound();
        }
    });
    _syncTimer = scheduler.setInterval(_limits.timeSyncIntervalMs, [weak] {
        if (const auto room = weak.lock())
            room->broadcast(room->timeInfo());
    });
    _thumbnailTimer = scheduler.setInterval(_limits.thumbnailIntervalMs, [weak] {
        if (const auto room = weak.lock())
            room->requestThumbnail();
    });
}

VorelData Room::timeInfo() const {
    return VorelData::create(QStringLiteral("roomInfoTime"), QJsonObject{{"time", double(remainingMs())}});
}

VorelData Room::userNew(const RoomConnection& member) const {
    return VorelData::create(QStringLiteral("roomUserNew"),
                             QJsonObject{{"userScreenName", member.userScreenName},
                                         {"uid", member.uid},
                                         {"sid", member.sid},
                                         {"index", member.index}});
}

void Room::broadcastLine(const QByteArray& line) {
    // A member may be dropped while the line goes out (it stopped reading); the others still get it.
    const auto members = _members;
    for (const auto& member : members)
        member->sendLine(line);
}

void Room::broadcast(const VorelData& message) {
    broadcastLine(RoomConnection::lineOf(message));
}

void Room::join(const std::shared_ptr<RoomConnection>& member) {
    member->room = weak_from_this();
    member->uid = randomId();
    member->index = _nextMemberIndex++;
    _members.push_back(member);
    if (!_roundRunning)
        startRound();
    qInfo("room %s: member %d joined, %d in the room", qUtf8Printable(_record.id), member->index,
          memberCount());

    member->send(VorelData::create(QStringLiteral("roomAccept"),
                                   QJsonObject{{"index", member->index}, {"uid", member->uid}}));
    member->send(VorelData::create(QStringLiteral("roomRoundInfo"), QJsonObject{{"roundId", _roundId}}));
    member->send(timeInfo());
    for (const auto& other : _members)
        if (other != member && other->identified)
            member->send(userNew(*other));
    _replays.insert(member->connectionId, 0);
    continueReplay(*member);
    broadcast(VorelData::create(QStringLiteral("roomInfoUsers"), QJsonObject{{"users", memberCount()}}));
}

void Room::continueReplay(RoomConnection& member) {
    const auto found = _replays.find(member.connectionId);
    if (found == _replays.end())
        return;
    size_t next = *found;
    while (next < _roundLines.size()) {
        const qint64 unsent = member.sendLine(_roundLines[next++]);
        // A member dropped while it was written to has left the room, its replay with it.
        if (member.closed())
            return;
        if (unsent >= _limits.replayWindowBytes) {
            _replays.insert(member.connectionId, next);
            return;
        }
    }
    finishReplay(member);
}

void Room::finishReplay(RoomConnection& member) {
    _replays.remove(member.connectionId);
    member.send(VorelData::create(QStringLiteral("roomUserInfo"),
                                  QJsonObject{{"uid", member.uid}, {"index", member.index}}));
}

void Room::leave(RoomConnection& member) {
    const auto found =
        std::find_if(_members.begin(), _members.end(),
                     [&](const std::shared_ptr<RoomConnection>& m) { return m.get() == &member; });
    if (found == _members.end())
        return;
    // The room outlives the call even when the member held the last reference to it.
    const auto self = shared_from_this();
    _members.erase(found);
    _replays.remove(member.connectionId);
    qInfo("room %s: member %d left, %d in the room", qUtf8Printable(_record.id), member.index, memberCount());
    if (member.identified)
        broadcast(VorelData::create(QStringLiteral("roomUserOut"), QJsonObject{{"uid", member.uid}}));
    broadcast(VorelData::create(QStringLiteral("roomInfoUsers"), QJsonObject{{"users", memberCount()}}));
    // An empty room with nothing drawn waits idle; one with a drawing keeps its clock, so the
    // drawing is still recorded when the round ends.
    if (_members.empty() && _roundLines.empty()) {
        stopTimers();
        _roundRunning = false;
        _recorder->endRound(_record.id, _roundId, platform::Scheduler::current().localDateTime());
    }
}

void Room::handle(RoomConnection& from, const VorelData& message) {
    const QString& code = *message.code;
    if (code == QLatin1String("roomDrawData"))
        relayStroke(from, message);
    else if (code == QLatin1String("roomRemoveList"))
        relayRemoval(from, message);
    else if (code == QLatin1String("roomChat"))
        relayChat(from, message);
    else if (code == QLatin1String("roomDirectMessage"))
        sendDirectMessage(from, message);
    else if (code == QLatin1String("roomKick"))
        kick(from, message);
    else if (code == QLatin1String("roomUserInfo"))
        identify(from, message);
    // Anything else (votes, a second join, codes of other clients) has no meaning here.
}

void Room::relayRoundLine(const QByteArray& line) {
    _recorder->append(_record.id, _roundId, qint64(_roundLines.size()), line, _nextStrokeIndex);
    _roundLines.push_back(line);
    _roundBytes += line.size();
    const auto members = _members;
    for (const auto& member : members)
        if (!_replays.contains(member->connectionId))
            member->sendLine(line);
}

void Room::relayStroke(RoomConnection& from, const VorelData& message) {
    if (!message.data || !isStrokeRecord(*message.data))
        return;
    // The service holds what it cannot write only up to a bound; past it, nothing new is drawn.
    if (_recorder->full()) {
        if (!std::exchange(from.toldUnsaved, true))
            from.send(VorelData::create(
                QStringLiteral("roomServerMessage"),
                QJsonObject{{"body", QStringLiteral("Nothing more can be drawn until the drawing so far is "
                                                    "saved; strokes are not passed on meanwhile.")}}));
        return;
    }
    // A stroke drawn before the last clear belongs to a canvas nobody has any more.
    const QJsonObject request = message.request.value_or(QJsonObject());
    const QJsonValue roundId = request.value(QLatin1String("roundId"));
    if (!roundId.isNull() && !roundId.isUndefined() && VorelData::valueText(roundId) != _roundId)
        return;

    const qint64 index = _nextStrokeIndex++;
    _strokeOwners.insert(index, from.connectionId);
    _drawnSinceThumbnail = true;
    const QByteArray line =
        RoomConnection::lineOf(VorelData::create(QStringLiteral("roomDrawData"),
                                                 QJsonObject{{"index", double(index)},
                                                             {"sid", from.sid},
                                                             {"userScreenName", from.userScreenName},
                                                             {"uid", from.uid}},
                                                 message.data));
    relayRoundLine(line);
    if (_roundBytes >= _limits.maxRoundLogBytes)
        endRound();
}

void Room::relayRemoval(RoomConnection& from, const VorelData& message) {
    if (!message.request)
        return;
    // Only the sender's own strokes of this round; other indices are left alone.
    QStringList own;
    const QString list = VorelData::valueText(message.request->value(QLatin1String("list")));
    for (const QStringView piece : QStringView(list).split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 index = piece.trimmed().toLongLong(&ok);
        const auto owner = _strokeOwners.constFind(index);
        if (ok && owner != _strokeOwners.constEnd() && *owner == from.connectionId) {
            _strokeOwners.erase(owner);
            own.append(QString::number(index));
        }
    }
    if (own.isEmpty())
        return;
    const QByteArray line = RoomConnection::lineOf(
        VorelData::create(QStringLiteral("roomRemoveList"),
                          QJsonObject{{"list", own.join(QLatin1Char(','))}, {"uid", from.uid}}));
    relayRoundLine(line);
}

void Room::relayChat(RoomConnection& from, const VorelData& message) {
    if (!message.data || message.data->trimmed().isEmpty())
        return;
    if (!isValidText(*message.data)) {
        refuseText(from);
        return;
    }
    const QJsonObject request = message.request.value_or(QJsonObject());
    broadcast(VorelData::create(QStringLiteral("roomChat"),
                                QJsonObject{{"userScreenName", from.userScreenName},
                                            {"color", chatColor(request.value(QLatin1String("color")))}},
                                bounded(*message.data, _limits.maxChatLength)));
}

std::shared_ptr<RoomConnection> Room::memberAt(int index) const {
    for (const auto& member : _members)
        if (member->index == index)
            return member;
    return nullptr;
}

void Room::sendDirectMessage(RoomConnection& from, const VorelData& message) {
    const QJsonObject request = message.request.value_or(QJsonObject());
    const QString text = boundedText(request, QLatin1StringView("message"), _limits.maxChatLength);
    const auto to = memberAt(static_cast<int>(platform::readInteger(request.value(QLatin1String("to")))));
    if (!to) {
        from.send(
            VorelData::create(QStringLiteral("roomServerMessage"),
                              QJsonObject{{"body", QStringLiteral("Nobody in this room has that number.")}}));
        return;
    }
    if (text.isEmpty())
        return;
    if (!isValidText(text)) {
        refuseText(from);
        return;
    }
    const QByteArray line = RoomConnection::lineOf(VorelData::create(
        QStringLiteral("roomDirectMessage"),
        QJsonObject{{"fromName", from.userScreenName}, {"toName", to->userScreenName}, {"message", text}}));
    to->sendLine(line);
    // The sender sees what it sent, as in the chat.
    if (to.get() != &from)
        from.sendLine(line);
}

void Room::kick(RoomConnection& from, const VorelData& message) {
    const QJsonObject request = message.request.value_or(QJsonObject());
    const QJsonValue password = request.value(QLatin1String("password"));
    // Past its bound of wrong guesses an address is not checked at all: it counts as wrong.
    const bool right = password.isString() && _guesses->allows(from.address) &&
                       _database->kickPasswordMatches(_record.id, password.toString());
    if (!right) {
        _guesses->failed(from.address);
        qWarning("room %s: member %d tried to kick with a wrong password", qUtf8Printable(_record.id),
                 from.index);
        if (++from.wrongKicks >= _limits.maxWrongKicks)
            from.close(RoomConnection::CloseMode::Flush, "too many kicks with a wrong password");
        return;
    }
    const int targetIndex = static_cast<int>(platform::readInteger(request.value(QLatin1String("target"))));
    const auto target = memberAt(targetIndex);
    if (!target) {
        from.send(
            VorelData::create(QStringLiteral("roomServerMessage"),
                              QJsonObject{{"body", QStringLiteral("Nobody in this room has that number.")}}));
        return;
    }
    qInfo("room %s: member %d kicked member %d", qUtf8Printable(_record.id), from.index, target->index);
    target->send(VorelData::create(QStringLiteral("roomKick"), QJsonObject{{"target", targetIndex}}));
    target->close(RoomConnection::CloseMode::Flush, "kicked");
}

void Room::identify(RoomConnection& from, const VorelData& message) {
    if (from.identified || !message.request)
        return;
    const QJsonObject& request = *message.request;
    const QString name = boundedText(request, QLatin1StringView("userScreenName"), _limits.maxNameLength);
    const QString sid = boundedText(request, QLatin1StringView("sid"), _limits.maxNameLength);
    const QString accountId = boundedText(request, QLatin1StringView("userAccountId"), _limits.maxNameLength);
    // The member stays unannounced; a client that fixes its name may answer again.
    if (!isValidText(name) || !isValidText(sid) || !isValidText(accountId)) {
        refuseText(from);
        return;
    }
    from.userScreenName = name;
    from.sid = sid;
    from.userAccountId = accountId;
    from.identified = true;
    broadcast(userNew(from));
}

void Room::refuseText(RoomConnection& from) {
    from.send(
        VorelData::create(QStringLiteral("roomServerMessage"),
                          QJsonObject{{"body", QStringLiteral("That text holds characters that are not "
                                                              "valid Unicode; it was not passed on.")}}));
}

std::shared_ptr<RoomConnection> Room::uploader() const {
    for (const auto& member : _members)
        if (member->identified)
            return member;
    return nullptr;
}

void Room::requestThumbnail() {
    const auto member = uploader();
    if (!member || !_drawnSinceThumbnail)
        return;
    _drawnSinceThumbnail = false;
    _thumbnailAskedFrom = member->address;
    member->send(VorelData::create(QStringLiteral("roomUploadInfo"),
                                   QJsonObject{{"info", false}, {"binaryData", false}, {"thumbnail", true}}));
}

void Room::endRound() {
    auto& scheduler = platform::Scheduler::current();
    // The room's own record of the round is written by the recorder; the member asked may send
    // a thumbnail of it, and a log that holds only what the room relayed.
    _recorder->endRound(_record.id, _roundId, scheduler.localDateTime());
    // Whoever is still being sent the round has no more of it to wait for: the clear follows.
    for (const auto& member : std::vector(_members))
        if (_replays.contains(member->connectionId))
            finishReplay(*member);
    if (!_roundLines.empty()) {
        _pendingLog.reset();
        if (const auto member = uploader()) {
            _pendingLog = PendingLog{_roundId, scheduler.now() + _limits.uploadGraceMs, member->address,
                                     std::move(_roundLines)};
            member->send(
                VorelData::create(QStringLiteral("roomUploadInfo"),
                                  QJsonObject{{"info", true}, {"binaryData", true}, {"thumbnail", false}}));
        }
    }
    broadcast(VorelData::create(QStringLiteral("roomDrawClear")));
    _roundLines.clear();
    _roundBytes = 0;
    _strokeOwners.clear();
    if (_members.empty()) {
        stopTimers();
        _roundRunning = false;
        return;
    }
    startRound();
    broadcast(VorelData::create(QStringLiteral("roomRoundInfo"), QJsonObject{{"roundId", _roundId}}));
    broadcast(timeInfo());
}

void Room::reportRecording(bool failing) {
    const QString body = failing ? QStringLiteral("What is drawn here cannot be saved just now; the service "
                                                  "keeps it and tries again.")
                                 : QStringLiteral("What is drawn here is saved again.");
    broadcast(VorelData::create(QStringLiteral("roomServerMessage"), QJsonObject{{"body", body}}));
    if (!failing)
        for (const auto& member : _members)
            member->toldUnsaved = false;
}

bool Room::acceptLogThumbnail(const QByteArray& png, const QHostAddress& from) {
    if (!_pendingLog || platform::Scheduler::current().now() > _pendingLog->acceptedUntil ||
        _pendingLog->thumbnailTaken || !sameHost(from, _pendingLog->uploader))
        return false;
    // One thumbnail per recorded log: the window is no licence to keep replacing it.
    _pendingLog->thumbnailTaken = true;
    _recorder->setLogThumbnail(_record.id, _pendingLog->roundId, png);
    return true;
}

bool Room::acceptLogFile(const Km2Log& log, const QByteArray& png, const QHostAddress& from) {
    if (!_pendingLog || platform::Scheduler::current().now() > _pendingLog->acceptedUntil) {
        _pendingLog.reset();
        return false;
    }
    // A stranger's try leaves the request open for the member asked.
    if (!sameHost(from, _pendingLog->uploader))
        return false;
    const PendingLog pending = std::move(*_pendingLog);
    _pendingLog.reset();
    // The room's own record stays the log: an upload is only a witness of it, and one that holds
    // a message the room never relayed in that round is refused.
    const QSet<QByteArray> relayed(pending.lines.begin(), pending.lines.end());
    for (const VorelData& message : log.drawLog) {
        if (!relayed.contains(RoomConnection::lineOf(message))) {
            qWarning("room %s: refused an uploaded log holding messages the room did not relay",
                     qUtf8Printable(_record.id));
            return false;
        }
    }
    if (!png.isEmpty() && !pending.thumbnailTaken)
        _recorder->setLogThumbnail(_record.id, pending.roundId, png);
    qInfo("room %s: the log of round %s was confirmed by a member", qUtf8Printable(_record.id),
          qUtf8Printable(pending.roundId));
    return true;
}

bool Room::acceptRoomThumbnail(const QByteArray& png, const QHostAddress& from) {
    if (!_thumbnailAskedFrom || !sameHost(from, *_thumbnailAskedFrom))
        return false;
    _thumbnailAskedFrom.reset();
    _database->setRoomThumbnail(_record.id, png);
    return true;
}

} // namespace vorel::service
