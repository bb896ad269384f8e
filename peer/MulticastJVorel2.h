// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"
#include "platform/peer/MediaSource.h"
#include "platform/time/Scheduler.h"
#include "room/JVorel2.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorel::platform {
class PeerStream;
}

namespace vorel {

class Group;
class MediaInfoWindow;
class RTMFPGroup;

// The room client the screens create: the room session with a peer group per room, over which
// members who send their microphone or camera get a media window on everyone else's screen.
// Each member's stream carries its "mediaInfo" every few seconds, saying what it sends.
class MulticastJVorel2 : public JVorel2 {
public:
    static inline const QString GROUP_NAME_PREFIX = QStringLiteral("MulticastJVorel2_v1_");
    static inline const QString MEDIA_INFO = QStringLiteral("mediaInfo");
    static constexpr int MEDIA_INFO_VERSION = 2;
    static constexpr double MEDIA_INFO_INTERVAL = 5000;
    // Where a new media window appears in the room screen's canvas layer, and how large.
    static constexpr double MEDIA_WINDOW_X = 70;
    static constexpr double MEDIA_WINDOW_Y = 100;
    static constexpr double MEDIA_WINDOW_SCALE = 1.5;
    // A member's id and name are outside input; longer ones are not from this program.
    static constexpr qsizetype MAX_CLIENT_ID_LENGTH = 64;
    static constexpr qsizetype MAX_NAME_LENGTH = 256;

    using JVorel2::JVorel2;
    ~MulticastJVorel2() override;

    // This device's name in every room's group, made once per process: "mv2_", a random number
    // in base 36, "_", a random number.
    static const QString& clientId();
    // "MulticastJVorel2_v1_" + room id + "_" + room key: everyone in the room with its key meets.
    QString groupName() const;

    // The peer connection from open() until close(); none before or after, nor while the room
    // is being joined again after a loss.
    const std::shared_ptr<RTMFPGroup>& peerConnection() const { return _peer; }
    // The room's group, once the peer connection succeeded.
    std::shared_ptr<Group> group;

    // The room's group was joined: media may be published from now on.
    std::function<void()> onPeerGroupJoined;
    // A member's stream was announced or withdrawn, under the member's client id.
    std::function<void(const QString& clientId)> onMemberStreamFound;
    std::function<void(const QString& clientId)> onMemberStreamLost;
    // A member's "mediaInfo" was taken: what it says the member sends.
    std::function<void(const QString& clientId, bool hadSound, bool hadVideo)> onMemberMediaInfo;

    const std::optional<platform::MediaSource>& microphone() const { return _microphone; }
    // Publishes or withdraws this device's sound (only after the group exists).
    void setMicrophone(const std::optional<platform::MediaSource>& microphone);
    const std::optional<platform::MediaSource>& camera() const { return _camera; }
    void setCamera(const std::optional<platform::MediaSource>& camera);

    bool isPostMediaInfo() const { return _isPostMediaInfo; }
    // Starts or stops the periodic "mediaInfo", sending one at once when it changes.
    void setPostMediaInfo(bool value);

    const std::map<QString, std::shared_ptr<MediaInfoWindow>>& mediaWindows() const { return _mediaWindows; }
    const std::map<QString, std::shared_ptr<platform::PeerStream>>& memberStreams() const {
        return _memberStreams;
    }
    // The window of a client id, made at (70, 100), scale 1.5 in the container that holds this
    // client when it is missing; laid out in either case.
    std::shared_ptr<MediaInfoWindow> getMediaWindow(const QString& clientId);
    // Whether there was one.
    bool removeMediaWindow(const QString& clientId);
    // A member's stream was announced (the peer group plays it already unless the master volume
    // is 0): its "mediaInfo" messages are listened to, and it is kept under its name.
    void streamFound(const QString& name, const std::shared_ptr<platform::PeerStream>& stream);
    // ...or withdrawn: its window goes, and the stream is forgotten.
    void streamLost(const QString& name);
    // What a member's "mediaInfo" says it sends: its window appears, changes or goes.
    void mediaInfo(const platform::Amf3Value& info);

    void open() override;
    void close() override;
    void dispose() override;
    // Reports whether sound and video are in use in the room, as this device sees it.
    void postServerInfo() override;

protected:
    void _connectionClosed() override;
    void _reconnected() override;

private:
    void _openPeer();
    void _onPeerConnected();
    void _sendMediaInfo();
    platform::Amf3Value _mediaInfoMessage() const;
    std::shared_ptr<MediaInfoWindow> _ownWindow();
    // Attaches or detaches a device on the own stream, publishing it first when needed.
    void _publishOwnMedia(platform::MediaSource::Kind kind,
                          const std::optional<platform::MediaSource>& source);
    // Withdraws the own stream once neither microphone nor camera is left.
    void _unpublishWhenIdle();
    void _closePeer();
    void _removeAllMediaWindows();

    std::shared_ptr<RTMFPGroup> _peer;
    std::optional<platform::MediaSource> _microphone;
    std::optional<platform::MediaSource> _camera;
    bool _isPostMediaInfo = false;
    // The periodic report runs on the scheduler current when the client was made, and is
    // cancelled on that same one.
    platform::Scheduler& _scheduler = platform::Scheduler::current();
    platform::TimerId _mediaInfoTimer = 0;
    std::map<QString, std::shared_ptr<MediaInfoWindow>> _mediaWindows;
    std::map<QString, std::shared_ptr<platform::PeerStream>> _memberStreams;
};

} // namespace vorel
