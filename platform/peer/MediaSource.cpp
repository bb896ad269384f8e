// SPDX-License-Identifier: MIT
#include "platform/peer/MediaSource.h"

namespace vorel::platform {

namespace {

// Composes the GStreamer source descriptions that a MediaEncoder later launches; nothing is opened
// or checked here. Video sources pass through video(), which appends conversion, scaling and a
// fixed raw format, so 320, 240 and 30 end in width=320,height=240,framerate=30/1 whatever the
// source delivers.
QString videoCaps(int width, int height, int frameRate) {
    return QStringLiteral(" ! videoconvert ! videoscale ! videorate ! video/x-raw,format=I420,width=%1,"
                          "height=%2,framerate=%3/1")
        .arg(width)
        .arg(height)
        .arg(frameRate);
}

MediaSource video(const QString& source, int width, int height, int frameRate) {
    // The numbers are stored beside the text as well, so a reader of the source need not parse the
    // description.
    return {MediaSource::Kind::Video, source + videoCaps(width, height, frameRate), width, height, frameRate};
}

} // namespace

MediaSource MediaSource::testTone(double frequency) {
    // is-live makes the generator run at real-time pace like a microphone. Audio sources leave the
    // three video fields at zero.
    return {Kind::Audio,
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.5 freq=%1").arg(frequency), 0, 0, 0};
}

MediaSource MediaSource::testPattern(int width, int height, int frameRate) {
    return video(QStringLiteral("videotestsrc is-live=true pattern=smpte"), width, height, frameRate);
}

MediaSource MediaSource::defaultMicrophone() {
    return {Kind::Audio, QStringLiteral("autoaudiosrc"), 0, 0, 0};
}

MediaSource MediaSource::defaultCamera(int width, int height, int frameRate) {
    return video(QStringLiteral("autovideosrc"), width, height, frameRate);
}

} // namespace vorel::platform
