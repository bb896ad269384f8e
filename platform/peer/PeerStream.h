// SPDX-License-Identifier: MIT
#pragma once

#include "platform/codec/Amf3Value.h"
#include "platform/peer/MediaSource.h"
#include "platform/peer/PeerStatus.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::platform {

class PeerCore;

// A stream on a group or a direct stream. Publishing side: publish() under a name, attach a
// microphone and a camera (Opus and VP8, encoded once and sent to every member that plays the
// name), send() named messages to everyone who plays it. Playing side: play() a name; the stream
// then delivers the publisher's messages (onMessage), its video (the newest frame, onVideoFrame)
// and plays its sound at volume(). A member sends one media stream to a given peer at a time.
class PeerStream {
public:
    enum class Kind { Group, DirectPublish, DirectPlay, DirectSubscriber };

    PeerStream(std::weak_ptr<PeerCore> core, Kind kind, QString groupID, QString peerID);
    ~PeerStream();
    PeerStream(const PeerStream&) = delete;
    PeerStream& operator=(const PeerStream&) = delete;

    Kind kind() const { return _kind; }
    // The remote peer of a direct stream; the publisher once a group stream plays.
    QString peerID() const { return _peerID; }
    QString publishedName() const { return _publishedName; }
    QString playedName() const { return _playedName; }

    // Announces the stream under a name (replacing an earlier one).
    void publish(const QString& name);
    // Plays the stream published under name; "null" (a name nobody publishes) or an empty name
    // stops playing.
    void play(const QString& name);
    // Stops sending media and messages until publish() or resume(); the announcement stays.
    void pause();
    void resume();
    // Withdraws what it published or stops what it played; the stream is unusable afterwards.
    void close();

    // std::nullopt detaches. Only a published group stream sends media.
    void attachAudio(const std::optional<MediaSource>& microphone);
    void attachVideo(const std::optional<MediaSource>& camera);
    const std::optional<MediaSource>& audio() const { return _audio; }
    const std::optional<MediaSource>& video() const { return _video; }

    // A named message with its arguments to everyone who plays this stream (to the one peer of a
    // subscriber stream). False when nobody could be sent to.
    bool send(const QString& handlerName, const std::vector<Amf3Value>& arguments);

    // Received sound: 0 silent, 1 as sent. Applied to the playing sound at once.
    double volume() const { return _volume; }
    void setVolume(double volume);
    // The peak of the received sound over the last 100 ms after the volume, in dBFS; -200 when
    // nothing is heard.
    double audioLevel() const;

    // The newest received frame (null before the first).
    QImage latestVideoFrame() const;
    int receivedVideoFrames() const;

    // Kept for the caller; the runtime plays with the low latency of its own jitter buffer.
    double bufferTime = 0;
    double maxBufferTime = 0;
    double backBufferTime = 0;

    // A message the publisher sent: the handler name and the arguments.
    std::function<void(const QString&, const std::vector<Amf3Value>&)> onMessage;
    // The newest frame; frames that arrive while one waits for the Qt thread replace it.
    std::function<void(const QImage&)> onVideoFrame;
    std::function<void(const PeerStatus&)> onStatus;

private:
    friend class PeerCore;

    std::weak_ptr<PeerCore> _core;
    Kind _kind;
    QString _groupID;
    QString _peerID;
    QString _publishedName;
    QString _playedName;
    bool _paused = false;
    std::optional<MediaSource> _audio;
    std::optional<MediaSource> _video;
    double _volume = 1;
    double _audioLevel = -200;
    QImage _latestFrame;
    int _receivedFrames = 0;
};

} // namespace vorel::platform
