// SPDX-License-Identifier: MIT
#include "platform/peer/PeerStream.h"

#include "platform/peer/PeerCore.h"

namespace vorel::platform {

// Forwards stream operations to a shared core, passing itself along so that the core, a friend,
// can work on its private state. The core is held weakly: a stream does not keep it alive, and
// once it is gone the operations reach nobody. Attached sources and the volume are also stored
// here, so their getters keep answering.
PeerStream::PeerStream(std::weak_ptr<PeerCore> core, Kind kind, QString groupID, QString peerID)
    : _core(std::move(core)), _kind(kind), _groupID(std::move(groupID)), _peerID(std::move(peerID)) {}

PeerStream::~PeerStream() {
    close();
}

void PeerStream::publish(const QString& name) {
    if (const auto core = _core.lock())
        core->publish(*this, name);
}

void PeerStream::play(const QString& name) {
    if (const auto core = _core.lock())
        core->play(*this, name);
}

void PeerStream::pause() {
    if (const auto core = _core.lock())
        core->setPaused(*this, true);
}

void PeerStream::resume() {
    if (const auto core = _core.lock())
        core->setPaused(*this, false);
}

void PeerStream::close() {
    if (const auto core = _core.lock())
        core->closeStream(*this);
    // Dropping the pointer turns every later operation into a no-op, including the close() that
    // the destructor makes.
    _core.reset();
}

void PeerStream::attachAudio(const std::optional<MediaSource>& microphone) {
    // Attaching an equal source again returns early, so the core hears only of changes.
    if (_audio == microphone)
        return;
    _audio = microphone;
    if (const auto core = _core.lock())
        core->attach(*this, MediaSource::Kind::Audio, microphone);
}

void PeerStream::attachVideo(const std::optional<MediaSource>& camera) {
    if (_video == camera)
        return;
    _video = camera;
    if (const auto core = _core.lock())
        core->attach(*this, MediaSource::Kind::Video, camera);
}

bool PeerStream::send(const QString& handlerName, const std::vector<Amf3Value>& arguments) {
    const auto core = _core.lock();
    // The locked pointer keeps the core alive for the whole call; without a core the result is
    // false.
    return core && core->send(*this, handlerName, arguments);
}

void PeerStream::setVolume(double volume) {
    if (_volume == volume)
        return;
    _volume = volume;
    if (const auto core = _core.lock())
        core->setVolume(*this, volume);
}

double PeerStream::audioLevel() const {
    return _audioLevel;
}

QImage PeerStream::latestVideoFrame() const {
    return _latestFrame;
}

int PeerStream::receivedVideoFrames() const {
    return _receivedFrames;
}

} // namespace vorel::platform
