// SPDX-License-Identifier: MIT
#pragma once

#include "platform/peer/PeerGroup.h"
#include "platform/peer/PeerMessage.h"
#include "platform/peer/PeerSettings.h"
#include "platform/peer/PeerStatus.h"
#include "platform/peer/PeerStream.h"
#include "platform/time/Scheduler.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vorel::platform {

class LocalDiscovery;
class MediaEncoder;
class PeerLink;
class RendezvousClient;

// Everything behind PeerConnection, PeerGroup and PeerStream: the remote peers with their links,
// the groups and their members, the streams. The public classes hold it (the connection owns
// it, groups and streams hold it weakly) and forward to it.
class PeerCore : public std::enable_shared_from_this<PeerCore> {
public:
    explicit PeerCore(PeerSettings settings);
    ~PeerCore();
    PeerCore(const PeerCore&) = delete;
    PeerCore& operator=(const PeerCore&) = delete;

    const PeerSettings& settings() const { return _settings; }
    bool connected() const { return _connected; }
    bool isLocal() const { return _local; }
    const QString& nearID() const { return _nearID; }

    void connect(const QString& address, const QString& developerKey);
    void connectLocal();
    void close();

    std::shared_ptr<PeerGroup> joinGroup(const QString& descriptorText);
    std::shared_ptr<PeerStream> openGroupStream(const QString& descriptorText);
    std::shared_ptr<PeerStream> openDirectStream(const QString& peerID);

    // PeerGroup's operations.
    void leave(PeerGroup& group);
    QString localGroupAddress() const;
    int neighborCount(const PeerGroup& group) const;
    std::optional<QString> post(PeerGroup& group, const Amf3Value& message);
    std::optional<QString> sendToNeighbor(PeerGroup& group, const Amf3Value& message,
                                          PeerGroup::SendMode mode);
    std::optional<QString> sendToNearest(PeerGroup& group, const Amf3Value& message, const QString& address);
    bool changeHave(PeerGroup& group, qint64 first, qint64 last, bool have);
    bool changeWant(PeerGroup& group, qint64 first, qint64 last, bool want);
    void answerRequest(PeerGroup& group, qint64 requestID, const Amf3Value* object);

    // PeerStream's operations.
    void publish(PeerStream& stream, const QString& name);
    void play(PeerStream& stream, const QString& name);
    void setPaused(PeerStream& stream, bool paused);
    void closeStream(PeerStream& stream);
    void attach(PeerStream& stream, MediaSource::Kind kind, const std::optional<MediaSource>& source);
    bool send(PeerStream& stream, const QString& handler, const std::vector<Amf3Value>& arguments);
    void setVolume(PeerStream& stream, double volume);

    // Every address on the ring is the SHA-256 of a peer identity.
    static QString groupAddressOf(const QString& peerID);
    // The candidate lines gathered for every link, for checking the addresses in use.
    QStringList localCandidates() const;

    std::function<void(const PeerStatus&)> onStatus;
    std::function<void(std::shared_ptr<PeerStream>)> onPeerConnect;

private:
    struct Remote {
        QString peerID;
        QString address;
        std::unique_ptr<PeerLink> link;
        bool open = false;
        std::int64_t lastHeard = 0;
        std::int64_t created = 0;
        // Flood bound: messages counted in the current second.
        std::int64_t window = -1;
        int messagesInWindow = 0;
        bool floodLogged = false;
        // Groups the peer told us it is in (and we are too).
        QSet<QString> groups;
        // The one stream of ours that plays from this peer, and the encoders that send to it.
        std::weak_ptr<PeerStream> playing;
        MediaEncoder* audioSender = nullptr;
        MediaEncoder* videoSender = nullptr;
    };

    struct Range {
        qint64 first;
        qint64 last;
    };

    struct PendingFetch {
        QString peerID;
        qint64 requestID;
        QSet<QString> denied;
    };

    struct IncomingRequest {
        QString peerID;
        QString group;
        qint64 remoteRequestID;
        qint64 index;
    };

