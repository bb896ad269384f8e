// SPDX-License-Identifier: MIT
#include "platform/peer/PeerCore.h"

#include "platform/peer/GroupDescriptor.h"
#include "platform/peer/LocalDiscovery.h"
#include "platform/peer/MediaEncoder.h"
#include "platform/peer/PeerLink.h"
#include "platform/peer/RendezvousClient.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QRandomGenerator>

#include <gst/gst.h>

#include <algorithm>
#include <array>

namespace vorel::platform {

namespace {

// Posts a member remembers, so a post that reaches it twice is delivered once.
constexpr size_t REMEMBERED_POSTS = 4096;
// Streams one peer may announce, have ranges it may hold, replication requests it may have open.
constexpr int MAX_STREAMS_PER_PEER = 16;
// Checked when a new range is about to be added: a Have that finds the list full is not recorded.
constexpr size_t MAX_RANGES_PER_PEER = 64;
// A request beyond this is answered with a Deny instead of being passed to the group.
constexpr int MAX_OPEN_REQUESTS_PER_PEER = 4096;
// Indices one member may want at once.
constexpr size_t MAX_WANTED = 65536;
// A link that has not opened by then is given up.
constexpr std::int64_t LINK_OPEN_TIMEOUT_MS = 15000;

// 32 random bytes written as 64 lower-case hexadecimal digits, the form of a peer identity.
QString randomIdentity() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// 12 random bytes as 24 hexadecimal digits. Receivers of a post compare this text to recognise a
// repeat.
QString messageIdentity() {
    QByteArray bytes(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

using RingPoint = std::array<quint8, 32>;

// Reads a hexadecimal address as a 256-bit big-endian number. A short text fills the leading bytes
// and leaves zeros behind it, so "80" becomes the point halfway round the ring; bytes beyond 32
// are ignored.
RingPoint ringPoint(const QString& address) {
    RingPoint point{};
    const QByteArray bytes = QByteArray::fromHex(address.toLatin1());
    for (int i = 0; i < 32 && i < bytes.size(); ++i)
        point[static_cast<size_t>(i)] = static_cast<quint8>(bytes[i]);
    return point;
}

// (a - b) mod 2^256, big-endian.
RingPoint minus(const RingPoint& a, const RingPoint& b) {
    // Works from the last byte to the first and carries a borrow. With 5 - 10 in a byte the
    // difference is -5, so 251 is stored and 1 is borrowed from the next higher byte. A borrow
    // left at the end is dropped, which gives the wrap-around.
    RingPoint result{};
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        int difference = a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)] - borrow;
        borrow = difference < 0 ? 1 : 0;
        result[static_cast<size_t>(i)] = static_cast<quint8>(difference + (borrow ? 256 : 0));
    }
    return result;
}

// The shorter way round the ring. On a ring of 256 points, 250 and 5 are 245 apart one way and 11
// the other, so the distance is 11. The arrays compare byte by byte from the front, which is
// numeric order for big-endian numbers.
RingPoint ringDistance(const QString& a, const QString& b) {
    const RingPoint pa = ringPoint(a);
    const RingPoint pb = ringPoint(b);
    return std::min(minus(pa, pb), minus(pb, pa));
}

// Ranges include both ends, so 5-7 contains 5, 6 and 7.
template <class Ranges> bool contains(const Ranges& ranges, qint64 index) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [index](const auto& range) { return index >= range.first && index <= range.last; });
}

// Removes first to last from the list and keeps what remains on either side. Taking 5-7 out of
// 1-10 leaves 1-4 and 8-10, so one removal can make the list longer.
template <class Ranges> void subtract(Ranges& ranges, qint64 first, qint64 last) {
    Ranges kept;
    for (const auto& range : ranges) {
        if (range.last < first || range.first > last) {
            kept.push_back(range);
            continue;
        }
        // Both this test and the next can hold for one range, which is then split in two; if
        // neither holds, the range is covered entirely and disappears.
        if (range.first < first)
            kept.push_back({range.first, first - 1});
        if (range.last > last)
            kept.push_back({last + 1, range.last});
    }
    ranges = std::move(kept);
}

} // namespace

// The scheduler is that of the constructing thread. GStreamer is initialised once per process,
// whichever core comes first.
PeerCore::PeerCore(PeerSettings settings) : _settings(std::move(settings)), _scheduler(Scheduler::current()) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

PeerCore::~PeerCore() {
    // The callbacks point into the owner, so they go before close(), which would otherwise report
    // through them. Calls deferred during this close hold an expired weak pointer and do nothing.
    onStatus = nullptr;
    onPeerConnect = nullptr;
    close();
}

// ---- connection ---------------------------------------------------------------------------------

void PeerCore::connect(const QString& address, const QString& developerKey) {
    // Ends whatever connection exists, so groups, links and identity of the old one do not leak
    // into the new one.
    close();
    _local = false;
    _rendezvous = std::make_unique<RendezvousClient>();
    RendezvousClient& rendezvous = *_rendezvous;
    rendezvous.onWelcome = [this](const QString& peerID) { setConnected(peerID); };
    // The rendezvous reports from inside its own socket's handlers: it is let go from the event loop.
    rendezvous.onRejected = [this] {
        // Holds the core weakly, because the core may be gone when the queued call runs.
        defer([weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->_rendezvous.reset();
        });
        report({PeerStatusCode::ConnectRejected});
    };
    rendezvous.onFailed = [this] { report({PeerStatusCode::ConnectFailed}); };
    // Without the rendezvous nobody new can be introduced or answered: the connection ends, and
    // with it every peer link.
    rendezvous.onClosed = [this] {
        defer([weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->close();
        });
    };
    rendezvous.onJoined = [this](const QString& group, const QStringList& members) {
        // The group has to be marked as joined before its members are introduced. If the status
        // handler leaves the group at once, introduce finds no state for it and ignores the
        // members.
        groupJoined(group, true, PeerStatusCode::GroupConnectSuccess);
        for (const QString& member : members)
            introduce(group, member);
    };
    rendezvous.onJoinRejected = [this](const QString& group) {
        groupJoined(group, false, PeerStatusCode::GroupConnectRejected);
    };
    rendezvous.onMemberJoined = [this](const QString& group, const QString& peerID) {
        introduce(group, peerID);
    };
    rendezvous.onMemberLeft = [this](const QString& group, const QString& peerID) {
        forgetMember(group, peerID);
    };
    rendezvous.onSignal = [this](const QString& peerID, const QJsonObject& data) {
        handleSignal(peerID, data);
    };
    // Opened after the handlers are in place, so no early event is missed.
    rendezvous.open(address, developerKey);
}

void PeerCore::connectLocal() {
    close();
    _local = true;
    // No service hands out an identity in this mode, so a random one is made and the connection
    // counts as established at once.
    setConnected(randomIdentity());
}

void PeerCore::setConnected(const QString& nearID) {
    // Identity and flag are set before anything that can call back, since introduce compares
    // against _nearID and joinGroup requires _connected.
    _nearID = nearID;
    _connected = true;
    // Silence is checked twice per beat, so a vanished peer is noticed half a beat sooner.
    _heartbeat = _scheduler.setInterval(_settings.heartbeatIntervalMs / 2.0, [this] { heartbeat(); });
    if (_local) {
        // Created after the identity is known, because discovery is constructed with it.
        _discovery = std::make_unique<LocalDiscovery>(_settings, _nearID);
        _discovery->onMember = [this](const QString& group, const QString& peerID) {
            introduce(group, peerID);
        };
        _discovery->onSignal = [this](const QString& peerID, const QJsonObject& data) {
            handleSignal(peerID, data);
        };
    }
    // Reported last, so a handler may call joinGroup straight away; in local mode that needs
    // _discovery.
    report({PeerStatusCode::ConnectSuccess});
}

