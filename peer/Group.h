// SPDX-License-Identifier: MIT
#pragma once

#include "peer/Neighbor.h"
#include "platform/codec/Amf3Value.h"
#include "platform/peer/GroupDescriptor.h"
#include "platform/peer/PeerGroup.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::platform {
class PeerStream;
struct PeerStatus;
} // namespace vorel::platform

namespace vorel {

class RTMFP;

// A member's multicast stream as this device plays it.
struct GroupStreamRecord {
    // The group's descriptor text with authorisations, which opened the stream.
    QString descriptorText;
    std::shared_ptr<platform::PeerStream> stream;
    // The name the member published it under.
    QString playName;
    bool playing = false;
};

// One joined peer group: this member's own multicast stream, the streams of the other members,
// posting, directed routing, object replication and the neighbour list.
class Group {
public:
    static constexpr double DEFAULT_MASTER_VOLUME = 0.8;
    static inline const QString DEFAULT_PUBLISH_NAME = QStringLiteral("publishOnGroup");
    // A post that carries this field is bookkeeping of the group itself, never the owner's.
    static inline const QString INTERNAL_PROCESS = QStringLiteral("isInternalProccess");
    // ...with this value: a member announces it has the object of the post's "index".
    static inline const QString FILE_HAVE_NOTIFY = QStringLiteral("fileHaveNotify");
    static inline const QString TO_GROUP_ADDRESS = QStringLiteral("toGroupAddress");
    // The name playback switches to when the master volume is 0: nobody publishes it.
    static inline const QString SILENT_PLAY_NAME = QStringLiteral("null");

    // Joins the group of the descriptor on rtmfp's connection. Create through RTMFPGroup.
    Group(std::weak_ptr<RTMFP> rtmfp, platform::GroupDescriptor descriptor);
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    const std::weak_ptr<RTMFP> rtmfp;
    const platform::GroupDescriptor descriptor;
    // The joined group; none when the connection was not open.
    const std::shared_ptr<platform::PeerGroup> handle;
    std::shared_ptr<platform::PeerStream> groupPublishStream;
    bool groupConnected = false;
    std::map<QString, std::shared_ptr<GroupStreamRecord>> receivingStreams;
    std::vector<std::shared_ptr<GroupStreamRecord>> ownStreamRecords;
    std::map<qint64, platform::Amf3Value> replicationStore;
    std::vector<Neighbor> neighborList;

    std::function<void()> onGroupConnectSuccess;
    std::function<void()> onGroupConnectFailed;
    std::function<void()> onGroupConnectRejected;
    std::function<void(const platform::Amf3Value& message, const QString& messageID)> onPostNotify;
    std::function<void(const platform::Amf3Value& message, const QString& from, bool fromLocal)>
        onSendToNotify;
    std::function<void(const QString& groupAddress, const QString& peerID)> onNeighborConnect;
    std::function<void(const QString& groupAddress, const QString& peerID)> onNeighborDisconnect;
    std::function<void(const QString& name, const std::shared_ptr<platform::PeerStream>& stream)>
        onMulticastStreamPublish;
    std::function<void(const QString& name)> onMulticastStreamUnpublish;
    // Answer with answerReplicationRequest or denyReplicationRequest.
    std::function<void(qint64 index, qint64 requestID)> onFileReplicationRequest;
    std::function<void(const platform::Amf3Value& object, qint64 index)> onFileReplivationResult;
    std::function<void(qint64 index)> onFileReplicationFailed;

    // The sending operations give the message identity, or none (sending nothing) while the
    // group is not connected.
    std::optional<QString> post(const platform::Amf3Value& message);
    std::optional<QString> sendToNeighbor(const platform::Amf3Value& message,
                                          platform::PeerGroup::SendMode mode);
    // The message must be an object; its "toGroupAddress" becomes groupAddress, so members on the
    // way can pass it on.
    std::optional<QString> sendToNearest(const platform::Amf3Value& message, const QString& groupAddress);
    std::optional<QString> convertPeerIDToGroupAddress(const QString& peerID) const;

    void multicastPublish(const QString& name = DEFAULT_PUBLISH_NAME);
    void multicastUnpublish();

    void setReplicationObject(qint64 index, const platform::Amf3Value& object);
    void addHaveObject(qint64 first, qint64 last);
    void removeHaveObject(qint64 first, qint64 last);
    void wantReplicationObject(qint64 first, qint64 last);
    void removeReplicationObject(qint64 first, qint64 last);
    void answerReplicationRequest(qint64 requestID, const platform::Amf3Value& object);
    void denyReplicationRequest(qint64 requestID);

    // Closes the connection, and with it the group.
    void close();
    // Closes the own stream, leaves the group and forgets its stream records; the streams it
    // received stay open for whoever holds them.
    void dispose();

    // The playback volume of every received stream, kept in the settings store.
    static double masterVolume();
    static void setMasterVolume(double volume);

    // A join result of this group's handle, from the connection.
    void _onJoinResult(const platform::PeerStatus& status);

private:
    void _onStatus(const platform::PeerStatus& status);
    void _onReplicationRequest(qint64 index, qint64 requestID);
    void _onStreamAnnounced(const QString& name);
    void _onStreamWithdrawn(const QString& name);
    void _forgetRecord(const std::shared_ptr<GroupStreamRecord>& record);
    bool _canSend() const { return groupConnected && handle; }
};

} // namespace vorel
