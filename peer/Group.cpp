// SPDX-License-Identifier: MIT
#include "peer/Group.h"

#include "peer/RTMFP.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerStatus.h"
#include "platform/peer/PeerStream.h"
#include "room/Setting.h"
#include "ui/Log.h"

#include <algorithm>

namespace vorel {

using platform::Amf3Value;
using platform::PeerStatus;
using platform::PeerStatusCode;

namespace {

const QString SETTING_GROUP = QStringLiteral("Group");
const QString KEY_MASTER_VOLUME = QStringLiteral("masterVolume");

// Every group's stream records: the master volume reaches all of them.
std::vector<std::shared_ptr<GroupStreamRecord>>& allStreamRecords() {
    // Shared by all groups in the process. The list owns its records, so a group has to take its
    // own out again or setMasterVolume() would go on driving their streams.
    static std::vector<std::shared_ptr<GroupStreamRecord>> records;
    return records;
}

// A record that is not in the list is left alone, so removing it twice does no harm.
void removeFirst(std::vector<std::shared_ptr<GroupStreamRecord>>& records,
                 const std::shared_ptr<GroupStreamRecord>& record) {
    const auto found = std::find(records.begin(), records.end(), record);
    if (found != records.end())
        records.erase(found);
}

// Gives null when the connection is already gone, which is why the methods below test handle
// before using it.
std::shared_ptr<platform::PeerGroup> join(const std::weak_ptr<RTMFP>& rtmfp,
                                          const platform::GroupDescriptor& descriptor) {
    const std::shared_ptr<RTMFP> connection = rtmfp.lock();
    return connection ? connection->connection().joinGroup(descriptor.toText(false)) : nullptr;
}

} // namespace

// The parameters share the members' names and have been moved from by the time join() runs, so
// this-> is needed to read the members. That also requires handle to be declared after rtmfp and
// descriptor, since members are initialised in declaration order.
Group::Group(std::weak_ptr<RTMFP> rtmfp, platform::GroupDescriptor descriptor)
    : rtmfp(std::move(rtmfp)), descriptor(std::move(descriptor)),
      handle(join(this->rtmfp, this->descriptor)) {
    if (handle)
        handle->onStatus = [this](const PeerStatus& status) { _onStatus(status); };
}

Group::~Group() {
    // The callback holds a plain this pointer and the handle may be shared, so it is detached
    // before the group goes away.
    if (handle)
        handle->onStatus = nullptr;
    for (const auto& record : ownStreamRecords)
        removeFirst(allStreamRecords(), record);
}

// handle is used here with no null test of its own, so _canSend() has to be false whenever handle
// is null. The other sending methods rely on the same rule.
std::optional<QString> Group::post(const Amf3Value& message) {
    if (!_canSend())
        return std::nullopt;
    return handle->post(message);
}

std::optional<QString> Group::sendToNeighbor(const Amf3Value& message, platform::PeerGroup::SendMode mode) {
    if (!_canSend())
        return std::nullopt;
    return handle->sendToNeighbor(message, mode);
}

std::optional<QString> Group::sendToNearest(const Amf3Value& message, const QString& groupAddress) {
    if (!_canSend() || message.type() != Amf3Value::Type::Object)
        return std::nullopt;
    // The destination is written into a copy of the message, because a peer that merely relays it
    // reads the address from there (see SendToNotify in _onStatus). An address already present is
    // overwritten, so the receiver does not meet two.
    platform::Amf3Object addressed = message.object();
    const auto existing =
        std::find_if(addressed.dynamicMembers.begin(), addressed.dynamicMembers.end(),
                     [](const platform::Amf3Member& member) { return member.name == TO_GROUP_ADDRESS; });
    if (existing != addressed.dynamicMembers.end())
        existing->value = groupAddress;
    else
        addressed.dynamicMembers.push_back({TO_GROUP_ADDRESS, groupAddress});
    return handle->sendToNearest(Amf3Value(std::move(addressed)), groupAddress);
}

std::optional<QString> Group::convertPeerIDToGroupAddress(const QString& peerID) const {
    if (!_canSend())
        return std::nullopt;
    return handle->convertPeerIDToGroupAddress(peerID);
}

void Group::multicastPublish(const QString& name) {
    const std::shared_ptr<RTMFP> connection = rtmfp.lock();
    if (!connection)
        return;
    // An open stream is used again for a further publish. Opening may fail and leave it null,
    // hence the second test.
    if (!groupPublishStream)
        groupPublishStream = connection->connection().openGroupStream(descriptor.toText(true));
    // The runtime sends sound on its own track, reliably ordered by RTP; nothing to ask for.
    if (groupPublishStream)
        groupPublishStream->publish(name);
}

void Group::multicastUnpublish() {
    if (!groupPublishStream)
        return;
    groupPublishStream->pause();
    groupPublishStream->close();
    // Dropping the stream makes the next multicastPublish() open a new one instead of publishing
    // on a closed one.
    groupPublishStream.reset();
}

void Group::setReplicationObject(qint64 index, const Amf3Value& object) {
    // Stored before it is announced: a request that follows the announcement then finds the object
    // and is answered by _onReplicationRequest.
    replicationStore[index] = object;
    addHaveObject(index, index);
}

void Group::addHaveObject(qint64 first, qint64 last) {
    if (handle)
        handle->addHaveObjects(first, last);
}

void Group::removeHaveObject(qint64 first, qint64 last) {
    if (handle)
        handle->removeHaveObjects(first, last);
}

void Group::wantReplicationObject(qint64 first, qint64 last) {
    if (handle)
        handle->addWantObjects(first, last);
}

// Both ends are included: with 2, 5 and 9 stored, the range 3 to 9 removes 5 and 9. first must not
// be greater than last, since erase() needs its iterators in order. The announcement is withdrawn
// before the objects go, so peers are not offered something already erased.
void Group::removeReplicationObject(qint64 first, qint64 last) {
    removeHaveObject(first, last);
    // Walk what is stored, not the range: a range may be far larger than the store.
    replicationStore.erase(replicationStore.lower_bound(first), replicationStore.upper_bound(last));
}

void Group::answerReplicationRequest(qint64 requestID, const Amf3Value& object) {
    if (handle)
        handle->writeRequestedObject(requestID, object);
}

void Group::denyReplicationRequest(qint64 requestID) {
    if (handle)
        handle->denyRequestedObject(requestID);
}

// Closes the whole connection, which affects whatever else uses it, and then leaves the group.
// dispose() leaves the group but keeps the connection open.
void Group::close() {
    if (const std::shared_ptr<RTMFP> connection = rtmfp.lock())
        connection->close();
    if (handle)
        handle->leave();
}

void Group::dispose() {
    if (groupPublishStream) {
        groupPublishStream->close();
        groupPublishStream.reset();
    }
    if (handle)
        handle->leave();
    // From here on the master volume no longer reaches this group's streams. The shared list is
    // trimmed first, as it is this group's own list that tells which records to remove.
    for (const auto& record : ownStreamRecords)
        removeFirst(allStreamRecords(), record);
    ownStreamRecords.clear();
}

double Group::masterVolume() {
    platform::StoreRecord group = Setting::getSetting(SETTING_GROUP);
    const QVariant stored = group.value(KEY_MASTER_VOLUME);
    bool isNumber = false;
    const double volume = stored.toDouble(&isNumber);
    // Reading can also write: a missing or non-numeric value is replaced in the settings by the
    // default. Text that parses as a number is accepted.
    if (!stored.isValid() || !isNumber) {
        group.setValue(KEY_MASTER_VOLUME, DEFAULT_MASTER_VOLUME);
        return DEFAULT_MASTER_VOLUME;
    }
    return volume;
}

// Going from 0.5 to 0 switches playing streams to SILENT_PLAY_NAME; going on to 0.8 plays them
// again under their own names and sets the volume to 0.8. A negative volume is treated like 0.
void Group::setMasterVolume(double volume) {
    if (volume == masterVolume())
        return;
    Setting::getSetting(SETTING_GROUP).setValue(KEY_MASTER_VOLUME, volume);
    for (const auto& record : allStreamRecords()) {
        if (volume > 0) {
            // The flag keeps a plain change of volume, such as 0.5 to 0.8, from restarting a
            // stream that is already playing.
            if (!record->playing) {
                record->stream->play(record->playName);
                record->playing = true;
            }
            record->stream->setVolume(volume);
        } else if (record->playing) {
            record->stream->play(SILENT_PLAY_NAME);
            record->playing = false;
        }
    }
}

// groupConnected is updated before the callback runs, so the callback sees the new state.
void Group::_onJoinResult(const PeerStatus& status) {
    switch (status.code) {
    case PeerStatusCode::GroupConnectSuccess:
        groupConnected = true;
        if (onGroupConnectSuccess)
            onGroupConnectSuccess();
        break;
    case PeerStatusCode::GroupConnectFailed:
        groupConnected = false;
        if (onGroupConnectFailed)
            onGroupConnectFailed();
        break;
    case PeerStatusCode::GroupConnectRejected:
        groupConnected = false;
        if (onGroupConnectRejected)
            onGroupConnectRejected();
        break;
    default:
        break;
    }
}

void Group::_onStatus(const PeerStatus& status) {
    switch (status.code) {
    case PeerStatusCode::PostingNotify:
        // A message with an INTERNAL_PROCESS member belongs to the group itself and is kept from
        // onPostNotify, even when its kind is not recognised.
        if (const Amf3Value& internal = status.message.member(INTERNAL_PROCESS);
            internal.type() != Amf3Value::Type::Undefined) {
            if (internal.type() == Amf3Value::Type::String && internal.toString() == FILE_HAVE_NOTIFY) {
                const Amf3Value& index = status.message.member(QStringLiteral("index"));
                // A peer has announced an object, so this side asks for it: index 7 wants the
                // range 7 to 7. An index that is not a number is ignored.
                if (index.isNumber())
                    wantReplicationObject(qint64(index.toDouble()), qint64(index.toDouble()));
            }
        } else if (onPostNotify) {
            onPostNotify(status.message, status.messageID);
        }
        break;
    case PeerStatusCode::ReplicationRequest:
        _onReplicationRequest(status.index, status.requestID);
        break;
    // The fetched object goes to the callback and is not put into replicationStore here. To serve
    // it to other peers in turn, the owner has to pass it to setReplicationObject().
    case PeerStatusCode::ReplicationFetchResult:
        Log::add(QStringLiteral("レプリケーション完了 id:") + QString::number(status.index));
        if (onFileReplivationResult)
            onFileReplivationResult(status.message, status.index);
        break;
    case PeerStatusCode::ReplicationFetchFailed:
        Log::add(QStringLiteral("レプリケーション失敗:") + QString::number(status.index));
        if (onFileReplicationFailed)
            onFileReplicationFailed(status.index);
        break;
    case PeerStatusCode::SendToNotify:
        Log::add(QStringLiteral("_onSendToNotify fromLocal:") +
                 (status.fromLocal ? QStringLiteral("true") : QStringLiteral("false")));
        if (!status.fromLocal) {
            // Not the nearest: pass it on, unchanged, towards its destination.
            const Amf3Value& destination = status.message.member(TO_GROUP_ADDRESS);
            // Calls the handle directly, because the message already carries its destination. One
            // without a text address cannot be routed and goes no further.
            if (_canSend() && destination.type() == Amf3Value::Type::String)
                handle->sendToNearest(status.message, destination.toString());
        } else if (onSendToNotify) {
            onSendToNotify(status.message, status.groupAddress, status.fromLocal);
        }
        break;
    case PeerStatusCode::NeighborConnect:
        // The list is brought up to date before the callback, here and on disconnect, so a
        // callback that reads it sees the current neighbours.
        neighborList.push_back({status.groupAddress, status.peerID});
        if (onNeighborConnect)
            onNeighborConnect(status.groupAddress, status.peerID);
        break;
    case PeerStatusCode::NeighborDisconnect: {
        const auto found =
            std::find_if(neighborList.begin(), neighborList.end(),
                         [&](const Neighbor& neighbor) { return neighbor.peerID == status.peerID; });
        if (found != neighborList.end())
            neighborList.erase(found);
        if (onNeighborDisconnect)
            onNeighborDisconnect(status.groupAddress, status.peerID);
        break;
    }
    case PeerStatusCode::MulticastStreamPublishNotify:
        _onStreamAnnounced(status.streamName);
        break;
    case PeerStatusCode::MulticastStreamUnpublishNotify:
        _onStreamWithdrawn(status.streamName);
        break;
    default:
        Log::add(QStringLiteral("見定義のネットグループステータス:") + status.text());
        break;
    }
}

// Tries three ways in turn: a stored object is sent at once, otherwise the owner decides, and with
// no owner callback the request is denied. The callback gets requestID because
// answerReplicationRequest() and denyReplicationRequest() need it to settle the request.
void Group::_onReplicationRequest(qint64 index, qint64 requestID) {
    if (const auto stored = replicationStore.find(index); stored != replicationStore.end()) {
        Log::add(QStringLiteral("レプリケーションの要求(自動回答):") + QString::number(index));
        answerReplicationRequest(requestID, stored->second);
    } else if (onFileReplicationRequest) {
        Log::add(QStringLiteral("レプリケーションの要求(手動解答):") + QString::number(index));
        onFileReplicationRequest(index, requestID);
    } else {
        Log::add(QStringLiteral("レプリケーションの要求(拒否):") + QString::number(index));
        denyReplicationRequest(requestID);
    }
}

void Group::_onStreamAnnounced(const QString& name) {
    const std::shared_ptr<RTMFP> connection = rtmfp.lock();
    if (!connection)
        return;
    auto record = std::make_shared<GroupStreamRecord>();
    record->descriptorText = descriptor.toText(true);
    record->stream = connection->connection().openGroupStream(record->descriptorText);
    // Returning before the lists are touched leaves an earlier stream of the same name running
    // when the new one cannot be opened.
    if (!record->stream)
        return;
    record->stream->bufferTime = 0;
    record->stream->maxBufferTime = 1;
    record->stream->backBufferTime = 1;
    record->playName = name;
    // A second announcement of a name replaces the first; its stream is not played twice.
    if (const auto previous = receivingStreams.find(name); previous != receivingStreams.end()) {
        // Taken out of the volume lists before it is closed, so setMasterVolume() cannot play a
        // replaced stream again. Its place in receivingStreams is overwritten below.
        _forgetRecord(previous->second);
        previous->second->stream->close();
    }
    receivingStreams[name] = record;
    const double volume = masterVolume();
    record->stream->setVolume(volume);
    // At volume 0 the stream is opened but not played. playName is kept in the record, so
    // setMasterVolume() can start it once the volume rises.
    if (volume > 0) {
        record->stream->play(name);
        record->playing = true;
    }
    allStreamRecords().push_back(record);
    ownStreamRecords.push_back(record);
    if (onMulticastStreamPublish)
        onMulticastStreamPublish(name, record->stream);
}

// The callback runs first, while the stream is still open and registered, and it runs even for a
// name that has no record here.
void Group::_onStreamWithdrawn(const QString& name) {
    if (onMulticastStreamUnpublish)
        onMulticastStreamUnpublish(name);
    const auto found = receivingStreams.find(name);
    if (found == receivingStreams.end())
        return;
    // This copy keeps the record alive: the map entry and both lists give up theirs before the
    // stream is closed.
    const std::shared_ptr<GroupStreamRecord> record = found->second;
    receivingStreams.erase(found);
    _forgetRecord(record);
    record->stream->close();
}

// Both lists have to change together. A record left in the shared one would still be driven by the
// master volume. The entry in receivingStreams is the caller's to erase or replace.
void Group::_forgetRecord(const std::shared_ptr<GroupStreamRecord>& record) {
    removeFirst(allStreamRecords(), record);
    removeFirst(ownStreamRecords, record);
}

} // namespace vorel
