// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWebSocket;

namespace vorel::platform {

// Our side of the rendezvous service's WebSocket (its messages are listed with the service's
// RendezvousServer). What the service sends is outside input too: texts are checked for their
// shape before they reach the callbacks.
class RendezvousClient {
public:
    RendezvousClient();
    ~RendezvousClient();
    RendezvousClient(const RendezvousClient&) = delete;
    RendezvousClient& operator=(const RendezvousClient&) = delete;

    void open(const QString& address, const QString& developerKey);
    void close();

    void join(const QString& group);
    void leave(const QString& group);
    void signal(const QString& peerID, const QJsonObject& data);

    std::function<void(const QString& peerID)> onWelcome;
    std::function<void()> onRejected;
    // The connection could not be made, or was lost: after onWelcome it is onClosed.
    std::function<void()> onFailed;
    std::function<void()> onClosed;
    std::function<void(const QString& group, const QStringList& members)> onJoined;
    std::function<void(const QString& group)> onJoinRejected;
    std::function<void(const QString& group, const QString& peerID)> onMemberJoined;
    std::function<void(const QString& group, const QString& peerID)> onMemberLeft;
    std::function<void(const QString& peerID, const QJsonObject& data)> onSignal;

private:
    void send(const QJsonObject& message);
    void receive(const QString& text);

    std::unique_ptr<QWebSocket> _socket;
    QString _developerKey;
    bool _welcomed = false;
};

} // namespace vorel::platform
