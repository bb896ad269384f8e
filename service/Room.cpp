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

// Runs one room as a replica that may live on several nodes at once. A member's request is
// checked, turned into an entry and appended to the relay; the roster, the round and its lines
// change when that entry comes back through apply, so nodes that read the same order reach the
// same state. Each node then sends to its own connections. The node holding the lease also records
// the round and runs the timers that end it and ask for thumbnails. Joins wait until the relay has
// caught up, and an ended round leaves a _pendingLog against which uploads are checked.
QString randomId() {
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// A text cut to a length the room is willing to pass on, never between the two halves of a
// surrogate pair.
QString bounded(const QString& text, int maxLength) {
    if (text.size() <= maxLength)
        return text;
    // With maxLength 10, a high surrogate at index 9 would lose its partner at index 10, so the
    // cut falls at 9 characters. A text that is too long needs a maxLength of at least 1, since
    // index maxLength - 1 is read.
    return text.left(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
}

// A text field of a client's request, bounded; empty when it is not a text or a number.
QString boundedText(const QJsonObject& request, QLatin1StringView key, int maxLength) {
    const QJsonValue value = request.value(key);
    // A missing key reads as undefined and gives an empty text too, so callers cannot tell an
    // absent field from an empty one.
    if (!value.isString() && !value.isDouble())
        return {};
    return bounded(VorelData::valueText(value), maxLength);
}

// An IPv4 host seen through an IPv6 socket has a mapped address, which counts as equal to its
// plain form. Only the host is compared, not the port.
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
    // Eight hexadecimal digits fill 32 bits, so a longer text is not parsed at all and ok stays
    // false. "00FF8000" becomes "ff8000".
    const uint color = text.size() <= 8 ? text.toUInt(&ok, 16) : 0;
    return platform::hexWithoutLeadingZeros(ok ? color : 0);
}

QString textOf(const QJsonObject& fields, QLatin1StringView key) {
    return VorelData::valueText(fields.value(key));
}

qint64 integerOf(const QJsonObject& fields, QLatin1StringView key) {
    return platform::readInteger(fields.value(key));
}

// Instants that travel in entries, such as startedMs, are wall-clock time, because other nodes and
// later runs must understand them. Deadlines inside this process use the scheduler's now()
// instead, and the two must not be mixed without converting.
qint64 wallClockMs() {
    return platform::Scheduler::current().localDateTime().toMSecsSinceEpoch();
}

// The pause before a refused Leave is appended again.
constexpr int LEAVE_RETRY_MS = 1000;

const QString NOBODY_HAS_THAT_NUMBER = QStringLiteral("Nobody in this room has that number.");

} // namespace

// The relay's callbacks may hold a plain this because the room owns the relay. Timers and other
// delayed callbacks hold a weak pointer instead, so the room has to be owned by a shared_ptr
// before it joins anyone or starts a clock.
Room::Room(RoomRecord record, std::shared_ptr<ServiceDatabase> database,
           std::shared_ptr<RoundRecorder> recorder, std::shared_ptr<GuessThrottle> guesses,
           const RoomLimits& limits, std::unique_ptr<RoomRelay> relay)
    : _record(std::move(record)), _database(std::move(database)), _recorder(std::move(recorder)),
      _guesses(std::move(guesses)), _limits(limits), _relay(std::move(relay)) {
    // The relay lives exactly as long as the room, and calls back only on the event loop.
    _relay->onEntry = [this](const RoomEntry& entry) { apply(entry); };
    _relay->onLeaseChanged = [this](bool held) { leaseChanged(held); };
    _relay->onLeaseRenewed = [this] { dropMembersOfDeadNodes(); };
    _relay->onRefused = [this](const RoomEntry& entry, const QString& why) { refused(entry, why); };
    _relay->onCaughtUp = [this] { caughtUp(); };
}

void Room::refused(const RoomEntry& entry, const QString& why) {
    qWarning("room %s: a %s was not passed on: %s", qUtf8Printable(_record.id), RoomEntry::nameOf(entry.kind),
             qUtf8Printable(why));
    const QString uid = textOf(entry.fields, QLatin1StringView("uid"));
    switch (entry.kind) {
    case RoomEntry::Kind::Join:
        // Taking the connection out of _joining also means that a later leave finds it nowhere and
        // appends no Leave for a join that never got into the order.
        if (const auto from = _joining.take(uid)) {
            from->send(VorelData::create(QStringLiteral("roomRejected")));
            from->close(RoomConnection::CloseMode::Flush, "the room cannot be reached just now");
        }
        return;
    case RoomEntry::Kind::Leave: {
        // A member who left must leave everyone's list, or it stays there for good: tried again
        // until the order takes it (a second leave of one member changes nothing).
        const std::weak_ptr<Room> weak = weak_from_this();
        // If the retry is refused as well, this same case schedules the next one. The weak pointer
        // lets the retries end with the room.
        platform::Scheduler::current().setTimeout(LEAVE_RETRY_MS, [weak, entry] {
            if (const auto room = weak.lock())
                room->_relay->append(entry);
        });
        return;
    }
    default:
        // Other entries are lost, and the sender is told once. applyStroke clears the flag when a
        // stroke of that member comes through, so a later outage is announced again.
        if (const auto from = localConnection(uid); from && !std::exchange(from->toldUnordered, true))
            from->send(VorelData::create(
                QStringLiteral("roomServerMessage"),
                QJsonObject{{"body", QStringLiteral("The room cannot pass anything on just now; what you "
                                                    "send meanwhile is lost.")}}));
    }
}

Room::~Room() {
    // The timer callbacks would find their weak pointer empty, but the sync interval would keep
    // firing for nothing if it were not cancelled.
    stopTimers();
}