void PeerCore::close() {
    if (_rendezvous) {
        // Cleared before closing, so a deliberate close neither reports a failure nor schedules
        // another close().
        _rendezvous->onClosed = nullptr;
        _rendezvous->onFailed = nullptr;
        _rendezvous->close();
        _rendezvous.reset();
    }
    _discovery.reset();
    if (_heartbeat) {
        _scheduler.cancel(_heartbeat);
        _heartbeat = 0;
    }
    // The flag falls before peers are dropped: status handlers running below already see a closed
    // connection and cannot join groups or open direct streams.
    const bool wasConnected = _connected;
    _connected = false;
    // Nothing was ever set up or it is already torn down, so repeated calls return here without a
    // second ConnectClosed.
    if (!wasConnected && _remotes.empty() && _groups.empty())
        return;
    // The identities are copied first, because dropRemote erases from _remotes.
    std::vector<QString> peers;
    for (const auto& [peerID, remote] : _remotes)
        peers.push_back(peerID);
    // Peers go while the groups still exist, so each group can be told about the neighbours and
    // streams it loses.
    for (const QString& peerID : peers)
        dropRemote(peerID, QStringLiteral("connection closed"));
    // PeerGroup handles can outlive the connection. With the flag down and the state erased, their
    // operations find nothing to act on.
    for (auto& [groupID, state] : _groups)
        state.group->_connected = false;
    _groups.clear();
    _published.clear();
    _incoming.clear();
    _retired.clear();
    _nearID.clear();
    // Comes after all state is cleared, so the handler sees an empty, closed core.
    if (wasConnected)
        report({PeerStatusCode::ConnectClosed});
}

void PeerCore::report(const PeerStatus& status) {
    if (onStatus)
        onStatus(status);
}

void PeerCore::reportGroup(const GroupState& state, PeerStatus status) {
    if (state.group->onStatus)
        state.group->onStatus(status);
}

void PeerCore::reportStream(PeerStream& stream, PeerStatus status) {
    if (stream.onStatus)
        stream.onStatus(status);
}

void PeerCore::defer(std::function<void()> call) {
    // Queued even when the caller is on the same thread, so the call runs from the event loop
    // after the current callbacks have returned. Callers capture a weak pointer and lock it, since
    // the core may be destroyed in between.
    QMetaObject::invokeMethod(&_context, std::move(call), Qt::QueuedConnection);
}

