// SPDX-License-Identifier: MIT
#include "tools/BotMedia.h"

#include "peer/MulticastJVorel2.h"
#include "platform/peer/MediaSource.h"
#include "platform/peer/PeerStream.h"

namespace vorel::tool {

namespace {

// Frame counts are reported at most this often.
constexpr double FRAMES_REPORT_INTERVAL = 1000;

} // namespace

// Matches exactly, including case. Anything else gives an empty result, which the caller turns
// into its own error message.
std::optional<BotMedia::Kind> BotMedia::parse(const QString& text) {
    if (text == QLatin1String("tone"))
        return Kind::Tone;
    if (text == QLatin1String("pattern"))
        return Kind::Pattern;
    if (text == QLatin1String("both"))
        return Kind::Both;
    return std::nullopt;
}

// The handlers and the timer capture this, so the client must outlive this object and the object
// must stay at one address.
BotMedia::BotMedia(MulticastJVorel2& client, std::optional<Kind> publish,
                   std::function<void(const QString&)> report)
    : _client(client), _publishKind(publish), _report(std::move(report)) {
    // Publishing waits for the peer group. Should the group be joined again, the sources are set
    // again.
    _client.onPeerGroupJoined = [this] { _publish(); };
    _client.onMemberStreamFound = [this](const QString& id) { _report(QStringLiteral("media found ") + id); };
    _client.onMemberStreamLost = [this](const QString& id) {
        // Forgets the count, so that a stream coming back under the same id is compared with 0 and
        // not with its old total.
        _framesReported.remove(id);
        _report(QStringLiteral("media lost ") + id);
    };
    _client.onMemberMediaInfo = [this](const QString& id, bool hadSound, bool hadVideo) {
        const QString what = hadSound && hadVideo ? QStringLiteral("both")
                             : hadSound           ? QStringLiteral("sound")
                             : hadVideo           ? QStringLiteral("video")
                                                  : QStringLiteral("none");
        _report(QStringLiteral("media info ") + id + QLatin1Char(' ') + what);
    };
    _framesTimer =
        platform::Scheduler::current().setInterval(FRAMES_REPORT_INTERVAL, [this] { _reportFrames(); });
}

// Undoes what the constructor set up, so that neither the timer nor the client can call into a
// destroyed object.
BotMedia::~BotMedia() {
    platform::Scheduler::current().cancel(_framesTimer);
    _client.onPeerGroupJoined = nullptr;
    _client.onMemberStreamFound = nullptr;
    _client.onMemberStreamLost = nullptr;
    _client.onMemberMediaInfo = nullptr;
}

void BotMedia::_publish() {
    // Without a kind, this bot only watches.
    if (!_publishKind)
        return;
    // Both conditions are negative so that Both passes each of them: Tone sets only the
    // microphone, Pattern only the camera.
    if (*_publishKind != Kind::Pattern)
        _client.setMicrophone(platform::MediaSource::testTone());
    if (*_publishKind != Kind::Tone)
        _client.setCamera(platform::MediaSource::testPattern());
    _report(QStringLiteral("media publishing ") + MulticastJVorel2::clientId());
}

void BotMedia::_reportFrames() {
    for (const auto& [id, stream] : _client.memberStreams()) {
        const int frames = stream->receivedVideoFrames();
        // The count is a running total, reported only when it has changed. An unknown stream
        // counts as 0, so totals of 0, 12, 12 and 30 give two lines, for 12 and 30.
        if (frames == _framesReported.value(id, 0))
            continue;
        _framesReported.insert(id, frames);
        _report(QStringLiteral("media frames %1 %2").arg(id).arg(frames));
    }
}

} // namespace vorel::tool