std::int64_t Room::clearTimeMs() const {
    // The cast comes before the multiplication so that it is done in 64 bits; in 32 bits it would
    // overflow from 35,792 minutes on. 30 minutes give 1,800,000 ms.
    return std::int64_t(_record.clearTimeMinutes) * 60'000;
}

std::int64_t Room::remainingMs() const {
    // An idle room shows the full time. In a running one the result stops at 0, since the round
    // goes on past its deadline until the entry that ends it is applied.
    if (!_roundRunning)
        return clearTimeMs();
    return std::max<std::int64_t>(0, _roundEndsAt - platform::Scheduler::current().now());
}

// Zero means no timer, so stopping twice is harmless.
void Room::stopTimers() {
    stopLeaseTimers();
    if (_syncTimer)
        platform::Scheduler::current().cancel(_syncTimer);
    _syncTimer = 0;
}

// Begins an empty round from values carried by an entry. _nextStrokeIndex is not reset, so stroke
// numbers keep rising from round to round. With a clear time of 1,800,000 ms and an entry applied
// 5,000 ms after startedMs, the clock is set to end 1,795,000 ms from now.
void Room::startRound(const QString& roundId, qint64 startedMs) {
    auto& scheduler = platform::Scheduler::current();
    _roundId = roundId;
    _roundStartedMs = startedMs;
    _roundLines.clear();
    _roundBytes = 0;
    _strokeOwners.clear();
    _drawnSinceThumbnail = false;
    if (_relay->holdsLease())
        _recorder->beginRound(_record.id, _roundId, QDateTime::fromMSecsSinceEpoch(startedMs),
                              _nextStrokeIndex);
    // The round's end is the same instant on every node, whenever each of them learns of it.
    runClock(scheduler.now() + clearTimeMs() - (wallClockMs() - startedMs));
}

// _roundId and the lines are left as they are; applyLeave still needs the id after this call to
// close the round in the records.
void Room::stopRound() {
    stopTimers();
    _roundRunning = false;
}

void Room::resume(StoredRound round) {
    // Whether the room has a round already is known once all the order holds is applied; most
    // often it has (another node runs it), and the stored round is not sent into the order.
    if (!_relay->caughtUp()) {
        // caughtUp calls resume again with this round.
        _roundToResume = std::move(round);
        return;
    }
    // The round the room runs already (another node went on with it): nothing to do.
    if (_roundRunning && round.roundId == _roundId)
        return;
    const std::int64_t clearTime = clearTimeMs();
    const std::int64_t elapsed = wallClockMs() - round.startedMs;
    // A stored round whose time is over, or which another round has replaced, is only closed in
    // the records. With a clear time of 30 minutes, one started 31 minutes ago ends here and one
    // started 10 minutes ago goes into the order.
    if (elapsed >= clearTime || _roundRunning) {
        _recorder->endRound(_record.id, round.roundId, platform::Scheduler::current().localDateTime());
        return;
    }
    QJsonArray lines;
    for (const QByteArray& line : round.lines)
        lines.append(QString::fromUtf8(line));
    // An empty "previous" says that no round is running, so applyRound ignores the entry if one
    // has started by the time it arrives. The "lines" field is what makes applyRound resume
    // instead of clear. Milliseconds since the epoch are far below 2^53, so a double holds them
    // exactly.
    _relay->append({RoomEntry::Kind::Round, QJsonObject{{"previous", QString()},
                                                        {"roundId", round.roundId},
                                                        {"startedMs", double(round.startedMs)},
                                                        {"nextStrokeIndex", double(round.nextStrokeIndex)},
                                                        {"lines", lines}}});
}

void Room::runClock(std::int64_t endsAt) {
    // The old timers go first, or a second sync interval would run beside the new one.
    // _roundEndsAt must be set before armLeaseTimers, which computes its delay from it. The sync
    // timer runs on every node with a running round, the lease timers only on the holder.
    stopTimers();
    auto& scheduler = platform::Scheduler::current();
    _roundRunning = true;
    _roundEndsAt = endsAt;
    const std::weak_ptr<Room> weak = weak_from_this();
    _syncTimer = scheduler.setInterval(_limits.timeSyncIntervalMs, [weak] {
        if (const auto room = weak.lock())
            room->broadcast(room->timeInfo());
    });
    if (_relay->holdsLease())
        armLeaseTimers();
}

// The sync timer is left alone: a node without the lease still tells its own members the time.
void Room::stopLeaseTimers() {
    auto& scheduler = platform::Scheduler::current();
    for (platform::TimerId* timer : {&_roundTimer, &_thumbnailTimer}) {
        if (*timer)
            scheduler.cancel(*timer);
        *timer = 0;
    }
}

void Room::armLeaseTimers() {
    // Stopping first makes this callable at any moment without leaving two end timers. A deadline
    // that has already passed becomes a delay of 0, so the round is ended on the next turn of the
    // scheduler.
    stopLeaseTimers();
    auto& scheduler = platform::Scheduler::current();
    const std::weak_ptr<Room> weak = weak_from_this();
    _roundTimer =
        scheduler.setTimeout(double(std::max<std::int64_t>(0, _roundEndsAt - scheduler.now())), [weak] {
            if (const auto room = weak.lock()) {
                // This timer has fired, so its id is cleared before endRound; otherwise a later
                // stop would cancel an id that is spent.
                room->_roundTimer = 0;
                room->endRound();
            }
        });
    _thumbnailTimer = scheduler.setInterval(_limits.thumbnailIntervalMs, [weak] {
        if (const auto room = weak.lock())
            room->requestThumbnail();
    });
}