// A peer's place on the group ring: the SHA-256 of the identity text itself, not of the bytes it
// encodes, as 64 hexadecimal digits. Each side can work out another's address from the identity
// alone.
QString PeerCore::groupAddressOf(const QString& peerID) {
    return QString::fromLatin1(
        QCryptographicHash::hash(peerID.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString PeerCore::localGroupAddress() const {
    return _connected ? groupAddressOf(_nearID) : QString();
}

QStringList PeerCore::localCandidates() const {
    QStringList candidates;
    for (const auto& [peerID, remote] : _remotes)
        candidates += remote.link->localCandidates();
    return candidates;
}

// ---- groups and their members ------------------------------------------------------------------

std::shared_ptr<PeerGroup> PeerCore::joinGroup(const QString& descriptorText) {
    const auto descriptor = GroupDescriptor::fromText(descriptorText);
    if (!_connected || !descriptor)
        return nullptr;
    auto group = std::make_shared<PeerGroup>(weak_from_this(), *descriptor);
    const QString groupID = group->groupID();
    if (_groups.count(groupID))
        return nullptr; // joined already; the first handle stays the group's
    // Registered before the join is sent or announced, so that the answer finds the state. The
    // state keeps a plain pointer; ownership goes to the caller with the returned handle.
    _groups[groupID].group = group.get();
    if (_local) {
        // Without a server, members can be found through multicast alone: it must be enabled, have
        // an address and be announced successfully, tested in that order.
        if (!descriptor->ipMulticastMemberUpdatesEnabled || descriptor->ipMulticastAddress.isEmpty() ||
            !_discovery->announce(groupID, descriptor->ipMulticastAddress)) {
            // Reported from the event loop, because the status names a group whose handle the
            // caller has not received yet.
            defer([weak = weak_from_this(), groupID] {
                if (auto core = weak.lock())
                    core->groupJoined(groupID, false, PeerStatusCode::GroupConnectFailed);
            });
        } else {
            defer([weak = weak_from_this(), groupID] {
                if (auto core = weak.lock())
                    core->groupJoined(groupID, true, PeerStatusCode::GroupConnectSuccess);
            });
        }
    } else {
        _rendezvous->join(groupID);
    }
    return group;
}

void PeerCore::groupJoined(const QString& groupID, bool success, PeerStatusCode code) {
    // The group may have been left between the request and its answer; then there is nobody to
    // report to.
    GroupState* state = stateOf(groupID);
    if (!state)
        return;
    // Copied out, because state dangles once the failed group is erased below.
    PeerGroup* group = state->group;
    group->_connected = success;
    // Erasing a failed join lets the same descriptor be joined again later.
    if (!success)
        _groups.erase(groupID);
    PeerStatus status{code};
    status.group = group;
    report(status);
}

PeerCore::GroupState* PeerCore::stateOf(const QString& groupID) {
    const auto found = _groups.find(groupID);
    return found == _groups.end() ? nullptr : &found->second;
}

PeerCore::GroupState* PeerCore::stateOf(const PeerGroup& group) {
    GroupState* state = stateOf(group.groupID());
    // Compares the object as well as its ID. A different handle for the same group yields null, so
    // it cannot act on the registered one.
    return state && state->group == &group ? state : nullptr;
}

void PeerCore::leave(PeerGroup& group) {
    GroupState* state = stateOf(group);
    if (!state)
        return;
    const QString groupID = group.groupID();
    // Sent while we still have the neighbours. Each receiver removes us as a neighbour and
    // withdraws our streams itself, without waiting for an Unpublish. The set is copied so the
    // loop does not depend on it staying unchanged.
    for (const QString& peerID : QSet<QString>(state->neighbors))
        sendTo(peerID, PeerMessage(PeerMessage::Type::Leave, groupID));
    // Closed before the group state is erased, because closeStream needs that state to reach the
    // neighbours.
    forEachStream([&](PeerStream& stream) {
        if (stream._groupID == groupID)
            closeStream(stream);
    });
    if (_rendezvous)
        _rendezvous->leave(groupID);
    if (_discovery)
        _discovery->withdraw(groupID);
    // Copied before the erase destroys the state; the group must be gone when the check for other
    // shared groups runs, or it would count itself.
    const QSet<QString> members = state->members;
    _groups.erase(groupID);
    group._connected = false;
    // A peer we share no group with any more is let go.
    for (const QString& peerID : members) {
        const bool shared = std::any_of(_groups.begin(), _groups.end(), [&peerID](const auto& entry) {
            return entry.second.members.contains(peerID);
        });
        if (!shared)
            dropRemote(peerID, QStringLiteral("no group shared"));
    }
}

void PeerCore::introduce(const QString& groupID, const QString& peerID) {
    GroupState* state = stateOf(groupID);
    // Unknown groups, our own identity and members already known are skipped, so the same
    // introduction may arrive repeatedly without harm.
    if (!state || peerID == _nearID || state->members.contains(peerID))
        return;
    // The extra one stands for ourselves. With a limit of 10, eight known members let a ninth in;
    // with nine, the next is refused, since nine and we make ten.
    if (state->members.size() + 1 >= _settings.maxGroupMembers) {
        qWarning("peer: group full, member %s not connected", qPrintable(peerID.left(8)));
        return;
    }
    state->members.insert(peerID);
    Remote& remote = ensureRemote(peerID);
    // The link may already be open through another group, and then no opening event will follow.
    // Otherwise linkOpened sends the Join.
    if (remote.open)
        sendTo(peerID, PeerMessage(PeerMessage::Type::Join, groupID));
}

void PeerCore::forgetMember(const QString& groupID, const QString& peerID) {
    GroupState* state = stateOf(groupID);
    // remove() returns false for a peer that was not a member, so a repeated departure ends here.
    if (!state || !state->members.remove(peerID))
        return;
    // Done before the peer may be dropped: taking its media routes down looks the peer up in
    // _remotes.
    removeNeighbor(*state, peerID);
    const bool shared = std::any_of(_groups.begin(), _groups.end(), [&peerID](const auto& entry) {
        return entry.second.members.contains(peerID);
    });
    // The link serves all groups shared with the peer and is dropped when the last of them ends.
    if (!shared)
        dropRemote(peerID, QStringLiteral("left"));
}

void PeerCore::handleSignal(const QString& peerID, const QJsonObject& data) {
    // Only peers introduced in one of our groups get a link; a signal from anyone else is noise.
    const auto found = _remotes.find(peerID);
    if (found == _remotes.end())
        return;
    found->second.link->handleSignal(data);
}

void PeerCore::sendSignal(const QString& peerID, const QJsonObject& data) {
    // The signalling route follows the mode: the rendezvous when there is one, otherwise local
    // discovery. With neither, the signal is dropped.
    if (_rendezvous)
        _rendezvous->signal(peerID, data);
    else if (_discovery)
        _discovery->signal(peerID, data);
}

// ---- remote peers ------------------------------------------------------------------------------

PeerCore::Remote& PeerCore::ensureRemote(const QString& peerID) {
    // A peer met in a second group reuses the link of the first.
    const auto found = _remotes.find(peerID);
    if (found != _remotes.end())
        return found->second;
    Remote& remote = _remotes[peerID];
    remote.peerID = peerID;
    remote.address = groupAddressOf(peerID);
    remote.created = _scheduler.now();
    // Exactly one side offers: the one with the smaller identity.
    remote.link = std::make_unique<PeerLink>(_settings, _nearID < peerID);
    PeerLink& link = *remote.link;
    // The callbacks capture the identity and look the peer up again, so one arriving after the
    // peer has been erased finds nothing instead of a dangling reference.
    link.onSignal = [this, peerID](const QJsonObject& data) { sendSignal(peerID, data); };
    link.onOpen = [this, peerID] { linkOpened(peerID); };
    link.onMessage = [this, peerID](const QByteArray& bytes) { receive(peerID, bytes); };
    link.onFailed = [this, peerID](const QString& reason) {
        // Deferred, because dropping the peer takes the link apart while it is still inside its
        // own callback.
        defer([weak = weak_from_this(), peerID, reason] {
            if (auto core = weak.lock())
                core->dropRemote(peerID, reason);
        });
    };
    link.onVideoFrame = [this, peerID](const QImage& frame) {
        const auto it = _remotes.find(peerID);
        if (it == _remotes.end())
            return;
        // Frames go to the one stream recorded as playing from this peer. Locking keeps it alive
        // while its handler runs; with no such stream the frame is discarded.
        if (auto stream = it->second.playing.lock()) {
            stream->_latestFrame = frame;
            ++stream->_receivedFrames;
            if (stream->onVideoFrame)
                stream->onVideoFrame(frame);
        }
    };
    link.onAudioLevel = [this, peerID](double level) {
        const auto it = _remotes.find(peerID);
        if (it == _remotes.end())
            return;
        if (auto stream = it->second.playing.lock())
            stream->_audioLevel = level;
    };
    // Started after all callbacks are set, so none of its events is lost.
    link.start();
    return remote;
}

void PeerCore::linkOpened(const QString& peerID) {
    const auto found = _remotes.find(peerID);
    if (found == _remotes.end())
        return;
    Remote& remote = found->second;
    // Set before the Joins below, because sendTo refuses a link that is not open.
    remote.open = true;
    // The silence timeout counts from the opening, until the first message arrives.
    remote.lastHeard = _scheduler.now();
    // Tell the peer only about the groups it was introduced in: membership of any other group
    // is not its business.
    for (const auto& [groupID, state] : _groups)
        if (state.members.contains(peerID))
            sendTo(peerID, PeerMessage(PeerMessage::Type::Join, groupID));
}

void PeerCore::receive(const QString& peerID, const QByteArray& bytes) {
    const auto found = _remotes.find(peerID);
    if (found == _remotes.end())
        return;
    Remote& remote = found->second;
    // Noted before any check, so a message that is dropped below still proves the peer alive.
    remote.lastHeard = _scheduler.now();
    // Messages are counted per whole second of the scheduler's clock: 12999 ms belongs to window
    // 12 and 13000 ms starts window 13 with a fresh count.
    const std::int64_t window = remote.lastHeard / 1000;
    if (window != remote.window) {
        remote.window = window;
        remote.messagesInWindow = 0;
        remote.floodLogged = false;
    }
    // Counted before decoding, so unreadable messages use up the allowance too. With a limit of
    // 100, the 100th message in a window passes and the 101st is dropped.
    if (++remote.messagesInWindow > _settings.maxMessagesPerSecond) {
        // One warning per window, so a flood of messages does not become a flood of log lines.
        if (!remote.floodLogged)
            qWarning("peer: %s sends more than %d messages a second; dropping them",
                     qPrintable(peerID.left(8)), _settings.maxMessagesPerSecond);
        remote.floodLogged = true;
        return;
    }
    const auto message = PeerMessage::decode(bytes);
    if (!message) {
        qWarning("peer: unreadable message of %lld bytes from %s", static_cast<long long>(bytes.size()),
                 qPrintable(peerID.left(8)));
        return;
    }
    handleMessage(remote, *message);
}

// Returns false when the peer is unknown or its link has not opened; nothing is kept for later,
// which is why linkOpened and greet repeat what a new peer needs.
bool PeerCore::sendTo(const QString& peerID, const PeerMessage& message) {
    const auto found = _remotes.find(peerID);
    if (found == _remotes.end() || !found->second.open)
        return false;
    return found->second.link->send(message.encode());
}

void PeerCore::heartbeat() {
    const std::int64_t now = _scheduler.now();
    std::vector<QString> gone;
    const QByteArray beat = PeerMessage(PeerMessage::Type::Heartbeat).encode();
    // The timer runs at half the interval, so flipping this flag sends a beat on every second call
    // and keeps the full interval between beats.
    _beatDue = !_beatDue;
    for (auto& [peerID, remote] : _remotes) {
        if (remote.open) {
            // Silence is tested on both calls. Anything the peer sends counts as a sign of life,
            // not just its heartbeats.
            if (now - remote.lastHeard > _settings.peerTimeoutMs)
                gone.push_back(peerID);
            else if (_beatDue)
                remote.link->send(beat);
        } else if (now - remote.created > LINK_OPEN_TIMEOUT_MS) {
            // A link that never opened has no last message, so its age is measured from its
            // creation.
            gone.push_back(peerID);
        }
    }
    // Dropped after the walk, because dropRemote erases from the map being walked.
    for (const QString& peerID : gone)
        dropRemote(peerID, QStringLiteral("silent"));
}

void PeerCore::dropRemote(const QString& peerID, const QString& reason) {
    const auto found = _remotes.find(peerID);
    if (found == _remotes.end())
        return;
    qInfo("peer: %s gone (%s)", qPrintable(peerID.left(8)), qPrintable(reason));
    // Groups and streams let go of the peer while it is still in _remotes: removeNeighbor and
    // removeSubscriber reach removeSubscriber's lookup with at(), which throws for a missing
    // entry.
    for (auto& [groupID, state] : _groups) {
        removeNeighbor(state, peerID);
        state.members.remove(peerID);
    }
    forEachStream([&](PeerStream& stream) {
        removeSubscriber(stream, peerID);
        // Group streams were already detached by removeNeighbor and keep the name they play. A
        // direct stream is bound to this one peer, so its playing ends here for good.
        if (stream._kind != PeerStream::Kind::Group && stream._peerID == peerID) {
            stream._playedName.clear();
            reportStream(stream, {PeerStatusCode::StreamPlayStop});
        }
    });
    // Requests the peer had open are forgotten, so a later answerRequest for them does nothing.
    for (auto it = _incoming.begin(); it != _incoming.end();)
        it = it->second.peerID == peerID ? _incoming.erase(it) : std::next(it);
    // Moved out first, so that erasing the entry does not destroy the link.
    std::unique_ptr<PeerLink> link = std::move(found->second.link);
    _remotes.erase(found);
    PeerStatus status{PeerStatusCode::PeerStreamClosed};
    status.peerID = peerID;
    report(status);
    // The link may be the one whose callback brought us here: let it unwind first.
    link->onSignal = nullptr;
    link->onOpen = nullptr;
    link->onMessage = nullptr;
    link->onFailed = nullptr;
    link->onVideoFrame = nullptr;
    link->onAudioLevel = nullptr;
    _retired.push_back(std::move(link));
    // By the time this runs the link's callback has returned, and destroying it is possible. One
    // call clears all links retired until then.
    defer([weak = weak_from_this()] {
        if (auto core = weak.lock())
            core->_retired.clear();
    });
}

void PeerCore::handleMessage(Remote& remote, const PeerMessage& message) {
    using Type = PeerMessage::Type;
    // Its arrival has already been noted in receive, which is all a heartbeat is for.
    if (message.type == Type::Heartbeat)
        return;
    // An empty group marks the message as one for direct streams, which need no membership check
    // here.
    if (message.group.isEmpty()) {
        // Direct streams.
        if (message.type == Type::Play || message.type == Type::Stop) {
            // The empty group makes the lookup consider direct publish streams alone.
            const auto stream = publishedStream(QString(), message.name);
            if (!stream)
                return;
            if (message.type == Type::Stop) {
                // The subscriber's stream stays with whoever holds it, but without a peer its
                // send() reaches nobody and returns false.
                forEachStream([&](PeerStream& each) {
                    if (each._kind == PeerStream::Kind::DirectSubscriber && each._peerID == remote.peerID &&
                        each._publishedName == message.name)
                        each._peerID.clear();
                });
                return;
            }
            // The core keeps a weak reference to it, so the stream lives on only if the
            // onPeerConnect handler stores it.
            auto subscriber = makeStream(PeerStream::Kind::DirectSubscriber, QString(), remote.peerID);
            // send() labels messages with this name, and the player compares it with the name it
            // plays.
            subscriber->_publishedName = message.name;
            PeerStatus status{PeerStatusCode::StreamPeerConnect};
            status.peerID = remote.peerID;
            reportStream(*stream, status);
            if (onPeerConnect)
                onPeerConnect(subscriber);
        } else if (message.type == Type::StreamMessage) {
            forEachStream([&](PeerStream& stream) {
                // Both the sender and the name must match what this stream plays; other streams of
                // the same peer do not see the message.
                if (stream._kind == PeerStream::Kind::DirectPlay && stream._peerID == remote.peerID &&
                    stream._playedName == message.name && stream.onMessage)
                    stream.onMessage(message.handler, message.arguments);
            });
        }
        return;
    }
    GroupState* state = stateOf(message.group);
    // A peer can speak in a group only after we were told it is a member; anything else is ignored
    // without a reply.
    if (!state || !state->members.contains(remote.peerID))
        return;
    // The one message a member may send before it is a neighbour, since it is what makes it one.
    // The check after this block stops all others.
    if (message.type == Type::Join) {
        addNeighbor(*state, remote);
        return;
    }
    if (!state->neighbors.contains(remote.peerID))
        return;
    switch (message.type) {
    case Type::Leave:
        removeNeighbor(*state, remote.peerID);
        break;
    case Type::Post: {
        // The same post can arrive more than once; its identity decides, not its content.
        if (state->seenPostSet.contains(message.id))
            break;
        // Remembered before it is reported, so a repeat is recognised whatever the handler does.
        rememberPost(*state, message.id);
        PeerStatus status{PeerStatusCode::PostingNotify};
        status.message = message.body;
        status.messageID = message.id;
        reportGroup(*state, status);
        break;
    }
    case Type::Directed:
        // The sender's address is the one we computed from its identity. The address in the
        // message is the destination it asked for.
        deliverDirected(*state, remote.address, message.address, message.body);
        break;
    case Type::Publish: {
        // The same announcement again changes nothing and is not reported twice.
        if (state->remoteStreams.value(message.name) == remote.peerID)
            break;
        const auto streams =
            std::count_if(state->remoteStreams.begin(), state->remoteStreams.end(),
                          [&remote](const QString& publisher) { return publisher == remote.peerID; });
        // A name belongs to the first peer that announced it, until that peer withdraws it or
        // leaves; another peer's announcement of it is ignored, as is a seventeenth stream from
        // one peer.
        if (streams >= MAX_STREAMS_PER_PEER || state->remoteStreams.contains(message.name))
            break;
        state->remoteStreams.insert(message.name, remote.peerID);
        PeerStatus status{PeerStatusCode::MulticastStreamPublishNotify};
        status.streamName = message.name;
        status.peerID = remote.peerID;
        reportGroup(*state, status);
        // Streams that were told to play this name before it existed have no peer yet; they start
        // now.
        forEachStream([&](PeerStream& stream) {
            if (stream._kind == PeerStream::Kind::Group && stream._groupID == message.group &&
                stream._playedName == message.name && stream._peerID.isEmpty())
                startPlaying(stream);
        });
        break;
    }
    case Type::Unpublish: {
        // Only the peer holding the name can withdraw it. An unknown name gives an empty value and
        // fails the same test.
        if (state->remoteStreams.value(message.name) != remote.peerID)
            break;
        state->remoteStreams.remove(message.name);
        forEachStream([&](PeerStream& stream) {
            if (stream._kind == PeerStream::Kind::Group && stream._groupID == message.group &&
                stream._playedName == message.name && stream._peerID == remote.peerID) {
                // The played name is kept, so the stream starts again by itself when the name is
                // next announced.
                stream._peerID.clear();
                PeerStatus stopped{PeerStatusCode::StreamPlayStop};
                stopped.streamName = message.name;
                reportStream(stream, stopped);
            }
        });
        PeerStatus status{PeerStatusCode::MulticastStreamUnpublishNotify};
        status.streamName = message.name;
        status.peerID = remote.peerID;
        reportGroup(*state, status);
        break;
    }
    case Type::Play:
    case Type::Stop: {
        // We may have stopped publishing since the peer heard of the stream; the message is then
        // ignored.
        const auto stream = publishedStream(message.group, message.name);
        if (!stream)
            break;
        if (message.type == Type::Play)
            addSubscriber(*stream, remote);
        else
            removeSubscriber(*stream, remote.peerID);
        break;
    }
    case Type::StreamMessage:
        forEachStream([&](PeerStream& stream) {
            // Checking the peer as well as the name keeps another member from feeding messages
            // into a stream it does not publish.
            if (stream._kind == PeerStream::Kind::Group && stream._groupID == message.group &&
                stream._playedName == message.name && stream._peerID == remote.peerID && stream.onMessage)
                stream.onMessage(message.handler, message.arguments);
        });
        break;
    default:
        // What remains is replication, which has its own handler for ranges, requests and answers.
        handleReplication(*state, remote, message);
        break;
    }
}

// ---- group services ----------------------------------------------------------------------------

void PeerCore::addNeighbor(GroupState& state, Remote& remote) {
    // This also ends the exchange of Joins. A sends one, B adds A and replies, A adds B and
    // replies once more, and B stops here because it knows A already.
    if (state.neighbors.contains(remote.peerID))
        return;
    state.neighbors.insert(remote.peerID);
    // Our side of the introduction, whoever spoke first.
    sendTo(remote.peerID, PeerMessage(PeerMessage::Type::Join, state.group->groupID()));
    // Sent after our Join, since the peer ignores announcements from anyone who is not yet its
    // neighbour.
    greet(state, remote.peerID);
    PeerStatus status{PeerStatusCode::NeighborConnect};
    status.peerID = remote.peerID;
    status.groupAddress = remote.address;
    reportGroup(state, status);
}

void PeerCore::greet(GroupState& state, const QString& peerID) {
    const QString groupID = state.group->groupID();
    for (const auto& [stream, published] : _published) {
        // A stream can have an entry without a name when a source was attached before publish();
        // it is not announced until it has one.
        if (stream->_kind == PeerStream::Kind::Group && stream->_groupID == groupID &&
            !stream->_publishedName.isEmpty()) {
            PeerMessage announce(PeerMessage::Type::Publish, groupID);
            announce.name = stream->_publishedName;
            sendTo(peerID, announce);
        }
    }
    // Ranges we hold are announced, but not those we want: the side that wants an object does the
    // asking.
    for (const Range& range : state.have) {
        PeerMessage have(PeerMessage::Type::Have, groupID);
        have.first = range.first;
        have.last = range.last;
        sendTo(peerID, have);
    }
}

void PeerCore::removeNeighbor(GroupState& state, const QString& peerID) {
    // Not a neighbour, or removed already: nothing is reported a second time.
    if (!state.neighbors.remove(peerID))
        return;
    state.remoteHave.remove(peerID);
    // Fetches given to this peer lose it but keep their list of denials, so requestWanted at the
    // end can pass them to another holder.
    for (auto& [index, fetch] : state.fetching)
        if (fetch.peerID == peerID)
            fetch.peerID.clear();
    // The names are gathered while the table is cleaned and reported afterwards, so handlers see a
    // table without the departed peer.
    QStringList withdrawn;
    for (auto it = state.remoteStreams.begin(); it != state.remoteStreams.end();) {
        if (it.value() == peerID) {
            withdrawn.append(it.key());
            it = state.remoteStreams.erase(it);
        } else {
            ++it;
        }
    }
    const QString groupID = state.group->groupID();
    forEachStream([&](PeerStream& stream) {
        if (stream._kind == PeerStream::Kind::Group && stream._groupID == groupID) {
            // Stops our media to the peer; the lines below detach streams that were playing from
            // it. They keep the played name and resume if it is announced again.
            removeSubscriber(stream, peerID);
            if (stream._peerID == peerID)
                stream._peerID.clear();
        }
    });
    for (const QString& name : withdrawn) {
        PeerStatus status{PeerStatusCode::MulticastStreamUnpublishNotify};
        status.streamName = name;
        status.peerID = peerID;
        reportGroup(state, status);
    }
    PeerStatus status{PeerStatusCode::NeighborDisconnect};
    status.peerID = peerID;
    status.groupAddress = groupAddressOf(peerID);
    reportGroup(state, status);
    // Last, when the peer's ranges are gone, so that it cannot be chosen again.
    requestWanted(state);
}

int PeerCore::neighborCount(const PeerGroup& group) const {
    // An unknown group and a handle that is not the registered one both count zero neighbours.
    const auto found = _groups.find(group.groupID());
    return found == _groups.end() || found->second.group != &group
               ? 0
               : static_cast<int>(found->second.neighbors.size());
}

void PeerCore::rememberPost(GroupState& state, const QString& id) {
    // The queue keeps the order of arrival and the set answers lookups quickly; both hold the same
    // identities. The 4097th entry pushes out the oldest, which would then be delivered again if
    // it came back.
    state.seenPosts.push_back(id);
    state.seenPostSet.insert(id);
    if (state.seenPosts.size() > REMEMBERED_POSTS) {
        state.seenPostSet.remove(state.seenPosts.front());
        state.seenPosts.pop_front();
    }
}

std::optional<QString> PeerCore::post(PeerGroup& group, const Amf3Value& message) {
    GroupState* state = stateOf(group);
    if (!state || !group._connected)
        return std::nullopt;
    PeerMessage post(PeerMessage::Type::Post, group.groupID());
    post.id = messageIdentity();
    post.body = message;
    const QByteArray bytes = post.encode();
    // Tested on the encoded form, and before the post is remembered or sent, so a refused post
    // leaves no trace.
    if (bytes.size() > _settings.maxMessageBytes) {
        qWarning("peer: a post of %lld bytes is larger than any peer takes; not sent",
                 static_cast<long long>(bytes.size()));
        return std::nullopt;
    }
    // Our own post is remembered too, so it is not reported to us if a neighbour passes it back.
    rememberPost(*state, post.id);
    // Encoded once for all neighbours. at() relies on the rule that a neighbour is in _remotes:
    // dropRemote removes it from each group before it erases the entry.
    for (const QString& peerID : state->neighbors)
        _remotes.at(peerID).link->send(bytes);
    return post.id;
}

QString PeerCore::nearestTo(const GroupState& state, const QString& address) const {
    // We are the first candidate, and a neighbour has to be strictly closer to replace us. With no
    // neighbours the answer is ourselves.
    QString nearest = _nearID;
    RingPoint best = ringDistance(groupAddressOf(_nearID), address);
    for (const QString& peerID : state.neighbors) {
        const RingPoint distance = ringDistance(_remotes.at(peerID).address, address);
        if (distance < best) {
            best = distance;
            nearest = peerID;
        }
    }
    return nearest;
}

void PeerCore::deliverDirected(GroupState& state, const QString& from, const QString& address,
                               const Amf3Value& body) {
    PeerStatus status{PeerStatusCode::SendToNotify};
    status.message = body;
    status.groupAddress = from;
    // Judged from our own neighbours: true when none of them is closer to the address than we are.
    status.fromLocal = nearestTo(state, address) == _nearID;
    reportGroup(state, status);
}

std::optional<QString> PeerCore::sendToNearest(PeerGroup& group, const Amf3Value& message,
                                               const QString& address) {
    GroupState* state = stateOf(group);
    if (!state || !group._connected)
        return std::nullopt;
    const QString id = messageIdentity();
    // Chosen from what we know, ourselves and our neighbours. The message goes one step; the
    // receiver reports it and does not pass it on by itself.
    const QString nearest = nearestTo(*state, address);
    if (nearest == _nearID) {
        // We are the destination: delivered like any other, once this call has returned.
        defer([weak = weak_from_this(), groupID = group.groupID(), message, address] {
            auto core = weak.lock();
            if (!core)
                return;
            // Looked up again by ID, because the group may have been left before the queued call
            // runs.
            if (GroupState* current = core->stateOf(groupID))
                core->deliverDirected(*current, core->localGroupAddress(), address, message);
        });
        return id;
    }
    PeerMessage directed(PeerMessage::Type::Directed, group.groupID());
    directed.id = id;
    directed.address = address;
    directed.body = message;
    sendTo(nearest, directed);
    return id;
}

std::optional<QString> PeerCore::sendToNeighbor(PeerGroup& group, const Amf3Value& message,
                                                PeerGroup::SendMode mode) {
    GroupState* state = stateOf(group);
    if (!state || !group._connected)
        return std::nullopt;
    // The neighbour just above (or below) us on the ring.
    const RingPoint own = ringPoint(localGroupAddress());
    QString chosen;
    RingPoint best{};
    for (const QString& peerID : state->neighbors) {
        const RingPoint point = ringPoint(_remotes.at(peerID).address);
        // A directed distance that wraps round the ring. On 256 points with us at 250, a neighbour
        // at 5 is 11 steps up and 245 steps down. The neighbour above the highest address is
        // therefore the lowest one.
        const RingPoint step =
            mode == PeerGroup::SendMode::NextIncreasing ? minus(point, own) : minus(own, point);
        // The first neighbour is taken whatever its distance, because best starts at zero and
        // nothing would be smaller.
        if (chosen.isEmpty() || step < best) {
            best = step;
            chosen = peerID;
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;
    PeerMessage directed(PeerMessage::Type::Directed, group.groupID());
    directed.id = messageIdentity();
    // Addressed to the neighbour's own place on the ring. Its distance there is zero, so the
    // receiver reports the message as meant for itself.
    directed.address = _remotes.at(chosen).address;
    directed.body = message;
    sendTo(chosen, directed);
    return directed.id;
}

// ---- object replication ------------------------------------------------------------------------

bool PeerCore::rangeAllowed(qint64 first, qint64 last) const {
    // Both ends count, so with a limit of 100 the range 0-99 is accepted and 0-100 refused. Local
    // calls and messages from peers pass the same test.
    if (first < 0 || last < first || last - first + 1 > _settings.maxReplicationRange) {
        qWarning("peer: replication range %lld-%lld refused", static_cast<long long>(first),
                 static_cast<long long>(last));
        return false;
    }
    return true;
}

bool PeerCore::changeHave(PeerGroup& group, qint64 first, qint64 last, bool have) {
    GroupState* state = stateOf(group);
    if (!state || !group._connected || !rangeAllowed(first, last))
        return false;
    // Taken out before it is added, so the stored ranges never overlap. Holding 1-10 and adding
    // 5-12 gives 1-4 and 5-12; neighbouring ranges are not merged.
    subtract(state->have, first, last);
    if (have)
        state->have.push_back({first, last});
    PeerMessage message(have ? PeerMessage::Type::Have : PeerMessage::Type::NoHave, group.groupID());
    message.first = first;
    message.last = last;
    // Neighbours that arrive later learn the held ranges from greet.
    for (const QString& peerID : state->neighbors)
        sendTo(peerID, message);
    return true;
}

bool PeerCore::changeWant(PeerGroup& group, qint64 first, qint64 last, bool want) {
    GroupState* state = stateOf(group);
    if (!state || !group._connected || !rangeAllowed(first, last))
        return false;
    // One step per index; rangeAllowed has bounded how many there can be.
    for (qint64 index = first; index <= last; ++index) {
        if (!want) {
            state->wanted.erase(index);
            // Without this entry an answer still on its way matches nothing and is ignored.
            state->fetching.erase(index);
        } else if (state->wanted.size() < MAX_WANTED) {
            // Wanting an index twice keeps one entry. Once MAX_WANTED indices are held, further
            // ones are left out.
            state->wanted.insert(index);
        }
    }
    if (want)
        requestWanted(*state);
    return true;
}

void PeerCore::requestWanted(GroupState& state) {
    const QString groupID = state.group->groupID();
    for (qint64 index : state.wanted) {
        // Creates an empty entry for an index seen for the first time; it is removed again below
        // if nobody can be asked.
        PendingFetch& fetch = state.fetching[index];
        // A peer has already been asked and has not answered yet, so calling this method
        // repeatedly does not repeat requests.
        if (!fetch.peerID.isEmpty())
            continue;
        for (auto it = state.remoteHave.begin(); it != state.remoteHave.end(); ++it) {
            // A peer that denied this index is not asked again while the fetch lasts, even though
            // its announced range still covers it.
            if (fetch.denied.contains(it.key()) || !contains(it.value(), index))
                continue;
            fetch.peerID = it.key();
            // A number of its own for each attempt, so a late answer to an earlier attempt can be
            // told from the current one.
            fetch.requestID = _nextRequestID++;
            PeerMessage request(PeerMessage::Type::Request, groupID);
            request.requestID = fetch.requestID;
            request.index = index;
            sendTo(fetch.peerID, request);
            break;
        }
        // An entry with neither a peer nor a denial carries no information. One with denials
        // stays, because handleReplication uses it to tell that the attempts are used up.
        if (fetch.peerID.isEmpty() && fetch.denied.isEmpty())
            state.fetching.erase(index);
    }
}

void PeerCore::handleReplication(GroupState& state, Remote& remote, const PeerMessage& message) {
    using Type = PeerMessage::Type;
    const QString groupID = state.group->groupID();
    switch (message.type) {
    case Type::Have:
    case Type::NoHave: {
        if (!rangeAllowed(message.first, message.last))
            break;
        std::vector<Range>& ranges = state.remoteHave[remote.peerID];
        // Applies to both messages: for NoHave it is the whole work, for Have it prevents overlaps
        // before the new range is added.
        subtract(ranges, message.first, message.last);
        if (message.type == Type::Have && ranges.size() < MAX_RANGES_PER_PEER)
            ranges.push_back({message.first, message.last});
        // New ranges may cover something we have been waiting for.
        requestWanted(state);
        break;
    }
    case Type::Request: {
        const auto open = std::count_if(_incoming.begin(), _incoming.end(), [&remote](const auto& entry) {
            return entry.second.peerID == remote.peerID;
        });
        // An index we do not hold is denied at once, so the asking peer can turn to someone else.
        if (!contains(state.have, message.index) || open >= MAX_OPEN_REQUESTS_PER_PEER) {
            PeerMessage deny(Type::Deny, groupID);
            deny.requestID = message.requestID;
            deny.index = message.index;
            sendTo(remote.peerID, deny);
            break;
        }
        // Peers number their requests independently, so two may use the same number. The group
        // sees ours, and the peer's is stored to be sent back with the answer.
        const qint64 requestID = _nextRequestID++;
        _incoming[requestID] = {remote.peerID, groupID, message.requestID, message.index};
        PeerStatus status{PeerStatusCode::ReplicationRequest};
        status.index = message.index;
        status.requestID = requestID;
        reportGroup(state, status);
        break;
    }
    case Type::Object:
    case Type::Deny: {
        const auto found = state.fetching.find(message.index);
        // The answer must come from the peer that was asked and carry the number of the current
        // attempt. Unasked, late and repeated answers fail here.
        if (found == state.fetching.end() || found->second.peerID != remote.peerID ||
            found->second.requestID != message.requestID)
            break;
        if (message.type == Type::Object) {
            // Both entries go before the result is reported, so a handler that wants the index
            // again starts a fresh fetch.
            state.fetching.erase(found);
            state.wanted.erase(message.index);
            PeerStatus status{PeerStatusCode::ReplicationFetchResult};
            status.index = message.index;
            status.message = message.body;
            reportGroup(state, status);
            break;
        }
        found->second.denied.insert(remote.peerID);
        found->second.peerID.clear();
        // Tries the next holder. If A and B both have index 7 and A denies, B is asked here and
        // the fetch goes on; if B denies too, no peer is left and the test below reports the
        // failure.
        requestWanted(state);
        // Looked up again, since requestWanted works on this same table.
        const auto retried = state.fetching.find(message.index);
        if (retried != state.fetching.end() && retried->second.peerID.isEmpty()) {
            // Nobody else has it: failed until someone announces it again.
            state.fetching.erase(retried);
            state.wanted.erase(message.index);
            PeerStatus status{PeerStatusCode::ReplicationFetchFailed};
            status.index = message.index;
            reportGroup(state, status);
        }
        break;
    }
    default:
        break;
    }
}

void PeerCore::answerRequest(PeerGroup& group, qint64 requestID, const Amf3Value* object) {
    const auto found = _incoming.find(requestID);
    // An unknown number, one already answered, or one from a peer that has gone finds no entry.
    // The group must match too, so a request cannot be answered through another group.
    if (found == _incoming.end() || found->second.group != group.groupID())
        return;
    const IncomingRequest request = found->second;
    // Removed before the answer is sent: each request is answered at most once. The copy above
    // keeps its data.
    _incoming.erase(found);
    PeerMessage answer(object ? PeerMessage::Type::Object : PeerMessage::Type::Deny, request.group);
    answer.requestID = request.remoteRequestID;
    answer.index = request.index;
    if (object)
        answer.body = *object;
    // An object that is too large becomes a Deny with an empty body, so the peer can ask someone
    // else instead of waiting for an answer that never comes.
    if (object && answer.encode().size() > _settings.maxMessageBytes) {
        qWarning("peer: replication object %lld is larger than any peer takes; denied",
                 static_cast<long long>(request.index));
        answer.type = PeerMessage::Type::Deny;
        answer.body = Amf3Value();
    }
    sendTo(request.peerID, answer);
}

// ---- streams -----------------------------------------------------------------------------------

template <class Visit> void PeerCore::forEachStream(Visit visit) {
    // Callbacks may open or close streams: walk a snapshot.
    std::vector<std::shared_ptr<PeerStream>> streams;
    // Streams nobody holds any more are removed from the list on the way. The snapshot holds
    // strong references, so a stream released by a handler stays valid until the walk ends.
    for (auto it = _streams.begin(); it != _streams.end();) {
        if (auto stream = it->lock()) {
            streams.push_back(std::move(stream));
            ++it;
        } else {
            it = _streams.erase(it);
        }
    }
    for (const auto& stream : streams)
        visit(*stream);
}

std::shared_ptr<PeerStream> PeerCore::makeStream(PeerStream::Kind kind, const QString& groupID,
                                                 const QString& peerID) {
    auto stream = std::make_shared<PeerStream>(weak_from_this(), kind, groupID, peerID);
    // Remembered weakly: the returned pointer is what keeps the stream alive.
    _streams.push_back(stream);
    return stream;
}

std::shared_ptr<PeerStream> PeerCore::openGroupStream(const QString& descriptorText) {
    const auto descriptor = GroupDescriptor::fromText(descriptorText);
    if (!descriptor)
        return nullptr;
    const GroupState* state = stateOf(descriptor->groupID());
    // A group still waiting for its join result has a state but is not connected, and gives no
    // stream.
    if (!state || !state->group->_connected)
        return nullptr;
    return makeStream(PeerStream::Kind::Group, descriptor->groupID(), QString());
}

std::shared_ptr<PeerStream> PeerCore::openDirectStream(const QString& peerID) {
    if (!_connected)
        return nullptr;
    return makeStream(peerID.isEmpty() ? PeerStream::Kind::DirectPublish : PeerStream::Kind::DirectPlay,
                      QString(), peerID);
}

std::shared_ptr<PeerStream> PeerCore::publishedStream(const QString& groupID, const QString& name) const {
    // Kind and group must both match, so a direct stream and a group stream may carry the same
    // name without being confused. If several match, the earliest in the list is returned.
    const PeerStream::Kind kind =
        groupID.isEmpty() ? PeerStream::Kind::DirectPublish : PeerStream::Kind::Group;
    for (const auto& weak : _streams) {
        auto stream = weak.lock();
        if (stream && stream->_kind == kind && stream->_groupID == groupID && stream->_publishedName == name)
            return stream;
    }
    return nullptr;
}

void PeerCore::publish(PeerStream& stream, const QString& name) {
    // Streams made to play or to serve one subscriber cannot publish, and an empty or overlong
    // name is ignored without a status.
    if (stream._kind == PeerStream::Kind::DirectPlay || stream._kind == PeerStream::Kind::DirectSubscriber ||
        name.isEmpty() || name.size() > PeerMessage::MAX_TEXT)
        return;
    if (!stream._publishedName.isEmpty() && stream._publishedName != name) {
        stream._publishedName.clear();
        closeStream(stream);
    }
    stream._publishedName = name;
    // Creates the entry if there is none. One made earlier by attach() is kept, with its encoders.
    _published[&stream];
    if (stream._kind == PeerStream::Kind::Group) {
        if (GroupState* state = stateOf(stream._groupID)) {
            PeerMessage announce(PeerMessage::Type::Publish, stream._groupID);
            announce.name = name;
            // Peers that become neighbours later are told by greet.
            for (const QString& peerID : state->neighbors)
                sendTo(peerID, announce);
        }
    }
    PeerStatus status{PeerStatusCode::StreamPublishStart};
    status.streamName = name;
    reportStream(stream, status);
}

void PeerCore::routeMedia(Published& published, Remote& remote, bool send) {
    // One media stream per peer and direction: the newest player's wins.
    const auto route = [send](MediaEncoder* encoder, MediaEncoder*& sender, GstElement* input) {
        if (!encoder)
            return;
        if (send) {
            // Another encoder is feeding this input: it has to stop before the new one starts, or
            // both would push into the same input.
            if (sender && sender != encoder)
                sender->removeTarget(input);
            sender = encoder;
            encoder->addTarget(input);
        } else if (sender == encoder) {
            // Undone only if the input is still fed by this encoder. If a newer stream has taken
            // it over, its route stays.
            encoder->removeTarget(input);
            sender = nullptr;
        }
    };
    route(published.audio.get(), remote.audioSender, remote.link->audioInput());
    route(published.video.get(), remote.videoSender, remote.link->videoInput());
}

void PeerCore::routeAllMedia(PeerStream& stream, bool send) {
    const auto found = _published.find(&stream);
    if (found == _published.end())
        return;
    // A subscriber is in _remotes as long as it is listed, because dropRemote unlists it first.
    // While the stream is paused, a request to send removes routes instead.
    for (const QString& peerID : found->second.subscribers)
        routeMedia(found->second, _remotes.at(peerID), send && !stream._paused);
}

void PeerCore::addSubscriber(PeerStream& stream, Remote& remote) {
    const auto found = _published.find(&stream);
    if (found == _published.end())
        return;
    // Read before the insert, which would make the answer always false.
    const bool isNew = !found->second.subscribers.contains(remote.peerID);
    found->second.subscribers.insert(remote.peerID);
    // Done for a repeated Play as well: it takes the peer's input back if another stream had taken
    // it.
    if (!stream._paused)
        routeMedia(found->second, remote, true);
    if (!isNew)
        return;
    // The publisher learns of its new player, so it can tell it at once what the stream carries.
    PeerStatus status{PeerStatusCode::StreamPeerConnect};
    status.streamName = stream._publishedName;
    status.peerID = remote.peerID;
    reportStream(stream, status);
}

void PeerCore::removeSubscriber(PeerStream& stream, const QString& peerID) {
    const auto found = _published.find(&stream);
    // A stream without an entry or a peer that was not subscribed has no route to take down.
    if (found == _published.end() || !found->second.subscribers.remove(peerID))
        return;
    routeMedia(found->second, _remotes.at(peerID), false);
}

void PeerCore::attach(PeerStream& stream, MediaSource::Kind kind, const std::optional<MediaSource>& source) {
    if (stream._kind != PeerStream::Kind::Group)
        return;
    // The remotes keep plain pointers to the encoder that feeds them, so it is detached from all
    // of them before it is destroyed below.
    routeAllMedia(stream, false);
    // Creates the entry when a source is attached before publish(), so the encoder is ready when
    // the first player arrives.
    Published& published = _published[&stream];
    std::unique_ptr<MediaEncoder>& encoder =
        kind == MediaSource::Kind::Audio ? published.audio : published.video;
    // The old capture ends before the new one is built, so the two do not hold the same device at
    // once.
    encoder.reset();
    // No source, or one of the other kind, leaves the stream without this medium.
    if (source && source->kind == kind)
        encoder = std::make_unique<MediaEncoder>(*source);
    routeAllMedia(stream, true);
}

void PeerCore::setPaused(PeerStream& stream, bool paused) {
    if (stream._paused == paused)
        return;
    // Taken down under the old flag and set up again under the new one. When pausing, the second
    // call finds nothing left to route; when resuming, it reconnects the subscribers, who stay
    // listed throughout.
    routeAllMedia(stream, false);
    stream._paused = paused;
    routeAllMedia(stream, true);
}

void PeerCore::play(PeerStream& stream, const QString& name) {
    if (stream._kind == PeerStream::Kind::DirectPublish || stream._kind == PeerStream::Kind::DirectSubscriber)
        return;
    // The old stream is stopped first, while its name and peer are still known, even if the same
    // name is played again.
    stopPlaying(stream);
    // The name "null" means play nothing, so it acts as a stop.
    stream._playedName = name == QLatin1String("null") ? QString() : name;
    if (!stream._playedName.isEmpty())
        startPlaying(stream);
}

void PeerCore::startPlaying(PeerStream& stream) {
    // A direct stream knows its peer from the start; a group stream finds the publisher by name in
    // the table of announced streams.
    QString publisher = stream._kind == PeerStream::Kind::DirectPlay ? stream._peerID : QString();
    if (stream._kind == PeerStream::Kind::Group) {
        const GroupState* state = stateOf(stream._groupID);
        if (!state)
            return;
        publisher = state->remoteStreams.value(stream._playedName);
    }
    const auto remote = _remotes.find(publisher);
    if (publisher.isEmpty() || remote == _remotes.end())
        return; // played once it is announced
    stream._peerID = publisher;
    // Searches for the weak pointer that belongs to this stream, since a plain reference gives
    // none to store. It makes this stream the one that receives the peer's frames and sound level,
    // in place of an earlier one.
    auto self =
        std::find_if(_streams.begin(), _streams.end(), [&stream](const std::weak_ptr<PeerStream>& weak) {
            return weak.lock().get() == &stream;
        });
    if (self != _streams.end())
        remote->second.playing = *self;
    // The link has one volume for all it plays, so it takes that of the stream now playing.
    remote->second.link->setVolume(stream._volume);
    PeerMessage play(PeerMessage::Type::Play, stream._groupID);
    play.name = stream._playedName;
    sendTo(publisher, play);
    PeerStatus status{PeerStatusCode::StreamPlayStart};
    status.streamName = stream._playedName;
    status.peerID = publisher;
    reportStream(stream, status);
}

void PeerCore::stopPlaying(PeerStream& stream) {
    // Without a peer the stream was merely waiting for its name, so there is nothing to stop and
    // no status to report.
    if (stream._playedName.isEmpty() || stream._peerID.isEmpty())
        return;
    const auto remote = _remotes.find(stream._peerID);
    if (remote != _remotes.end()) {
        PeerMessage stop(PeerMessage::Type::Stop, stream._groupID);
        stop.name = stream._playedName;
        sendTo(stream._peerID, stop);
        // Another stream may have taken over this peer's media since; its playback and volume are
        // then left alone.
        if (remote->second.playing.lock().get() == &stream) {
            remote->second.playing.reset();
            remote->second.link->setVolume(0);
        }
    }
    // A group stream finds its publisher afresh each time. A direct stream keeps its peer, so it
    // can play from it again.
    if (stream._kind == PeerStream::Kind::Group)
        stream._peerID.clear();
    PeerStatus status{PeerStatusCode::StreamPlayStop};
    status.streamName = stream._playedName;
    reportStream(stream, status);
}

void PeerCore::closeStream(PeerStream& stream) {
    // Comes before the name is cleared, because the Stop message carries it.
    stopPlaying(stream);
    stream._playedName.clear();
    const auto found = _published.find(&stream);
    if (found != _published.end()) {
        // The encoders die with the entry erased below, so no remote may still point to them.
        routeAllMedia(stream, false);
        _published.erase(found);
    }
    if (stream._kind == PeerStream::Kind::Group && !stream._publishedName.isEmpty()) {
        if (GroupState* state = stateOf(stream._groupID)) {
            PeerMessage withdraw(PeerMessage::Type::Unpublish, stream._groupID);
            withdraw.name = stream._publishedName;
            for (const QString& peerID : state->neighbors)
                sendTo(peerID, withdraw);
        }
    }
    // Cleared last, because the Unpublish above needs the name.
    stream._publishedName.clear();
}

bool PeerCore::send(PeerStream& stream, const QString& handler, const std::vector<Amf3Value>& arguments) {
    // A paused stream sends no messages either, and a call with more arguments than a message may
    // hold is refused as a whole.
    if (stream._paused || arguments.size() > static_cast<size_t>(PeerMessage::MAX_ARGUMENTS))
        return false;
    PeerMessage message(PeerMessage::Type::StreamMessage, stream._groupID);
    message.name = stream._publishedName;
    message.handler = handler;
    message.arguments = arguments;
    QSet<QString> receivers;
    if (stream._kind == PeerStream::Kind::DirectSubscriber) {
        // After the peer has sent Stop this is an empty identity, which sendTo does not find, so
        // the result is false.
        receivers.insert(stream._peerID);
    } else if (const auto found = _published.find(&stream); found != _published.end()) {
        // A copy, so the loop below does not depend on the subscriber list staying unchanged.
        receivers = found->second.subscribers;
    }
    bool sent = false;
    // sendTo stands first in the expression, so it runs for each receiver even after one has
    // succeeded. The result is true if at least one link took the message.
    for (const QString& peerID : receivers)
        sent = sendTo(peerID, message) || sent;
    return sent;
}

void PeerCore::setVolume(PeerStream& stream, double volume) {
    const auto remote = _remotes.find(stream._peerID);
    // Applied at once only while this stream is the one playing from the peer; otherwise it would
    // change the volume of another. startPlaying sets the stream's volume when it takes over.
    if (remote != _remotes.end() && remote->second.playing.lock().get() == &stream)
        remote->second.link->setVolume(volume);
}

} // namespace vorel::platform