    struct GroupState {
        PeerGroup* group = nullptr;
        // Peers introduced as members (by the rendezvous or the local network).
        QSet<QString> members;
        // Members that told us they are in the group over an open link.
        QSet<QString> neighbors;
        // name -> publishing peer
        QHash<QString, QString> remoteStreams;
        std::vector<Range> have;
        QHash<QString, std::vector<Range>> remoteHave;
        std::set<qint64> wanted;
        std::map<qint64, PendingFetch> fetching;
        std::deque<QString> seenPosts;
        QSet<QString> seenPostSet;
    };

    struct Published {
        std::unique_ptr<MediaEncoder> audio;
        std::unique_ptr<MediaEncoder> video;
        QSet<QString> subscribers;
    };

    // connection
    void setConnected(const QString& nearID);
    void report(const PeerStatus& status);
    void reportGroup(const GroupState& state, PeerStatus status);
    void reportStream(PeerStream& stream, PeerStatus status);
    void introduce(const QString& group, const QString& peerID);
    void forgetMember(const QString& group, const QString& peerID);
    void handleSignal(const QString& peerID, const QJsonObject& data);
    void sendSignal(const QString& peerID, const QJsonObject& data);
    void groupJoined(const QString& groupID, bool success, PeerStatusCode code);

    // remote peers
    Remote& ensureRemote(const QString& peerID);
    void linkOpened(const QString& peerID);
    void receive(const QString& peerID, const QByteArray& bytes);
    void handleMessage(Remote& remote, const PeerMessage& message);
    void dropRemote(const QString& peerID, const QString& reason);
    void heartbeat();
    bool sendTo(const QString& peerID, const PeerMessage& message);
    void defer(std::function<void()> call);

    // groups
    GroupState* stateOf(const QString& groupID);
    GroupState* stateOf(const PeerGroup& group);
    void addNeighbor(GroupState& state, Remote& remote);
    void removeNeighbor(GroupState& state, const QString& peerID);
    void greet(GroupState& state, const QString& peerID);
    QString nearestTo(const GroupState& state, const QString& address) const;
    void deliverDirected(GroupState& state, const QString& from, const QString& address,
                         const Amf3Value& body);
    void rememberPost(GroupState& state, const QString& id);
    bool rangeAllowed(qint64 first, qint64 last) const;
    void requestWanted(GroupState& state);
    void handleReplication(GroupState& state, Remote& remote, const PeerMessage& message);

    // streams
    std::shared_ptr<PeerStream> makeStream(PeerStream::Kind kind, const QString& groupID,
                                           const QString& peerID);
    void startPlaying(PeerStream& stream);
    void stopPlaying(PeerStream& stream);
    void routeMedia(Published& published, Remote& remote, bool send);
    void routeAllMedia(PeerStream& stream, bool send);
    void addSubscriber(PeerStream& stream, Remote& remote);
    void removeSubscriber(PeerStream& stream, const QString& peerID);
    std::shared_ptr<PeerStream> publishedStream(const QString& groupID, const QString& name) const;
    template <class Visit> void forEachStream(Visit visit);

    PeerSettings _settings;
    Scheduler& _scheduler;
    bool _connected = false;
    bool _local = false;
    QString _nearID;
    std::unique_ptr<RendezvousClient> _rendezvous;
    std::unique_ptr<LocalDiscovery> _discovery;
    std::map<QString, Remote> _remotes;
    std::map<QString, GroupState> _groups;
    std::vector<std::weak_ptr<PeerStream>> _streams;
    std::map<const PeerStream*, Published> _published;
    std::map<qint64, IncomingRequest> _incoming;
    qint64 _nextRequestID = 1;
    TimerId _heartbeat = 0;
    // Heartbeats go out on every other tick of the silence check.
    bool _beatDue = false;
    // Links whose last callback is still on the stack are destroyed from the event loop.
    std::vector<std::unique_ptr<PeerLink>> _retired;
    QObject _context;
};

} // namespace vorel::platform