void Room::leaseChanged(bool held) {
    qInfo("room %s: lease %s", qUtf8Printable(_record.id), held ? "taken" : "lost");
    if (!held) {
        // Recording needs no stop of its own, since each write asks for the lease first.
        stopLeaseTimers();
        return;
    }
    if (!_roundRunning)
        return;
    // A round that ended while nobody held the lease (its holder died between asking for the end
    // and the end coming back) was never recorded: it is, now. Only a node that has read the
    // order knows which round is the current one.
    if (_relay->caughtUp()) {
        // A database error is only logged, so that taking over goes on: the current round is still
        // written again and its timers are armed.
        try {
            for (const StoredRound& stored : _database->storedRounds(_record.id))
                if (stored.roundId != _roundId)
                    _recorder->endRound(_record.id, stored.roundId,
                                        platform::Scheduler::current().localDateTime());
        } catch (const ServiceDatabaseError& error) {
            qWarning("room %s: %s", qUtf8Printable(_record.id), error.what());
        }
    }
    // The node that held it may have died before it wrote all of the round: written again whole
    // (the same lines at the same places), so a cold restart finds it.
    _recorder->beginRound(_record.id, _roundId, QDateTime::fromMSecsSinceEpoch(_roundStartedMs),
                          _nextStrokeIndex);
    // The position in _roundLines is the sequence number, the same one relayRoundLine gives a line
    // when it is first recorded.
    for (size_t seq = 0; seq < _roundLines.size(); ++seq)
        _recorder->append(_record.id, _roundId, qint64(seq), _roundLines[seq], _nextStrokeIndex);
    armLeaseTimers();
}

void Room::dropMembersOfDeadNodes() {
    QSet<QString> nodes;
    // Members of this node are left out, as their connections report their own leaving. The set
    // makes sure that a node with many members is asked about once per renewal.
    for (const Member& member : _roster)
        if (member.node != _relay->node())
            nodes.insert(member.node);
    const std::weak_ptr<Room> weak = weak_from_this();
    for (const QString& node : nodes) {
        _relay->whenNodeGone(node, [weak, node] {
            const auto room = weak.lock();
            if (!room)
                return;
            // Asked a while ago: its members may have left meanwhile.
            for (const Member& member : room->_roster) {
                if (member.node != node)
                    continue;
                qInfo("room %s: member %d left with its node, which is gone",
                      qUtf8Printable(room->_record.id), member.index);
                // The same Leave may be appended more than once if a lease renewal comes before it
                // is applied; applyLeave ignores a uid that is no longer in the roster.
                room->_relay->append({RoomEntry::Kind::Leave, QJsonObject{{"uid", member.uid}}});
            }
        });
    }
}

VorelData Room::timeInfo() const {
    return VorelData::create(QStringLiteral("roomInfoTime"), QJsonObject{{"time", double(remainingMs())}});
}

VorelData Room::usersInfo() const {
    return VorelData::create(QStringLiteral("roomInfoUsers"), QJsonObject{{"users", memberCount()}});
}

VorelData Room::userNew(const Member& member) const {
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
    // The message is encoded once and the same bytes go to each member.
    broadcastLine(RoomConnection::lineOf(message));
}

void Room::join(const std::shared_ptr<RoomConnection>& member) {
    member->room = weak_from_this();
    member->uid = randomId();
    // The connection must be in _joining before the join is asked for, because applyJoin looks
    // there for the connection that belongs to the entry. It has a uid from now on, but its number
    // comes only with admit.
    _joining.insert(member->uid, member);
    // Until the node knows whether the room has a round, the join waits (see caughtUp).
    if (_relay->caughtUp())
        askToJoin(*member);
}

// The entry offers this node's _nextMember, but applyJoin takes the number from the "member"
// field, which is not set here; the offered value is no promise. The round id and start time count
// only if no round is running when the entry is applied.
void Room::askToJoin(const RoomConnection& member) {
    // Whoever comes first into an idle room starts its round: this one, should it be first.
    _relay->append({RoomEntry::Kind::Join, QJsonObject{{"uid", member.uid},
                                                       {"nextMember", _nextMember},
                                                       {"node", _relay->node()},
                                                       {"address", member.address.toString()},
                                                       {"roundId", randomId()},
                                                       {"startedMs", double(wallClockMs())}}});
}

// The exchange empties _roundToResume, so catching up again does not send the stored round twice.
// A connection that left while waiting is no longer in _joining, so no join is asked for it.
void Room::caughtUp() {
    // A stored round goes into the order before anyone's join, so the join finds it running.
    if (auto round = std::exchange(_roundToResume, std::nullopt))
        resume(std::move(*round));
    for (const auto& member : _joining)
        askToJoin(*member);
}

void Room::apply(const RoomEntry& entry) {
    // Only the first entry applied can be fresh. If that is a Round entry, the node has no state
    // to compare it with, so it takes over the roster it carries and accepts the round whatever
    // came before.
    const bool fresh = std::exchange(_fresh, false);
    const QJsonObject& fields = entry.fields;
    switch (entry.kind) {
    case RoomEntry::Kind::Join:
        applyJoin(fields);
        break;
    case RoomEntry::Kind::Identify:
        applyIdentify(fields);
        break;
    case RoomEntry::Kind::Leave:
        applyLeave(fields);
        break;
    case RoomEntry::Kind::Stroke:
        applyStroke(fields);
        break;
    case RoomEntry::Kind::Removal:
        applyRemoval(fields);
        break;
    case RoomEntry::Kind::Chat:
        // Chat is not added to _roundLines, so it is neither recorded with the round nor replayed
        // to members who join later.
        broadcast(
            VorelData::create(QStringLiteral("roomChat"),
                              QJsonObject{{"userScreenName", fields.value(QLatin1String("userScreenName"))},
                                          {"color", fields.value(QLatin1String("color"))}},
                              textOf(fields, QLatin1StringView("text"))));
        break;
    case RoomEntry::Kind::DirectMessage:
        applyDirectMessage(fields);
        break;
    case RoomEntry::Kind::Kick:
        applyKick(fields);
        break;
    case RoomEntry::Kind::Thumbnail:
        applyThumbnail(fields);
        break;
    case RoomEntry::Kind::Round:
        if (fresh)
            adoptRoster(fields.value(QLatin1String("roster")).toArray());
        applyRound(fields, fresh);
        break;
    }
}

