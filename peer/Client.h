// SPDX-License-Identifier: MIT
#pragma once

#include "peer/IClient.h"
#include "platform/codec/Amf3Value.h"
#include "platform/time/Scheduler.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorel::platform {
class PeerStream;
}

namespace vorel {

class RTMFP;

// The named handlers that a direct partner's messages call, and who that partner is.
struct CommandTable {
    using Handler = std::function<void(const std::vector<platform::Amf3Value>& arguments)>;
    QHash<QString, Handler> handlers;
    QString peerID;
};

// The partner of one direct peer connection. Entries added within one display frame leave
// together as one "dataPackage" message, so a burst of small updates costs one message.
// Create with std::make_shared (RTMFP::createClient).
class Client : public IClient, public std::enable_shared_from_this<Client> {
public:
    static inline const QString DATA_PACKAGE = QStringLiteral("dataPackage");
    static inline const QString PARTNER_STREAM_NAME = QStringLiteral("publish");
    static constexpr double BATCH_DELAY = 1000.0 / 60;

    // A handler name, then its arguments.
    using Entry = std::vector<platform::Amf3Value>;

    explicit Client(std::weak_ptr<RTMFP> rtmfp);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::weak_ptr<RTMFP> rtmfp;
    std::optional<QString> id;
    std::shared_ptr<platform::PeerStream> receiver;
    std::shared_ptr<platform::PeerStream> sender;
    CommandTable commandClient;

    std::function<void()> onClientClosed;
    std::function<void()> onSenderSuccess;

    bool dataSendingEnable() const { return _dataSendingEnable; }
    // Turning it on queues what was held back meanwhile, in order.
    void setDataSendingEnable(bool value);

    void addSendDataPackage(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments);
    void sendDataPackage();
    void send(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments);
    void subscribe(const QString& peerID);
    void setSenderStream(const std::shared_ptr<platform::PeerStream>& stream);
    void close();

    // Entries waiting for the next batch, and those held back while sending is off.
    const std::vector<Entry>& sendQueue() const { return _sendQueue; }
    const std::vector<Entry>& heldEntries() const { return _heldEntries; }

private:
    void _queue(Entry entry);
    void _scheduleBatch();
    void _onMessage(const QString& handlerName, const std::vector<platform::Amf3Value>& arguments);

    bool _dataSendingEnable = true;
    std::vector<Entry> _sendQueue;
    std::vector<Entry> _heldEntries;
    platform::TimerId _batchTimer = 0;
};

} // namespace vorel
