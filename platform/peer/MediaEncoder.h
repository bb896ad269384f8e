// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/MediaSource.h"

#include <QMutex>

#include <vector>

typedef struct _GstElement GstElement;

namespace vorel::platform {

// One captured source encoded once (Opus or VP8) and handed to every peer that plays it: each
// target is a PeerLink's input. The encoded buffers travel from the encoder's streaming thread
// straight into the targets; the Qt thread only adds and removes targets.
class MediaEncoder {
public:
    explicit MediaEncoder(const MediaSource& source);
    ~MediaEncoder();
    MediaEncoder(const MediaEncoder&) = delete;
    MediaEncoder& operator=(const MediaEncoder&) = delete;

    const MediaSource& source() const { return _source; }
    // A new video target gets a key frame at once instead of waiting for the next one.
    void addTarget(GstElement* input);
    void removeTarget(GstElement* input);

private:
    friend struct MediaEncoderCallbacks;

    MediaSource _source;
    GstElement* _pipeline = nullptr;
    GstElement* _encoder = nullptr;
    QMutex _lock;
    std::vector<GstElement*> _targets;
};

} // namespace vorel::platform