void Room::applyJoin(const QJsonObject& fields) {
    const QString uid = textOf(fields, QLatin1StringView("uid"));
    // A repeated join of the same uid changes nothing, so it cannot list a member twice.
    if (uid.isEmpty() || memberOf(uid))
        return;
    // The round's id and start come from the entry and not from this node, so each node that
    // applies this join starts the same round.
    if (!_roundRunning)
        startRound(textOf(fields, QLatin1StringView("roundId")),
                   integerOf(fields, QLatin1StringView("startedMs")));
    _roster.push_back(Member::from(fields));
    // Member 7 makes the next number at least 8. The maximum keeps the counter from falling back
    // when it is already higher.
    _nextMember = std::max(_nextMember, _roster.back().index + 1);
    // Only the node that holds the connection finds it here. On the others the pointer is null and
    // the join changes just the roster and the count.
    const auto connection = _joining.take(uid);
    if (connection && !connection->closed())
        admit(connection);
    qInfo("room %s: member %d joined, %d in the room", qUtf8Printable(_record.id), _roster.back().index,
          memberCount());
    // Checked again because the connection may have closed while admit was sending to it. admit
    // has already put it into _replays, without which continueReplay would do nothing.
    if (connection && !connection->closed())
        continueReplay(*connection);
    broadcast(usersInfo());
}

// Reads both a Join entry and a record of a carried roster. A Join entry as askToJoin builds it
// has no name, sid or "identified", so such a member starts out unannounced.
Room::Member Room::Member::from(const QJsonObject& record) {
    return Member{textOf(record, QLatin1StringView("uid")),
                  int(integerOf(record, QLatin1StringView("member"))),
                  textOf(record, QLatin1StringView("node")),
                  QHostAddress(textOf(record, QLatin1StringView("address"))),
                  textOf(record, QLatin1StringView("userScreenName")),
                  textOf(record, QLatin1StringView("sid")),
                  record.value(QLatin1String("identified")).toBool()};
}

void Room::admit(const std::shared_ptr<RoomConnection>& member) {
    // The uid must already be in the roster, since the result of memberOf is used without a check;
    // applyJoin adds it just before.
    member->index = memberOf(member->uid)->index;
    _members.push_back(member);
    member->send(VorelData::create(QStringLiteral("roomAccept"),
                                   QJsonObject{{"index", member->index}, {"uid", member->uid}}));
    member->send(VorelData::create(QStringLiteral("roomRoundInfo"), QJsonObject{{"roundId", _roundId}}));
    member->send(timeInfo());
    // Members who have not identified themselves are left out here. They are announced to all by
    // applyIdentify once they do.
    for (const Member& other : _roster)
        if (other.uid != member->uid && other.identified)
            member->send(userNew(other));
    // From here until finishReplay, relayRoundLine passes this member over, and new lines reach it
    // through the replay.
    _replays.insert(member->connectionId, 0);
}

void Room::adoptRoster(const QJsonArray& roster) {
    _roster.clear();
    for (const QJsonValue& value : roster)
        _roster.push_back(Member::from(value.toObject()));
    // Sorting puts the roster into the order of the member numbers, on which uploader depends for
    // its choice. The last one then has the highest number: 3, 1 and 7 become 1, 3, 7 and
    // _nextMember is at least 8.
    std::sort(_roster.begin(), _roster.end(),
              [](const Member& a, const Member& b) { return a.index < b.index; });
    if (!_roster.empty())
        _nextMember = std::max(_nextMember, _roster.back().index + 1);
}

// Sends the round so far in portions, so that a slow reader does not pile up the whole log in its
// send buffer. Each call goes on at the stored position, and lines relayed meanwhile are at the
// end of _roundLines, so none is missed or sent twice.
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
        // The position kept is that of the first line not yet sent: if the window fills after
        // index 40, 41 is stored. If it fills on the very last line, the replay is finished by the
        // next call.
        if (unsent >= _limits.replayWindowBytes) {
            _replays.insert(member.connectionId, next);
            return;
        }
    }
    finishReplay(member);
}

void Room::finishReplay(RoomConnection& member) {
    // Once the entry is gone, relayRoundLine sends new lines straight to this member. roomUserInfo
    // follows the last replayed line, and the client's answer to it arrives in identify.
    _replays.remove(member.connectionId);
    member.send(VorelData::create(QStringLiteral("roomUserInfo"),
                                  QJsonObject{{"uid", member.uid}, {"index", member.index}}));
}

void Room::leave(RoomConnection& member) {
    // The room outlives the call even when the member held the last reference to it.
    const auto self = shared_from_this();
    const auto found =
        std::find_if(_members.begin(), _members.end(),
                     [&](const std::shared_ptr<RoomConnection>& m) { return m.get() == &member; });
    // The connection goes at once, so nothing more is broadcast to it. The roster keeps the member
    // until the Leave entry is applied, on this node as on the others.
    if (found != _members.end()) {
        _members.erase(found);
        _replays.remove(member.connectionId);
    } else if (!_joining.remove(member.uid) || !_relay->caughtUp()) {
        // Not in the room, or its join was never asked for.
        return;
    }
    // Also for a member whose join is still on its way: it is in the order before this.
    _relay->append({RoomEntry::Kind::Leave, QJsonObject{{"uid", member.uid}}});
}

