// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vorel::platform {

// A microphone or camera as the runtime captures it: a GStreamer source description that yields
// raw audio or video, with the capture size of a camera. Published sound is Opus, video VP8.
struct MediaSource {
    enum class Kind { Audio, Video };

    Kind kind = Kind::Audio;
    QString description;
    int width = 0;
    int height = 0;
    int frameRate = 0;

    // A sine tone (microphone of tests and the bot).
    static MediaSource testTone(double frequency = 440);
    // A moving test picture (camera of tests and the bot).
    static MediaSource testPattern(int width = 320, int height = 240, int frameRate = 30);
    // The system's default microphone and camera.
    static MediaSource defaultMicrophone();
    static MediaSource defaultCamera(int width = 320, int height = 240, int frameRate = 30);

    bool operator==(const MediaSource&) const = default;
};

} // namespace vorel::platform
