// SPDX-License-Identifier: MIT
#include "platform/peer/PeerGroup.h"

#include "platform/peer/PeerCore.h"

namespace vorel::platform {

// Forwards the operations on one joined group to the PeerCore that carries them out, passing
// itself along so that the core knows which group is meant. The core is held weakly and locked for
// the length of a call, so a group may outlive it: sending then yields std::nullopt, changes to
// ranges yield false and the neighbour count is 0. _groupID is read from _descriptor, not from the
// moved-from parameter, which relies on _descriptor being declared before it.
PeerGroup::PeerGroup(std::weak_ptr<PeerCore> core, GroupDescriptor descriptor)
    : _core(std::move(core)), _descriptor(std::move(descriptor)), _groupID(_descriptor.groupID()) {}

PeerGroup::~PeerGroup() {
    // Cleared before leave(), so that leaving cannot call a status handler from a group that is
    // being destroyed.
    onStatus = nullptr;
    leave();
}

QString PeerGroup::localGroupAddress() const {
    const auto core = _core.lock();
    return core && _connected ? core->localGroupAddress() : QString();
}

int PeerGroup::neighborCount() const {
    const auto core = _core.lock();
    return core ? core->neighborCount(*this) : 0;
}

std::optional<QString> PeerGroup::post(const Amf3Value& message) {
    const auto core = _core.lock();
    return core ? core->post(*this, message) : std::nullopt;
}

std::optional<QString> PeerGroup::sendToNeighbor(const Amf3Value& message, SendMode mode) {
    const auto core = _core.lock();
    return core ? core->sendToNeighbor(*this, message, mode) : std::nullopt;
}

std::optional<QString> PeerGroup::sendToNearest(const Amf3Value& message, const QString& groupAddress) {
    const auto core = _core.lock();
    return core ? core->sendToNearest(*this, message, groupAddress) : std::nullopt;
}

std::optional<QString> PeerGroup::convertPeerIDToGroupAddress(const QString& peerID) const {
    if (!_connected)
        return std::nullopt;
    // Static, so this needs _connected but no live core.
    return PeerCore::groupAddressOf(peerID);
}

bool PeerGroup::addHaveObjects(qint64 first, qint64 last) {
    const auto core = _core.lock();
    return core && core->changeHave(*this, first, last, true);
}

bool PeerGroup::removeHaveObjects(qint64 first, qint64 last) {
    const auto core = _core.lock();
    return core && core->changeHave(*this, first, last, false);
}

bool PeerGroup::addWantObjects(qint64 first, qint64 last) {
    const auto core = _core.lock();
    return core && core->changeWant(*this, first, last, true);
}

bool PeerGroup::removeWantObjects(qint64 first, qint64 last) {
    const auto core = _core.lock();
    return core && core->changeWant(*this, first, last, false);
}

void PeerGroup::writeRequestedObject(qint64 requestID, const Amf3Value& object) {
    if (const auto core = _core.lock())
        core->answerRequest(*this, requestID, &object);
}

// Takes the same path as writeRequestedObject; the null object is what marks the denial.
void PeerGroup::denyRequestedObject(qint64 requestID) {
    if (const auto core = _core.lock())
        core->answerRequest(*this, requestID, nullptr);
}

void PeerGroup::leave() {
    if (const auto core = _core.lock())
        core->leave(*this);
    // Cleared even when the core is already gone.
    _connected = false;
}

} // namespace vorel::platform