void Room::applyLeave(const QJsonObject& fields) {
    const QString uid = textOf(fields, QLatin1StringView("uid"));
    const auto found =
        std::find_if(_roster.begin(), _roster.end(), [&](const Member& m) { return m.uid == uid; });
    if (found == _roster.end())
        return;
    // A copy, because the erase ends the roster's own record and the messages below still need its
    // uid and number.
    const Member gone = *found;
    _roster.erase(found);
    qInfo("room %s: member %d left, %d in the room", qUtf8Printable(_record.id), gone.index, memberCount());
    // A member who never identified was never shown to the others, so there is nobody to take off
    // their lists.
    if (gone.identified)
        broadcast(VorelData::create(QStringLiteral("roomUserOut"), QJsonObject{{"uid", gone.uid}}));
    broadcast(usersInfo());
    // An empty room with nothing drawn waits idle; one with a drawing keeps its clock, so the
    // drawing is still recorded when the round ends.
    if (_roster.empty() && _roundLines.empty() && _roundRunning) {
        // stopRound keeps _roundId, so the recorder can still be told which round is over. The
        // next join finds no round running and starts a new one.
        stopRound();
        if (_relay->holdsLease())
            _recorder->endRound(_record.id, _roundId, platform::Scheduler::current().localDateTime());
    }
}

void Room::handle(RoomConnection& from, const VorelData& message) {
    // The code is read without a check, so the caller must pass only messages that have one. Each
    // branch checks the request and appends an entry at most; it does not change the roster or the
    // round itself.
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
    // The line is recorded before it is pushed, so the current size is its own index: the first
    // line of a round gets 0.
    if (_relay->holdsLease())
        _recorder->append(_record.id, _roundId, qint64(_roundLines.size()), line, _nextStrokeIndex);
    _roundLines.push_back(line);
    _roundBytes += line.size();
    const auto members = _members;
    // Members still in a replay are skipped. Sending to them now would deliver this line ahead of
    // older ones, and then a second time when the replay reaches it.
    for (const auto& member : members)
        if (!_replays.contains(member->connectionId))
            member->sendLine(line);
}

// An entry may be sent in one round and ordered after the end of it. It still carries the old
// round id, so it is dropped by each node that has applied that end.
bool Room::ofThisRound(const QJsonObject& fields) const {
    return _roundRunning && textOf(fields, QLatin1StringView("roundId")) == _roundId;
}

