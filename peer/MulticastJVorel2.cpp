// SPDX-License-Identifier: MIT
#include "peer/MulticastJVorel2.h"

#include "peer/Group.h"
#include "peer/MediaInfoWindow.h"
#include "peer/RTMFPGroup.h"
#include "platform/display/Container.h"
#include "platform/peer/PeerStream.h"
#include "ui/Label.h"
#include "ui/Log.h"

#include <QRandomGenerator>

#include <cmath>

namespace vorel {

using platform::Amf3Value;

namespace {

// Joins a peer group named after the room beside the room's own connection, and turns the
// "mediaInfo" reports of other members into media windows. A member's stream has to be found
// before its reports arrive, because streamFound installs the handler that passes them to
// mediaInfo. In the other direction, setMicrophone and setCamera publish one own stream under
// clientId() and keep a periodic report running while either source is set. _closePeer is the
// shared teardown for closing, disposal and reopening.
constexpr double CLIENT_ID_RANGE = 16777215;

// A value of another type counts as false instead of being converted.
bool isTrue(const Amf3Value& value) {
    return value.type() == Amf3Value::Type::Boolean && value.toBool();
}

} // namespace

MulticastJVorel2::~MulticastJVorel2() {
    // The timer and the stream handlers hold a raw this, so they are removed before the members
    // are destroyed.
    _closePeer();
}

const QString& MulticastJVorel2::clientId() {
    // Computed once per process, so the published stream name, the reports and the key of the own
    // window agree. With 35 and 7 as the two random parts the id is "mv2_z_7", the first part
    // being in base 36.
    static const QString id = [] {
        QRandomGenerator& random = *QRandomGenerator::global();
        const auto first = qint64(std::trunc(random.generateDouble() * CLIENT_ID_RANGE));
        const auto second = qint64(random.bounded(quint32(CLIENT_ID_RANGE)));
        return QStringLiteral("mv2_") + QString::number(first, 36) + QLatin1Char('_') +
               QString::number(second);
    }();
    return id;
}

QString MulticastJVorel2::groupName() const {
    // A missing id or key contributes empty text. Room "12" with key "ab" gives the prefix
    // followed by "12_ab".
    return GROUP_NAME_PREFIX + roomId.value_or(QString()) + QLatin1Char('_') + roomKey.value_or(QString());
}

void MulticastJVorel2::open() {
    JVorel2::open();
    // An attempt to get back into the room may fail; the peer side waits until one succeeds.
    if (!reconnecting())
        _openPeer();
}

void MulticastJVorel2::_reconnected() {
    _openPeer();
    JVorel2::_reconnected();
}

void MulticastJVorel2::_openPeer() {
    // Makes opening repeatable: after a reconnection the previous group, streams and timer are
    // cleared away before new ones are made.
    _closePeer();
    _peer = std::make_shared<RTMFPGroup>();
    // The peer connection is owned here, so its callbacks never outlive this client.
    _peer->onConnectionSuccess = [this] { _onPeerConnected(); };
    _peer->onMulticastStreamPublish = [this](const QString& name,
                                             const std::shared_ptr<platform::PeerStream>& stream) {
        streamFound(name, stream);
    };
    _peer->onMulticastStreamUnpublish = [this](const QString& name) { streamLost(name); };
    // Opened last, so that an event raised while opening already finds its handler.
    _peer->open(false);
}

void MulticastJVorel2::_onPeerConnected() {
    // The room key stays out of the log: it is what lets anyone into the room.
    Log::add(QStringLiteral("Peer group of room ") + roomId.value_or(QString()) +
             QStringLiteral(": joining"));
    // The name is built when the connection succeeds, so it uses the room id and key held at that
    // moment.
    group = _peer->createNewGroup(groupName());
    group->onGroupConnectSuccess = [this] {
        Log::add(QStringLiteral("Peer group of room ") + roomId.value_or(QString()) +
                 QStringLiteral(": joined"));
        if (onPeerGroupJoined)
            onPeerGroupJoined();
    };
}

void MulticastJVorel2::close() {
    JVorel2::close();
    _closePeer();
    _removeAllMediaWindows();
}

void MulticastJVorel2::dispose() {
    _closePeer();
    _removeAllMediaWindows();
    JVorel2::dispose();
}

void MulticastJVorel2::_connectionClosed() {
    // The screen may let go of this client from inside the closing hook.
    const std::shared_ptr<platform::DisplayObject> self = shared_from_this();
    JVorel2::_connectionClosed();
    _closePeer();
    // The members' streams closed with the peer connection; their windows would only show the
    // last picture.
    _removeAllMediaWindows();
}

// May be called repeatedly: a second call finds no timer, no streams, no group and no peer, and
// does nothing.
void MulticastJVorel2::_closePeer() {
    if (_mediaInfoTimer) {
        _scheduler.cancel(_mediaInfoTimer);
        _mediaInfoTimer = 0;
    }
    // Set directly, because setPostMediaInfo(false) would try to send one more report during the
    // teardown.
    _isPostMediaInfo = false;
    // Windows may still hold these streams after the map lets go of them, so the handlers that
    // capture this are removed first.
    for (const auto& [name, stream] : _memberStreams)
        stream->onMessage = nullptr;
    _memberStreams.clear();
    if (group) {
        // The group is left while its connection still exists; the peer is closed last.
        group->dispose();
        group.reset();
    }
    if (!_peer)
        return;
    // Moving the pointer out empties _peer before close() runs, so a nested call returns early and
    // _sendMediaInfo sees no peer.
    const std::shared_ptr<RTMFPGroup> peer = std::move(_peer);
    peer->onConnectionSuccess = nullptr;
    peer->onMulticastStreamPublish = nullptr;
    peer->onMulticastStreamUnpublish = nullptr;
    peer->close();
}

void MulticastJVorel2::streamFound(const QString& name, const std::shared_ptr<platform::PeerStream>& stream) {
    Log::add(QStringLiteral("Found publish:") + name);
    // Only a member's own stream speaks for it: a "mediaInfo" naming someone else is dropped.
    stream->onMessage = [this, name](const QString& handlerName, const std::vector<Amf3Value>& arguments) {
        if (handlerName != MEDIA_INFO || arguments.empty())
            return;
        const Amf3Value& id = arguments.front().member(QStringLiteral("clientId"));
        if (id.type() == Amf3Value::Type::String && id.toString() == name)
            mediaInfo(arguments.front());
    };
    stream->maxBufferTime = 5;
    // The publish name is also the member's client id, which lets mediaInfo find the stream by the
    // id in a report.
    _memberStreams[name] = stream;
    if (onMemberStreamFound)
        onMemberStreamFound(name);
}

void MulticastJVorel2::streamLost(const QString& name) {
    Log::add(QStringLiteral("Lost publish:") + name);
    // The window is removed first, which detaches the stream from it.
    removeMediaWindow(name);
    if (const auto found = _memberStreams.find(name); found != _memberStreams.end()) {
        found->second->onMessage = nullptr;
        _memberStreams.erase(found);
    }
    if (onMemberStreamLost)
        onMemberStreamLost(name);
}

void MulticastJVorel2::mediaInfo(const Amf3Value& info) {
    const Amf3Value& version = info.member(QStringLiteral("version"));
    // Written as a negated comparison so that NaN is rejected too; "less than" would let it
    // through. Higher versions are accepted.
    if (!version.isNumber() || !(version.toDouble() >= MEDIA_INFO_VERSION))
        return;
    const Amf3Value& id = info.member(QStringLiteral("clientId"));
    // Checked before the id becomes a key in the window map, so a rejected report creates nothing.
    if (id.type() != Amf3Value::Type::String || id.toString().isEmpty() ||
        id.toString().size() > MAX_CLIENT_ID_LENGTH)
        return;
    const QString& memberId = id.toString();
    const bool hadSound = isTrue(info.member(QStringLiteral("hadSound")));
    const bool hadVideo = isTrue(info.member(QStringLiteral("hadVideo")));
    if (onMemberMediaInfo)
        onMemberMediaInfo(memberId, hadSound, hadVideo);
    // A report with neither medium ends the member's window, so one is not created just to be left
    // empty.
    if (!hadSound && !hadVideo) {
        removeMediaWindow(memberId);
        return;
    }
    const std::shared_ptr<MediaInfoWindow> window = getMediaWindow(memberId);
    const Amf3Value& name = info.member(QStringLiteral("name"));
    if (name.type() == Amf3Value::Type::String && !name.toString().isEmpty())
        window->titleLabel->setText(name.toString().left(MAX_NAME_LENGTH));

    // With no stream known under this id the attach calls below receive null. The window's stream
    // then stays unset, and the next report tries again.
    const auto stream = _memberStreams.find(memberId);
    const std::shared_ptr<platform::PeerStream> memberStream =
        stream != _memberStreams.end() ? stream->second : nullptr;
    // The report is compared with what the window already has, so a repeated report changes
    // nothing and does not attach the stream again.
    if (hadSound && !window->soundStream())
        window->attachSoundStream(memberStream);
    else if (!hadSound && window->soundStream())
        window->attachSoundStream(nullptr);

    if (hadVideo && !window->videoStream()) {
        // Square once, when the video first shows: later reports, every few seconds, must not
        // undo a size the user gave the window.
        window->attachVideoStream(memberStream);
        window->interfaceHeight = window->interfaceWidth;
        window->update();
    } else if (!hadVideo && window->videoStream()) {
        window->attachVideoStream(nullptr);
    }
}

std::shared_ptr<MediaInfoWindow> MulticastJVorel2::getMediaWindow(const QString& clientId) {
    // For a new id this inserts an empty slot, and the reference lets the code below fill it in
    // place.
    std::shared_ptr<MediaInfoWindow>& window = _mediaWindows[clientId];
    if (!window) {
        window = std::make_shared<MediaInfoWindow>();
        if (const std::shared_ptr<platform::Container> holder = parent())
            holder->addChild(window);
        window->setPosition(MEDIA_WINDOW_X, MEDIA_WINDOW_Y);
        window->setScaleX(MEDIA_WINDOW_SCALE);
        window->setScaleY(MEDIA_WINDOW_SCALE);
    }
    window->update();
    return window;
}

bool MulticastJVorel2::removeMediaWindow(const QString& clientId) {
    const auto found = _mediaWindows.find(clientId);
    if (found == _mediaWindows.end())
        return false;
    // This copy keeps the window alive once its map entry is erased.
    const std::shared_ptr<MediaInfoWindow> window = found->second;
    // From _removeAllMediaWindows, clientId refers to the key inside this very entry, so it must
    // not be read after the erase.
    _mediaWindows.erase(found);
    // Attaching a camera, even none, creates a display when there is none. It therefore has to
    // come before attachVideoStream(nullptr), which removes the display.
    window->attachCamera(std::nullopt);
    window->attachSoundStream(nullptr);
    window->attachVideoStream(nullptr);
    if (const std::shared_ptr<platform::Container> holder = window->parent())
        holder->removeChild(window);
    window->dispose();
    return true;
}

void MulticastJVorel2::_removeAllMediaWindows() {
    // The first entry is fetched anew on each pass, because removal invalidates an iterator to it.
    while (!_mediaWindows.empty())
        removeMediaWindow(_mediaWindows.begin()->first);
}

void MulticastJVorel2::setPostMediaInfo(bool value) {
    // An unchanged value leaves the running timer alone, so its period does not start over.
    if (value == _isPostMediaInfo)
        return;
    _isPostMediaInfo = value;
    if (_mediaInfoTimer) {
        _scheduler.cancel(_mediaInfoTimer);
        _mediaInfoTimer = 0;
    }
    if (value)
        _mediaInfoTimer = _scheduler.setInterval(MEDIA_INFO_INTERVAL, [this] { _sendMediaInfo(); });
    // Sent on both changes: members need not wait a whole period for the first report, and one
    // sent on stopping carries the latest state if the stream is still published.
    _sendMediaInfo();
}

void MulticastJVorel2::_sendMediaInfo() {
    // A report that cannot be sent is skipped, not queued; the next timer tick builds a fresh one.
    if (!_peer || !_peer->connected || !group || !group->groupPublishStream)
        return;
    group->groupPublishStream->send(MEDIA_INFO, {_mediaInfoMessage()});
}

Amf3Value MulticastJVorel2::_mediaInfoMessage() const {
    platform::Amf3Object info;
    // Receivers drop a report whose clientId differs from the name of the stream it came on, so
    // this must be the name passed to multicastPublish.
    info.dynamicMembers = {{QStringLiteral("version"), Amf3Value::integer(MEDIA_INFO_VERSION)},
                           {QStringLiteral("clientId"), clientId()},
                           {QStringLiteral("name"), userScreenName},
                           {QStringLiteral("hadSound"), Amf3Value::boolean(_microphone.has_value())},
                           {QStringLiteral("hadVideo"), Amf3Value::boolean(_camera.has_value())}};
    if (_camera) {
        info.dynamicMembers.push_back({QStringLiteral("videoWidth"), Amf3Value::integer(_camera->width)});
        info.dynamicMembers.push_back({QStringLiteral("videoHeight"), Amf3Value::integer(_camera->height)});
    }
    return Amf3Value(std::move(info));
}

std::shared_ptr<MediaInfoWindow> MulticastJVorel2::_ownWindow() {
    const std::shared_ptr<MediaInfoWindow> window = getMediaWindow(clientId());
    window->titleLabel->setText(userScreenName);
    return window;
}

void MulticastJVorel2::setMicrophone(const std::optional<platform::MediaSource>& microphone) {
    if (microphone == _microphone)
        return;
    // Stored before the group test, so the choice is kept without a group. It must also precede
    // _publishOwnMedia, since the report and the idle check read this field.
    _microphone = microphone;
    if (!group)
        return;
    // Creates the own window if needed; when the last source has just been removed,
    // _unpublishWhenIdle takes it away again.
    _ownWindow();
    _publishOwnMedia(platform::MediaSource::Kind::Audio, _microphone);
}

void MulticastJVorel2::setCamera(const std::optional<platform::MediaSource>& camera) {
    if (camera == _camera)
        return;
    _camera = camera;
    if (!group)
        return;
    const std::shared_ptr<MediaInfoWindow> window = _ownWindow();
    if (_camera) {
        window->interfaceHeight = window->interfaceWidth;
        window->update();
    }
    window->attachCamera(_camera);
    _publishOwnMedia(platform::MediaSource::Kind::Video, _camera);
}

void MulticastJVorel2::_publishOwnMedia(platform::MediaSource::Kind kind,
                                        const std::optional<platform::MediaSource>& source) {
    // The first source publishes the stream and the second joins it: a camera set after the
    // microphone is attached to the same stream. Callers have already checked that group is set.
    if (source && !group->groupPublishStream) {
        group->multicastPublish(clientId());
        // A member who starts playing the stream hears what it carries now, not at the next
        // periodic report: its window would otherwise wait for up to a whole period.
        if (const std::shared_ptr<platform::PeerStream>& stream = group->groupPublishStream)
            stream->onStatus = [this](const platform::PeerStatus& status) {
                if (status.code == platform::PeerStatusCode::StreamPeerConnect && _isPostMediaInfo)
                    _sendMediaInfo();
            };
    }
    // Tested again because publishing may have left no stream. A source of none is handed on too,
    // for its own medium only, so the other one is untouched.
    if (const std::shared_ptr<platform::PeerStream>& stream = group->groupPublishStream) {
        if (kind == platform::MediaSource::Kind::Audio)
            stream->attachAudio(source);
        else
            stream->attachVideo(source);
    }
    // When reports are already running this call does nothing, and a second source is announced by
    // the next periodic report.
    if (source)
        setPostMediaInfo(true);
    else
        _unpublishWhenIdle();
}

void MulticastJVorel2::_unpublishWhenIdle() {
    // Removing the camera while the microphone is still set ends here, and the shared stream stays
    // published.
    if (_microphone || _camera)
        return;
    group->multicastUnpublish();
    setPostMediaInfo(false);
    removeMediaWindow(clientId());
}

void MulticastJVorel2::postServerInfo() {
    // Both flags start from the own sources and are then raised by the members' windows: without
    // an own camera, one window with a video stream is enough to make isVideo true. They are set
    // before the base class posts.
    isVideo = _camera.has_value();
    isAudio = _microphone.has_value();
    for (const auto& [id, window] : _mediaWindows) {
        isVideo = isVideo || window->videoStream() != nullptr;
        isAudio = isAudio || window->soundStream() != nullptr;
    }
    JVorel2::postServerInfo();
}

} // namespace vorel
