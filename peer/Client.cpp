// SPDX-License-Identifier: MIT
#include "peer/Client.h"

#include "peer/RTMFP.h"
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerStream.h"

namespace vorel {

using platform::Amf3Value;

Client::Client(std::weak_ptr<RTMFP> rtmfp) : rtmfp(std::move(rtmfp)) {}

// The stream is shared and may outlive this object, while its callback holds a plain this pointer,
// so the callback has to go here.
Client::~Client() {
    if (_batchTimer)
        platform::Scheduler::current().cancel(_batchTimer);
    if (receiver)
        receiver->onMessage = nullptr;
}

// Turning sending off affects later entries only: what is already in _sendQueue still leaves with
// its batch.
void Client::setDataSendingEnable(bool value) {
    if (value == _dataSendingEnable)
        return;
    _dataSendingEnable = value;
    if (!value)
        return;
    std::vector<Entry> held = std::move(_heldEntries);
    _heldEntries.clear();
    for (Entry& entry : held)
        _queue(std::move(entry));
}

void Client::addSendDataPackage(const QString& handlerName, const std::vector<Amf3Value>& arguments) {
    // The name goes first and the arguments follow, the layout that _onMessage takes apart on the
    // partner's side.
    Entry entry;
    entry.reserve(arguments.size() + 1);
    entry.emplace_back(handlerName);
    entry.insert(entry.end(), arguments.begin(), arguments.end());
    if (_dataSendingEnable)
        _queue(std::move(entry));
    else
        _heldEntries.push_back(std::move(entry));
}

void Client::_queue(Entry entry) {
    _sendQueue.push_back(std::move(entry));
    // The first entry of a batch starts the timer and later ones join it. An entry added to a
    // queue that is not empty relies on a timer already running.
    if (_sendQueue.size() == 1)
        _scheduleBatch();
}

void Client::_scheduleBatch() {
    if (_batchTimer)
        return;
    // The weak pointer lets the timer fire harmlessly after the client is gone, without keeping
    // the client alive until then.
    _batchTimer = platform::Scheduler::current().setTimeout(BATCH_DELAY, [weak = weak_from_this()] {
        if (const auto client = weak.lock()) {
            // Cleared before sending, because sendDataPackage() may schedule again. With the old
            // id still set, _scheduleBatch() would return at once and the waiting entries would
            // get no further timer.
            client->_batchTimer = 0;
            client->sendDataPackage();
        }
    });
}

void Client::sendDataPackage() {
    if (_sendQueue.empty())
        return;
    // Without a sender the entries stay queued and another attempt follows after BATCH_DELAY,
    // again and again until setSenderStream() supplies one.
    if (!sender) {
        _scheduleBatch();
        return;
    }
    platform::Amf3Array package;
    package.dense.reserve(_sendQueue.size());
    // Each entry becomes an array inside the package, so two entries travel as [[name, args…],
    // [name, args…]] in the order they were added.
    for (Entry& entry : _sendQueue)
        package.dense.emplace_back(platform::Amf3Array{std::move(entry), {}});
    _sendQueue.clear();
    sender->send(DATA_PACKAGE, {Amf3Value(std::move(package))});
}

// Goes out at once under its own handler name, so it can overtake entries still waiting in the
// queue. Without a sender it is dropped, not held.
void Client::send(const QString& handlerName, const std::vector<Amf3Value>& arguments) {
    if (sender)
        sender->send(handlerName, arguments);
}

void Client::subscribe(const QString& peerID) {
    const std::shared_ptr<RTMFP> connection = rtmfp.lock();
    if (!connection)
        return;
    receiver = connection->connection().openDirectStream(peerID);
    if (!receiver)
        return;
    // The handler is in place before play(), so no message that play() brings in can arrive
    // without one.
    receiver->onMessage = [this](const QString& handlerName, const std::vector<Amf3Value>& arguments) {
        _onMessage(handlerName, arguments);
    };
    receiver->play(PARTNER_STREAM_NAME);
}

void Client::setSenderStream(const std::shared_ptr<platform::PeerStream>& stream) {
    // The stream must not be null. It is stored before onSenderSuccess runs, so that callback can
    // already send.
    sender = stream;
    id = stream->peerID();
    commandClient.peerID = stream->peerID();
    // The runtime hands over a subscriber's stream once it is connected.
    if (onSenderSuccess)
        onSenderSuccess();
}

void Client::close() {
    if (_batchTimer) {
        platform::Scheduler::current().cancel(_batchTimer);
        _batchTimer = 0;
    }
    if (receiver) {
        receiver->onMessage = nullptr;
        receiver->close();
    }
    if (sender)
        sender->close();
    // Once the link to the connection is dropped, a later subscribe() does nothing.
    rtmfp.reset();
    if (onClientClosed)
        onClientClosed();
}

void Client::_onMessage(const QString& handlerName, const std::vector<Amf3Value>& arguments) {
    // A message under any other name calls its handler directly with all its arguments; a package
    // is unpacked below into one call per entry.
    if (handlerName != DATA_PACKAGE) {
        if (const auto handler = commandClient.handlers.constFind(handlerName);
            handler != commandClient.handlers.constEnd() && *handler)
            (*handler)(arguments);
        return;
    }
    if (arguments.empty() || arguments.front().type() != Amf3Value::Type::Array)
        return;
    // Outside input: entries of another shape, or for a handler this side lacks, are skipped.
    const platform::Amf3Array package = arguments.front().array();
    for (const Amf3Value& entry : package.dense) {
        if (entry.type() != Amf3Value::Type::Array || entry.array().dense.empty())
            continue;
        const std::vector<Amf3Value>& items = entry.array().dense;
        if (items.front().type() != Amf3Value::Type::String)
            continue;
        const auto handler = commandClient.handlers.constFind(items.front().toString());
        if (handler == commandClient.handlers.constEnd() || !*handler)
            continue;
        (*handler)(std::vector<Amf3Value>(items.begin() + 1, items.end()));
    }
}

} // namespace vorel