void Room::relayStroke(RoomConnection& from, const VorelData& message) {
    if (!message.data || !isStrokeRecord(*message.data))
        return;
    // The service holds what it cannot write only up to a bound; past it, nothing new is drawn.
    if (_recorder->full()) {
        // Said once per outage: reportRecording clears the flag when saving works again.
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
    // A request that names no round is taken to mean the current one.
    if (!roundId.isNull() && !roundId.isUndefined() && VorelData::valueText(roundId) != _roundId)
        return;
    // The uid, sid and name come from the connection, not from the request, so a member cannot
    // draw under another's uid. As with joins, _nextStrokeIndex is only offered; applyStroke reads
    // the final number from "index".
    _relay->append({RoomEntry::Kind::Stroke, QJsonObject{{"roundId", _roundId},
                                                         {"nextStrokeIndex", double(_nextStrokeIndex)},
                                                         {"uid", from.uid},
                                                         {"sid", from.sid},
                                                         {"userScreenName", from.userScreenName},
                                                         {"data", *message.data}}});
}

void Room::applyStroke(const QJsonObject& fields) {
    if (!ofThisRound(fields))
        return;
    const qint64 index = integerOf(fields, QLatin1StringView("index"));
    const QString uid = textOf(fields, QLatin1StringView("uid"));
    // Stroke 41 makes the next index at least 42. This has to come before relayRoundLine, which
    // hands _nextStrokeIndex to the recorder along with the line.
    _nextStrokeIndex = std::max(_nextStrokeIndex, index + 1);
    // applyRemoval looks here to see who may remove the stroke.
    _strokeOwners.insert(index, uid);
    _drawnSinceThumbnail = true;
    // The member's stroke came through the order, so if passing on fails again later, it is told
    // again.
    if (const auto from = localConnection(uid))
        from->toldUnordered = false;
    const QByteArray line = RoomConnection::lineOf(
        VorelData::create(QStringLiteral("roomDrawData"),
                          QJsonObject{{"index", double(index)},
                                      {"sid", fields.value(QLatin1String("sid"))},
                                      {"userScreenName", fields.value(QLatin1String("userScreenName"))},
                                      {"uid", uid}},
                          textOf(fields, QLatin1StringView("data"))));
    relayRoundLine(line);
    // A round that grows too large is ended early. Strokes that arrive before the end is applied
    // come here again, but endRound asks only once.
    if (_roundBytes >= _limits.maxRoundLogBytes && _relay->holdsLease())
        endRound();
}

void Room::relayRemoval(RoomConnection& from, const VorelData& message) {
    if (!message.request)
        return;
    // Whose strokes these are is not checked here: some may still be on their way through the
    // order. applyRemoval decides, when everything ordered earlier has been applied.
    _relay->append(
        {RoomEntry::Kind::Removal,
         QJsonObject{{"roundId", _roundId},
                     {"uid", from.uid},
                     {"list", VorelData::valueText(message.request->value(QLatin1String("list")))}}});
}

void Room::applyRemoval(const QJsonObject& fields) {
    if (!ofThisRound(fields))
        return;
    // Only the sender's own strokes of this round; other indices are left alone.
    const QString uid = textOf(fields, QLatin1StringView("uid"));
    QStringList own;
    const QString list = textOf(fields, QLatin1StringView("list"));
    // If the sender owns 3 and someone else owns 5, the list "3, x, 5" comes out as "3". The ok
    // flag matters because a failed conversion yields 0, and "x" would otherwise remove stroke 0.
    for (const QStringView piece : QStringView(list).split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 index = piece.trimmed().toLongLong(&ok);
        const auto owner = _strokeOwners.constFind(index);
        if (ok && owner != _strokeOwners.constEnd() && *owner == uid) {
            // Erasing the owner at once means that an index named twice counts once, and that a
            // stroke cannot be removed again later.
            _strokeOwners.erase(owner);
            own.append(QString::number(index));
        }
    }
    if (own.isEmpty())
        return;
    const QByteArray line = RoomConnection::lineOf(VorelData::create(
        QStringLiteral("roomRemoveList"), QJsonObject{{"list", own.join(QLatin1Char(','))}, {"uid", uid}}));
    // The removal is itself a line of the round, so it is recorded and replayed after the stroke
    // it takes away.
    relayRoundLine(line);
}

void Room::relayChat(RoomConnection& from, const VorelData& message) {
    if (!message.data || message.data->trimmed().isEmpty())
        return;
    // Checked before the cut below; bounded does not split a surrogate pair, so a valid text stays
    // valid.
    if (!isValidText(*message.data)) {
        refuseText(from);
        return;
    }
    const QJsonObject request = message.request.value_or(QJsonObject());
    _relay->append(
        {RoomEntry::Kind::Chat, QJsonObject{{"uid", from.uid},
                                            {"userScreenName", from.userScreenName},
                                            {"color", chatColor(request.value(QLatin1String("color")))},
                                            {"text", bounded(*message.data, _limits.maxChatLength)}}});
}

// The pointer leads into _roster and must not be kept past a join or a leave. Null means that no
// member has the number.
const Room::Member* Room::memberAt(int index) const {
    for (const Member& member : _roster)
        if (member.index == index)
            return &member;
    return nullptr;
}

const Room::Member* Room::memberOf(const QString& uid) const {
    for (const Member& member : _roster)
        if (member.uid == uid)
            return &member;
    return nullptr;
}

// Searches only the connections of this node. Null can therefore also mean a member who is in the
// room through another node.
std::shared_ptr<RoomConnection> Room::localConnection(const QString& uid) const {
    for (const auto& member : _members)
        if (member->uid == uid)
            return member;
    return nullptr;
}

void Room::tellNobodyHasThatNumber(RoomConnection& from) {
    from.send(VorelData::create(QStringLiteral("roomServerMessage"),
                                QJsonObject{{"body", NOBODY_HAS_THAT_NUMBER}}));
}

void Room::sendDirectMessage(RoomConnection& from, const VorelData& message) {
    const QJsonObject request = message.request.value_or(QJsonObject());
    const QString text = boundedText(request, QLatin1StringView("message"), _limits.maxChatLength);
    const int to = static_cast<int>(platform::readInteger(request.value(QLatin1String("to"))));
    // The number is checked before the text, so a wrong number is reported even when the message
    // is empty. The recipient may still leave before the entry is applied, so applyDirectMessage
    // looks again.
    if (!memberAt(to)) {
        tellNobodyHasThatNumber(from);
        return;
    }
    if (text.isEmpty())
        return;
    if (!isValidText(text)) {
        refuseText(from);
        return;
    }
    _relay->append(
        {RoomEntry::Kind::DirectMessage,
         QJsonObject{{"uid", from.uid}, {"fromName", from.userScreenName}, {"to", to}, {"message", text}}});
}

void Room::applyDirectMessage(const QJsonObject& fields) {
    const Member* to = memberAt(int(integerOf(fields, QLatin1StringView("to"))));
    // The recipient left while the message was in the order; it is dropped and the sender is not
    // told.
    if (!to)
        return;
    const QString fromUid = textOf(fields, QLatin1StringView("uid"));
    const QByteArray line = RoomConnection::lineOf(
        VorelData::create(QStringLiteral("roomDirectMessage"),
                          QJsonObject{{"fromName", fields.value(QLatin1String("fromName"))},
                                      {"toName", to->userScreenName},
                                      {"message", fields.value(QLatin1String("message"))}}));
    // Recipient and sender may be on different nodes. Each node applies the entry and delivers to
    // whichever of the two it holds; the others send nothing.
    if (const auto recipient = localConnection(to->uid))
        recipient->sendLine(line);
    // The sender sees what it sent, as in the chat.
    if (fromUid != to->uid)
        if (const auto sender = localConnection(fromUid))
            sender->sendLine(line);
}

void Room::kick(RoomConnection& from, const VorelData& message) {
    const QJsonObject request = message.request.value_or(QJsonObject());
    const QJsonValue password = request.value(QLatin1String("password"));
    // Past its bound of wrong guesses an address is not checked at all: it counts as wrong.
    const bool right = password.isString() && _guesses->allows(from.address) &&
                       _database->kickPasswordMatches(_record.id, password.toString());
    // A password that is not a text counts as wrong, just like one from an address past its bound;
    // in both cases the database is not asked.
    if (!right) {
        _guesses->failed(from.address);
        qWarning("room %s: member %d tried to kick with a wrong password", qUtf8Printable(_record.id),
                 from.index);
        // The throttle counts by address, this counter by connection. With a limit of 3, the third
        // wrong try closes the connection.
        if (++from.wrongKicks >= _limits.maxWrongKicks)
            from.close(RoomConnection::CloseMode::Flush, "too many kicks with a wrong password");
        return;
    }
    // The target is looked at only after the password was right, so a wrong guess gets no answer
    // about which numbers are taken.
    const int targetIndex = static_cast<int>(platform::readInteger(request.value(QLatin1String("target"))));
    if (!memberAt(targetIndex)) {
        tellNobodyHasThatNumber(from);
        return;
    }
    qInfo("room %s: member %d kicked member %d", qUtf8Printable(_record.id), from.index, targetIndex);
    _relay->append({RoomEntry::Kind::Kick, QJsonObject{{"uid", from.uid}, {"target", targetIndex}}});
}

void Room::applyKick(const QJsonObject& fields) {
    const int targetIndex = int(integerOf(fields, QLatin1StringView("target")));
    const Member* target = memberAt(targetIndex);
    if (!target)
        return;
    // Only the node that holds the target's connection acts. The roster is not touched here: the
    // member stays listed until a Leave for it is applied.
    if (const auto connection = localConnection(target->uid)) {
        connection->send(VorelData::create(QStringLiteral("roomKick"), QJsonObject{{"target", targetIndex}}));
        connection->close(RoomConnection::CloseMode::Flush, "kicked");
    }
}

void Room::identify(RoomConnection& from, const VorelData& message) {
    // The first accepted answer counts; a member cannot change its name afterwards.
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
    // The connection takes the names at once, since strokes and chat copy them from it, while the
    // roster gets them when the entry is applied. The account id stays with the connection and is
    // not put into the entry.
    from.userScreenName = name;
    from.sid = sid;
    from.userAccountId = accountId;
    from.identified = true;
    _relay->append(
        {RoomEntry::Kind::Identify,
         QJsonObject{{"uid", from.uid}, {"userScreenName", name}, {"sid", sid}, {"identified", true}}});
}

void Room::applyIdentify(const QJsonObject& fields) {
    const auto found = std::find_if(_roster.begin(), _roster.end(), [&](const Member& m) {
        return m.uid == textOf(fields, QLatin1StringView("uid"));
    });
    // The member may have left before this was ordered, or have been identified already; either
    // way nothing is announced.
    if (found == _roster.end() || found->identified)
        return;
    found->userScreenName = textOf(fields, QLatin1StringView("userScreenName"));
    found->sid = textOf(fields, QLatin1StringView("sid"));
    found->identified = true;
    broadcast(userNew(*found));
}

void Room::refuseText(RoomConnection& from) {
    from.send(
        VorelData::create(QStringLiteral("roomServerMessage"),
                          QJsonObject{{"body", QStringLiteral("That text holds characters that are not "
                                                              "valid Unicode; it was not passed on.")}}));
}

// Takes the first identified member in roster order, so nodes with the same roster choose the same
// one. Null when nobody has identified yet.
const Room::Member* Room::uploader() const {
    for (const Member& member : _roster)
        if (member.identified)
            return &member;
    return nullptr;
}

void Room::requestThumbnail() {
    const Member* member = uploader();
    // Without a stroke since the last request there is nothing new to show.
    if (!member || !_drawnSinceThumbnail)
        return;
    // _drawnSinceThumbnail is cleared only when this entry is applied, so a request that gets lost
    // is made again at the next interval.
    _relay->append({RoomEntry::Kind::Thumbnail, QJsonObject{{"uid", member->uid}, {"roundId", _roundId}}});
}

void Room::applyThumbnail(const QJsonObject& fields) {
    const Member* member = memberOf(textOf(fields, QLatin1StringView("uid")));
    if (!member)
        return;
    // The flag and the address are set on each node that applies the entry, not only where the
    // member is connected.
    _drawnSinceThumbnail = false;
    _thumbnailAskedFrom = member->address;
    if (const auto connection = localConnection(member->uid))
        connection->send(
            VorelData::create(QStringLiteral("roomUploadInfo"),
                              QJsonObject{{"info", false}, {"binaryData", false}, {"thumbnail", true}}));
}

void Room::endRound() {
    // Asked once per round: the round's end comes back in the order, and ends the round there.
    if (std::exchange(_roundEndAsked, true))
        return;
    // One instant serves as the start of the next round and as the base of the upload deadline, so
    // no time is lost between the two rounds. The old round keeps running and taking strokes until
    // applyRound sees this entry.
    const qint64 now = wallClockMs();
    const Member* member = uploader();
    _relay->append(
        {RoomEntry::Kind::Round, QJsonObject{{"previous", _roundRunning ? _roundId : QString()},
                                             {"roundId", randomId()},
                                             {"startedMs", double(now)},
                                             {"uploader", member ? member->uid : QString()},
                                             {"uploadUntilMs", double(now + _limits.uploadGraceMs)}}});
}

void Room::applyRound(const QJsonObject& fields, bool fresh) {
    const QString previous = textOf(fields, QLatin1StringView("previous"));
    // A second end of one round (two nodes that both thought they held the lease) ends nothing.
    if (!fresh && previous != (_roundRunning ? _roundId : QString()))
        return;
    // The end that was asked for has arrived, so the next round may ask for its own.
    _roundEndAsked = false;
    auto& scheduler = platform::Scheduler::current();
    // Only a resumed round carries lines; it replaces the state of the room and clears nobody's
    // canvas.
    if (fields.contains(QLatin1String("lines"))) {
        resumeRound(fields);
        return;
    }
    // A fresh node has no earlier round of its own to close, so it goes straight to starting the
    // one in the entry.
    if (!fresh && _roundRunning) {
        // The room's own record of the round is written by the recorder; the member asked may send
        // a thumbnail of it, and a log that holds only what the room relayed.
        if (_relay->holdsLease())
            _recorder->endRound(_record.id, _roundId, scheduler.localDateTime());
        // Whoever is still being sent the round has no more of it to wait for: the clear follows.
        for (const auto& member : std::vector(_members))
            if (_replays.contains(member->connectionId))
                finishReplay(*member);
        // A new request replaces an older one, even when no uploader is found. A round in which
        // nothing was drawn leaves the older request open until its own deadline.
        if (!_roundLines.empty()) {
            _pendingLog.reset();
            if (const Member* member = memberOf(textOf(fields, QLatin1StringView("uploader")))) {
                // The deadline travels as wall-clock time and is turned into scheduler time here.
                // With a grace of 60,000 ms and an entry applied 2,000 ms after it was made,
                // 58,000 ms remain.
                const qint64 until = integerOf(fields, QLatin1StringView("uploadUntilMs"));
                _pendingLog = PendingLog{_roundId, scheduler.now() + (until - wallClockMs()), member->address,
                                         std::move(_roundLines)};
                if (const auto connection = localConnection(member->uid))
                    connection->send(VorelData::create(
                        QStringLiteral("roomUploadInfo"),
                        QJsonObject{{"info", true}, {"binaryData", true}, {"thumbnail", false}}));
            }
        }
        broadcast(VorelData::create(QStringLiteral("roomDrawClear")));
        // The lines may have been moved into _pendingLog, which leaves the container in an
        // unspecified state until it is cleared. With an empty roster startRound is not reached,
        // so its own clearing cannot be relied on.
        _roundLines.clear();
        _roundBytes = 0;
        _strokeOwners.clear();
    }
    // With nobody left, no new round begins; the room waits idle until the next join starts one.
    if (_roster.empty()) {
        stopRound();
        return;
    }
    startRound(textOf(fields, QLatin1StringView("roundId")),
               integerOf(fields, QLatin1StringView("startedMs")));
    // The new round id follows the clear, so clients empty the canvas before they draw under the
    // new id.
    broadcast(VorelData::create(QStringLiteral("roomRoundInfo"), QJsonObject{{"roundId", _roundId}}));
    broadcast(timeInfo());
}

void Room::resumeRound(const QJsonObject& fields) {
    auto& scheduler = platform::Scheduler::current();
    const std::int64_t clearTime = clearTimeMs();
    _roundId = textOf(fields, QLatin1StringView("roundId"));
    _roundStartedMs = integerOf(fields, QLatin1StringView("startedMs"));
    _roundLines.clear();
    _roundBytes = 0;
    for (const QJsonValue& line : fields.value(QLatin1String("lines")).toArray()) {
        // The lines were turned from UTF-8 into text for the entry; this gives back their bytes,
        // and the size is counted as if they had just been relayed.
        _roundLines.push_back(line.toString().toUtf8());
        _roundBytes += _roundLines.back().size();
    }
    // New strokes must not reuse the number of a stored one, so the counter takes the higher of
    // what this node and the entry know.
    _nextStrokeIndex = std::max(_nextStrokeIndex, integerOf(fields, QLatin1StringView("nextStrokeIndex")));
    // The connections that drew them are gone: nobody can remove the strokes from before.
    _strokeOwners.clear();
    _drawnSinceThumbnail = !_roundLines.empty();
    // If this node's wall clock is behind the start time, the elapsed time counts as 0, so the
    // round never gets more than its full length. With a clear time of 1,800,000 ms and 600,000 ms
    // elapsed, 1,200,000 ms remain.
    const std::int64_t elapsed = std::max<std::int64_t>(0, wallClockMs() - _roundStartedMs);
    qInfo("room %s: round resumed with %zu messages, %lld s left", qUtf8Printable(_record.id),
          _roundLines.size(), static_cast<long long>((clearTime - elapsed) / 1000));
    runClock(scheduler.now() + clearTime - elapsed);
}

void Room::reportRecording(bool failing) {
    const QString body = failing ? QStringLiteral("What is drawn here cannot be saved just now; the service "
                                                  "keeps it and tries again.")
                                 : QStringLiteral("What is drawn here is saved again.");
    broadcast(VorelData::create(QStringLiteral("roomServerMessage"), QJsonObject{{"body", body}}));
    // When saving works again, each member's flag is cleared, so relayStroke explains itself anew
    // the next time the recorder is full.
    if (!failing)
        for (const auto& member : _members)
            member->toldUnsaved = false;
}

bool Room::acceptLogThumbnail(const QByteArray& png, const QHostAddress& from) {
    // The deadline itself still counts as in time. _pendingLog stays open afterwards, so the log
    // file may follow the thumbnail.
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
        // Once the deadline has passed, the kept lines are of no more use and are released.
        _pendingLog.reset();
        return false;
    }
    // A stranger's try leaves the request open for the member asked.
    if (!sameHost(from, _pendingLog->uploader))
        return false;
    // The request is used up before the log is checked, so a log refused below cannot be sent
    // again for this round.
    const PendingLog pending = std::move(*_pendingLog);
    _pendingLog.reset();
    // The room's own record stays the log: an upload is only a witness of it, and one that holds
    // a message the room never relayed in that round is refused.
    const QSet<QByteArray> relayed(pending.lines.begin(), pending.lines.end());
    for (const VorelData& message : log.drawLog) {
        // Each uploaded message is encoded by lineOf, as relayed lines were, and must equal one of
        // them byte for byte. Only foreign messages are looked for: neither the order nor the
        // number of messages is compared, so a log that lacks some lines still passes.
        if (!relayed.contains(RoomConnection::lineOf(message))) {
            qWarning("room %s: refused an uploaded log holding messages the room did not relay",
                     qUtf8Printable(_record.id));
            return false;
        }
    }
    // A thumbnail that acceptLogThumbnail already took for this round is kept, and the one that
    // comes with the log is ignored.
    if (!png.isEmpty() && !pending.thumbnailTaken)
        _recorder->setLogThumbnail(_record.id, pending.roundId, png);
    qInfo("room %s: the log of round %s was confirmed by a member", qUtf8Printable(_record.id),
          qUtf8Printable(pending.roundId));
    return true;
}

bool Room::acceptRoomThumbnail(const QByteArray& png, const QHostAddress& from) {
    if (!_thumbnailAskedFrom || !sameHost(from, *_thumbnailAskedFrom))
        return false;
    // One request allows one thumbnail, and the next Thumbnail entry sets the address again. There
    // is no deadline here, unlike for a round's log: the request stays open until it is answered
    // or replaced.
    _thumbnailAskedFrom.reset();
    _database->setRoomThumbnail(_record.id, png);
    return true;
}

} // namespace vorel::service
