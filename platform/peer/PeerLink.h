// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/PeerSettings.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

typedef struct _GObject GObject;
typedef struct _GstElement GstElement;
typedef struct _GstPromise GstPromise;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace vorel::platform {

// The WebRTC connection to one remote peer: one pipeline, one webrtcbin with everything bundled on
// one ICE connection, one ordered reliable data channel, one Opus and one VP8 track each way.
// Outgoing media enters through audioInput() and videoInput() (encoded, see MediaEncoder);
// incoming sound plays at setVolume() through PeerSettings::audioOutput, incoming video is
// decoded and handed over as the newest frame.
//
// Every GStreamer callback runs on a GStreamer thread; it only copies what it got and posts it to
// the Qt thread, where all notifications below are invoked.
class PeerLink {
public:
    // The offerer creates the data channel and the offer; the other side answers.
    PeerLink(const PeerSettings& settings, bool offerer);
    ~PeerLink();
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    // Starts gathering and, for the offerer, negotiating.
    void start();
    // An offer, answer or candidate from the remote peer, as onSignal wrote it.
    void handleSignal(const QJsonObject& signal);
    bool isOpen() const { return _open; }
    // Queues one message on the data channel; false when the channel is not open.
    bool send(const QByteArray& message);

    GstElement* audioInput() const { return _audioInput; }
    GstElement* videoInput() const { return _videoInput; }
    void setVolume(double volume);

    // The candidate lines gathered here, for checking which addresses are used.
    const QStringList& localCandidates() const { return _localCandidates; }

    std::function<void(const QJsonObject&)> onSignal;
    std::function<void()> onOpen;
    std::function<void(const QByteArray&)> onMessage;
    // ICE failed, the channel closed or the pipeline reported an error: the link is dead.
    std::function<void(const QString&)> onFailed;
    std::function<void(const QImage&)> onVideoFrame;
    // The peak of the received sound in dBFS, every 100 ms while sound arrives.
    std::function<void(double)> onAudioLevel;

private:
    // GStreamer's callbacks, each on a GStreamer thread.
    friend struct PeerLinkCallbacks;

    void post(std::function<void()> call);
    void fail(const QString& reason);
    GstElement* addSendBranch(const char* description, const char* codecCaps);
    static GstElement* makeReceiveBranch(const QString& description);
    void attachChannel(GstWebRTCDataChannel* channel);
    void sendDescription(GstPromise* promise, const char* field, int type);
    void takeVideoFrame();
    bool allowedCandidate(const QString& candidate) const;

    const PeerSettings& _settings;
    bool _offerer;
    GstElement* _pipeline = nullptr;
    GstElement* _webrtc = nullptr;
    GObject* _agent = nullptr;
    GstElement* _audioInput = nullptr;
    GstElement* _videoInput = nullptr;
    // Made with the link, added to the pipeline when the remote track arrives.
    GstElement* _audioOutput = nullptr;
    GstElement* _videoOutput = nullptr;
    GstElement* _volume = nullptr;
    GstWebRTCDataChannel* _channel = nullptr;
    bool _open = false;
    bool _failed = false;
    double _wantedVolume = 1;
    QStringList _localCandidates;

    // The newest decoded frame, handed from the streaming thread to the Qt thread; a frame that
    // arrives while one is waiting replaces it, and only one queued call is ever pending.
    QMutex _frameLock;
    QImage _pendingFrame;
    bool _framePosted = false;

    // Receives the queued calls; deleting it with the link drops the ones still queued.
    QObject _context;
};

} // namespace vorel::platform
