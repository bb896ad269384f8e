// SPDX-License-Identifier: MIT
#include "platform/peer/PeerConnection.h"

#include "platform/peer/PeerCore.h"

namespace vorel::platform {

// Forwards the public calls to a shared PeerCore, which holds all the state. The constructor hooks
// the core's two callbacks to lambdas that look up onStatus and onPeerConnect at the moment of
// each event, so the owner may set or replace them after construction. Both lambdas capture this,
// which is why the core drops them first when it is destroyed.
PeerConnection::PeerConnection(PeerSettings settings)
    : _core(std::make_shared<PeerCore>(std::move(settings))) {
    _core->onStatus = [this](const PeerStatus& status) {
        if (onStatus)
            onStatus(status);
    };
    _core->onPeerConnect = [this](std::shared_ptr<PeerStream> stream) {
        if (onPeerConnect)
            onPeerConnect(std::move(stream));
    };
}

PeerConnection::~PeerConnection() = default;

void PeerConnection::connect(const QString& address, const QString& developerKey) {
    _core->connect(address, developerKey);
}

void PeerConnection::connectLocal() {
    _core->connectLocal();
}

void PeerConnection::close() {
    _core->close();
}

bool PeerConnection::connected() const {
    return _core->connected();
}

bool PeerConnection::isLocal() const {
    return _core->isLocal();
}

QString PeerConnection::nearID() const {
    return _core->nearID();
}

const PeerSettings& PeerConnection::settings() const {
    return _core->settings();
}

std::shared_ptr<PeerGroup> PeerConnection::joinGroup(const QString& descriptorText) {
    return _core->joinGroup(descriptorText);
}

std::shared_ptr<PeerStream> PeerConnection::openGroupStream(const QString& descriptorText) {
    return _core->openGroupStream(descriptorText);
}

std::shared_ptr<PeerStream> PeerConnection::openDirectStream() {
    // An empty identity is how the core is asked for the publishing side.
    return _core->openDirectStream(QString());
}

std::shared_ptr<PeerStream> PeerConnection::openDirectStream(const QString& peerID) {
    // Refused here, because the core would take an empty identity as a request for a publish
    // stream and return the wrong kind.
    return peerID.isEmpty() ? nullptr : _core->openDirectStream(peerID);
}

QStringList PeerConnection::localCandidates() const {
    return _core->localCandidates();
}

} // namespace vorel::platform
