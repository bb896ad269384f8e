// SPDX-License-Identifier: MIT
#pragma once

namespace vorel::platform {

// The cameras and microphones GStreamer's device providers offer now, and whether the encoders
// that peer media publishes with (Opus sound, VP8 video) are installed.
struct CaptureDevices {
    int cameras = 0;
    int microphones = 0;
    bool hasAudioEncoder = false;
    bool hasVideoEncoder = false;

    // Starts a device monitor for video and audio sources, counts what it lists and stops it.
    // When GStreamer cannot be initialised, there is nothing to capture or encode with.
    static CaptureDevices probe();
};

} // namespace vorel::platform
