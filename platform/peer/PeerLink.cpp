// SPDX-License-Identifier: MIT
#include "platform/peer/PeerLink.h"

#include <QHash>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <cmath>

namespace vorel::platform {

namespace {

// NiceComponentState: the agent gives up on the pair.
constexpr guint NICE_COMPONENT_STATE_FAILED = 5;

// These caps become the codec preferences of the transceivers. The payload numbers must stay equal
// to the pt values of the payloaders in the constructor (96 for Opus, 97 for VP8), or the session
// description would announce other numbers than the packets carry.
const char* const AUDIO_RTP_CAPS =
    "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96";
const char* const VIDEO_RTP_CAPS =
    "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=97";

// The sound output of the settings if it can start here, else a clock-paced sink that plays into
// nothing: a sink that fails inside a running link stops the whole bundle, video and data too.
QString usableAudioOutput(const QString& description) {
    // Remembered for the life of the process, so an output is tried, and its failure logged, once
    // per description. The table has no lock: links have to be constructed on one thread.
    static QHash<QString, bool> usable;
    const auto known = usable.constFind(description);
    if (known != usable.constEnd())
        return *known ? description : QStringLiteral("fakesink sync=true");
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    bool works = sink != nullptr;
    if (error)
        g_error_free(error);
    if (sink) {
        // The parsed bin comes with a floating reference; taking it makes the unref below the one
        // that frees the bin. An element must be back in NULL before it is freed.
        gst_object_ref_sink(sink);
        // PAUSED makes the sink open its device without playing. A sink still waiting for its
        // first buffer reports an asynchronous change, which counts as working; just an outright
        // failure rejects it.
        works = gst_element_set_state(sink, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    if (!works)
        qWarning("peer: the sound output \"%s\" does not start; received sound is not played",
                 qPrintable(description));
    usable.insert(description, works);
    return works ? description : QStringLiteral("fakesink sync=true");
}

// Counting from 0, the address is field 4 and the port field 5. At least six fields are required,
// so a text that ends right after the address yields an empty string, as does an empty candidate.
QString candidateAddress(const QString& candidate) {
    // "candidate:foundation component transport priority address port typ ..."
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 5 ? fields.at(4) : QString();
}

} // namespace

// Entry points for GStreamer and libnice; self is the PeerLink. They run on streaming, webrtcbin
// or ICE threads, so they copy what they need and hand the rest to PeerLink::post, which runs it
// on the thread of _context. The link's own handlers (onSignal, onOpen, onMessage and the like)
// are therefore called there and need no locking against each other. Video frames take a one-frame
// slot under _frameLock instead of a queue.
struct PeerLinkCallbacks {
    static void onNegotiationNeeded(GstElement* webrtc, gpointer self);
    static void onIceCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer self);
    static void onDataChannel(GstElement* webrtc, GObject* channel, gpointer self);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer self);
    static void onComponentStateChanged(GObject* agent, guint stream, guint component, guint state,
                                        gpointer self);
    static void onChannelOpen(GObject* channel, gpointer self);
    static void onChannelClose(GObject* channel, gpointer self);
    static void onChannelMessage(GObject* channel, GBytes* data, gpointer self);
    static void onOfferCreated(GstPromise* promise, gpointer self);
    static void onAnswerCreated(GstPromise* promise, gpointer self);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer self);
};

// Builds the whole pipeline but leaves it in the NULL state; start() sets it going, after the
// owner has had the chance to set the handlers. Offerer and answerer build the same branches in
// the same order, audio first.
PeerLink::PeerLink(const PeerSettings& settings, bool offerer) : _settings(settings), _offerer(offerer) {
    _pipeline = gst_pipeline_new(nullptr);
    _webrtc = gst_element_factory_make("webrtcbin", nullptr);
    g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!_settings.stunServer.isEmpty())
        g_object_set(_webrtc, "stun-server", _settings.stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : _settings.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(_webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    gst_bin_add(GST_BIN(_pipeline), _webrtc);

    // Before anything gathers: no UPnP (it multicasts SSDP on every interface), no ICE-TCP, and
    // only the allowed addresses (libnice skips loopback unless it is named).
    GstWebRTCICE* ice = nullptr;
    // Both reads return a new reference. The one on ice is dropped below; the one on _agent is
    // kept until the destructor, which needs it to disconnect the state handler.
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    g_object_get(ice, "agent", &_agent, nullptr);
    g_object_set(_agent, "upnp", FALSE, nullptr);
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    // With an empty list nothing is added and libnice chooses the local addresses itself. The same
    // list filters the remote candidates in allowedCandidate().
    for (const QString& address : _settings.allowedAddresses) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
    }
    gst_object_unref(ice);

    // Buffers are stamped on arrival, so they need no timestamps of their own. When 262144 bytes
    // are waiting, the leaky queue drops the oldest data, which bounds both delay and memory if
    // the network is slower than the source.
    _audioInput = addSendBranch("appsrc name=audio is-live=true format=time do-timestamp=true "
                                "max-bytes=262144 leaky-type=downstream "
                                "caps=audio/x-opus,rate=48000,channels=2,channel-mapping-family=0 "
                                "! rtpopuspay pt=96",
                                AUDIO_RTP_CAPS);
    _videoInput = addSendBranch("appsrc name=video is-live=true format=time do-timestamp=true "
                                "max-bytes=1048576 leaky-type=downstream caps=video/x-vp8 "
                                "! rtpvp8pay pt=97 picture-id-mode=15-bit",
                                VIDEO_RTP_CAPS);

    // The level element reports every 100000000 ns, so ten times a second, and onBusMessage turns
    // each report into onAudioLevel. It sits behind the volume element, so the reported peaks
    // follow setVolume().
    _audioOutput = makeReceiveBranch(QStringLiteral("rtpopusdepay ! opusdec plc=true ! audioconvert ! volume "
                                                    "name=volume ! level name=level interval=100000000 ! "
                                                    "audioconvert ! audioresample ! ") +
                                     usableAudioOutput(_settings.audioOutput));
    _volume = gst_bin_get_by_name(GST_BIN(_audioOutput), "volume");
    // BGRx has four bytes a pixel, the layout onVideoSample wraps as Format_RGB32. The sink keeps
    // one frame and drops older ones, and does not wait for the clock, so a slow reader sees the
    // latest picture instead of a growing delay.
    _videoOutput =
        makeReceiveBranch(QStringLiteral("rtpvp8depay ! vp8dec ! videoconvert ! "
                                         "video/x-raw,format=BGRx ! appsink name=frames sync=false "
                                         "max-buffers=1 drop=true"));
    GstElement* frames = gst_bin_get_by_name(GST_BIN(_videoOutput), "frames");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = PeerLinkCallbacks::onVideoSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(frames), &callbacks, this, nullptr);
    gst_object_unref(frames);

    g_signal_connect(_webrtc, "on-negotiation-needed", G_CALLBACK(PeerLinkCallbacks::onNegotiationNeeded),
                     this);
    g_signal_connect(_webrtc, "on-ice-candidate", G_CALLBACK(PeerLinkCallbacks::onIceCandidate), this);
    g_signal_connect(_webrtc, "on-data-channel", G_CALLBACK(PeerLinkCallbacks::onDataChannel), this);
    g_signal_connect(_webrtc, "pad-added", G_CALLBACK(PeerLinkCallbacks::onPadAdded), this);
    g_signal_connect(_agent, "component-state-changed",
                     G_CALLBACK(PeerLinkCallbacks::onComponentStateChanged), this);

    GstBus* bus = gst_element_get_bus(_pipeline);
    // A sync handler runs on the thread that posts the message, so the link needs no GLib main
    // loop to hear of errors and sound levels.
    gst_bus_set_sync_handler(bus, PeerLinkCallbacks::onBusMessage, this, nullptr);
    gst_object_unref(bus);
}

// Handlers go first, so that closing the channel is not reported as a failure of the link. Calls
// already posted hold a plain pointer to the link; Qt discards them together with _context. That
// holds only if the link is destroyed on the thread of _context, where no posted call can be
// halfway through.
PeerLink::~PeerLink() {
    g_signal_handlers_disconnect_by_data(_webrtc, this);
    g_signal_handlers_disconnect_by_data(_agent, this);
    if (_channel) {
        g_signal_handlers_disconnect_by_data(_channel, this);
        gst_webrtc_data_channel_close(_channel);
    }
    // Stopping the pipeline joins its streaming threads and webrtcbin's own thread, so no
    // callback still runs with this link once it returns.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(_pipeline);
    // The handler carries a plain pointer to this link and the bus is counted separately, so it is
    // taken off before the link goes away.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (_channel)
        g_object_unref(_channel);
    // Looking an element up by name returned a counted reference, which is given back here. The
    // two inputs are not released, since addSendBranch() kept no reference to them.
    gst_object_unref(_volume);
    // The receive branches belong to the pipeline once their track arrived.
    if (!GST_OBJECT_PARENT(_audioOutput))
        gst_object_unref(_audioOutput);
    if (!GST_OBJECT_PARENT(_videoOutput))
        gst_object_unref(_videoOutput);
    g_object_unref(_agent);
    gst_object_unref(_pipeline);
}

// Builds one sending bin, links it to a new sink pad of webrtcbin and returns the appsrc inside
// it. The TRUE passed to the parser exposes the payloader's open end as the bin's "src" pad, which
// is what gets linked.
GstElement* PeerLink::addSendBranch(const char* description, const char* codecCaps) {
    GError* error = nullptr;
    GstElement* branch = gst_parse_bin_from_description(description, TRUE, &error);
    if (!branch)
        qFatal("peer: a send branch does not build: %s", error->message);
    gst_bin_add(GST_BIN(_pipeline), branch);
    GstPad* source = gst_element_get_static_pad(branch, "src");
    GstPad* sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
    gst_pad_link(source, sink);
    // Explicit codec preferences: the offer does not wait for caps, and the answerer matches its
    // own tracks to the offered ones by kind.
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    GstCaps* caps = gst_caps_from_string(codecCaps);
    // Sending and receiving share one transceiver per kind, so the track from the other side needs
    // no transceiver of its own.
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
                 caps, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(transceiver);
    gst_object_unref(sink);
    gst_object_unref(source);
    // The description has to name its appsrc "audio" or "video"; no other name is looked up.
    GstElement* input = gst_bin_get_by_name(GST_BIN(branch), "audio");
    if (!input)
        input = gst_bin_get_by_name(GST_BIN(branch), "video");
    // The pipeline holds the element; the link keeps a plain pointer for as long as it lives.
    gst_object_unref(input);
    return input;
}

// Builds a bin that stays outside the pipeline until onPadAdded finds a track for it. Until then
// no parent holds it, so the floating reference is turned into one the link owns.
GstElement* PeerLink::makeReceiveBranch(const QString& description) {
    GError* error = nullptr;
    GstElement* branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!branch)
        qFatal("peer: a receive branch does not build: %s", error->message);
    return GST_ELEMENT(gst_object_ref_sink(branch));
}

// The offerer makes its data channel between READY and PLAYING, so that the first offer already
// covers it. The answerer makes none and receives the channel through onDataChannel.
void PeerLink::start() {
    // webrtcbin makes data channels only once it is out of the NULL state.
    gst_element_set_state(_pipeline, GST_STATE_READY);
    if (_offerer) {
        GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(_webrtc, "create-data-channel", "vorel", options, &channel);
        gst_structure_free(options);
        if (channel)
            attachChannel(channel);
    }
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

// Takes over one reference, which the destructor releases: the offerer's comes from
// create-data-channel, the answerer's is taken in onDataChannel. Only binary messages are
// connected; text messages have a signal of their own.
void PeerLink::attachChannel(GstWebRTCDataChannel* channel) {
    // Runs on webrtcbin's thread for the answerer: the handlers must be in place before it
    // returns, or the first messages are lost.
    _channel = channel;
    g_signal_connect(channel, "on-open", G_CALLBACK(PeerLinkCallbacks::onChannelOpen), this);
    g_signal_connect(channel, "on-close", G_CALLBACK(PeerLinkCallbacks::onChannelClose), this);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(PeerLinkCallbacks::onChannelMessage), this);
    // The channel may have opened before the handlers were connected, and on-open would not come
    // again. If both paths fire, the second posted call finds _open set and does nothing.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        PeerLinkCallbacks::onChannelOpen(G_OBJECT(channel), this);
}

// Queued even when called on the thread of _context, so a handler never runs inside a GStreamer
// callback. Calls posted from one thread keep their order.
void PeerLink::post(std::function<void()> call) {
    QMetaObject::invokeMethod(&_context, std::move(call), Qt::QueuedConnection);
}

// The first reason wins and later ones are ignored, so onFailed is called at most once. Failure is
// final: onChannelOpen does not reopen a failed link and onChannelMessage stops delivering. The
// pipeline itself is not stopped here but in the destructor.
void PeerLink::fail(const QString& reason) {
    if (_failed)
        return;
    _failed = true;
    _open = false;
    if (onFailed)
        onFailed(reason);
}

// Returns false until the posted onChannelOpen call has run, after a failure, and when the channel
// refuses the data. The bytes are copied, so the caller's array may change afterwards.
bool PeerLink::send(const QByteArray& message) {
    if (!_open || !_channel)
        return false;
    GBytes* bytes = g_bytes_new(message.constData(), static_cast<gsize>(message.size()));
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(_channel, bytes, &error);
    g_bytes_unref(bytes);
    if (error)
        g_error_free(error);
    return sent;
}

// The volume element exists from construction on, so this also works before any sound track has
// arrived.
void PeerLink::setVolume(double volume) {
    _wantedVolume = volume;
    g_object_set(_volume, "volume", volume, nullptr);
}

// Compares the address as text, so an entry has to be written exactly as the candidate writes it;
// a host name in place of an address does not match.
bool PeerLink::allowedCandidate(const QString& candidate) const {
    if (_settings.allowedAddresses.isEmpty())
        return true;
    return _settings.allowedAddresses.contains(candidateAddress(candidate));
}

// Takes what the other side's onSignal produced: a candidate, an offer or an answer. Unknown types
// are ignored.
void PeerLink::handleSignal(const QJsonObject& signal) {
    const QString type = signal.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("candidate")) {
        const QString candidate = signal.value(QStringLiteral("candidate")).toString();
        // A missing or non-numeric index becomes -1 and is dropped by the range check below.
        const int mline = signal.value(QStringLiteral("mline")).toInt(-1);
        // Candidates outside the allowed addresses are dropped: nothing is ever sent there.
        if (mline < 0 || mline > 8 || !allowedCandidate(candidate))
            return;
        g_signal_emit_by_name(_webrtc, "add-ice-candidate", static_cast<guint>(mline),
                              candidate.toUtf8().constData());
        return;
    }
    const bool offer = type == QLatin1String("offer");
    if (!offer && type != QLatin1String("answer"))
        return;
    // Each role accepts one kind: for the offerer an offer gives true == true and is ignored, for
    // the answerer an answer gives false == false and is ignored too.
    if (offer == _offerer)
        return;
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    const QByteArray text = signal.value(QStringLiteral("sdp")).toString().toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()),
                                     static_cast<guint>(text.size()), sdp) != GST_SDP_OK) {
        gst_sdp_message_free(sdp);
        fail(QStringLiteral("unreadable session description"));
        return;
    }
    // The description takes ownership of sdp, so only the failed parse above frees it directly.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    g_signal_emit_by_name(_webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
    if (offer) {
        // webrtcbin works through these requests in order on its own thread, so the answer is made
        // after the remote description was applied, although nothing waits for that here.
        GstPromise* promise =
            gst_promise_new_with_change_func(PeerLinkCallbacks::onAnswerCreated, this, nullptr);
        g_signal_emit_by_name(_webrtc, "create-answer", nullptr, promise);
    }
}

// Only the offerer acts on this, so the two sides never send each other crossing offers. The
// answerer's description is started by handleSignal() when the offer arrives.
void PeerLinkCallbacks::onNegotiationNeeded(GstElement* webrtc, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    if (!link->_offerer)
        return;
    GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, self, nullptr);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

void PeerLinkCallbacks::onOfferCreated(GstPromise* promise, gpointer self) {
    static_cast<PeerLink*>(self)->sendDescription(promise, "offer", GST_WEBRTC_SDP_TYPE_OFFER);
}

void PeerLinkCallbacks::onAnswerCreated(GstPromise* promise, gpointer self) {
    static_cast<PeerLink*>(self)->sendDescription(promise, "answer", GST_WEBRTC_SDP_TYPE_ANSWER);
}

// Runs as the change function of the promise and releases it. The field is used twice: as the name
// under which webrtcbin stores its reply and as the "type" that handleSignal() reads on the other
// side.
void PeerLink::sendDescription(GstPromise* promise, const char* field, int type) {
    GstWebRTCSessionDescription* description = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        // This hands out a copy, so the description outlives the promise released below and has to
        // be freed on both paths.
        if (reply)
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    }
    gst_promise_unref(promise);
    if (!description || description->type != type) {
        if (description)
            gst_webrtc_session_description_free(description);
        post([this] { fail(QStringLiteral("no session description")); });
        return;
    }
    // Applying the local description is what lets webrtcbin gather candidates; they follow through
    // onIceCandidate.
    g_signal_emit_by_name(_webrtc, "set-local-description", description, nullptr);
    gchar* text = gst_sdp_message_as_text(description->sdp);
    QJsonObject signal{{QStringLiteral("type"), QString::fromLatin1(field)},
                       {QStringLiteral("sdp"), QString::fromUtf8(text)}};
    g_free(text);
    gst_webrtc_session_description_free(description);
    post([this, signal] {
        if (onSignal)
            onSignal(signal);
    });
}

void PeerLinkCallbacks::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    // The candidate string is only lent for the length of the signal, so it is copied before the
    // call is queued.
    const QString text = QString::fromUtf8(candidate);
    link->post([link, mline, text] {
        link->_localCandidates.append(text);
        if (link->onSignal)
            link->onSignal(QJsonObject{{QStringLiteral("type"), QStringLiteral("candidate")},
                                       {QStringLiteral("mline"), static_cast<int>(mline)},
                                       {QStringLiteral("candidate"), text}});
    });
}

void PeerLinkCallbacks::onDataChannel(GstElement*, GObject* channel, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    if (link->_offerer || link->_channel)
        return; // only the one channel we agreed on
    // The signal only lends the channel, while the link keeps it until its destructor, hence the
    // extra reference.
    link->attachChannel(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
}

// Connects an arriving track to the receive branch of its kind. A branch takes one track: once it
// has a parent, a further track of that kind goes to a fakesink.
void PeerLinkCallbacks::onPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // A pad may not have fixed caps yet when it appears; the query then tells what it will carry.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    // The string belongs to the caps, so it is compared before they are released.
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    GstElement* branch = nullptr;
    if (g_strcmp0(media, "audio") == 0)
        branch = link->_audioOutput;
    else if (g_strcmp0(media, "video") == 0)
        branch = link->_videoOutput;
    gst_caps_unref(caps);
    if (!branch || GST_OBJECT_PARENT(branch)) {
        // Nothing to play it on: drain it so the other tracks of the bundle keep flowing.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        gst_bin_add(GST_BIN(link->_pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        return;
    }
    gst_bin_add(GST_BIN(link->_pipeline), branch);
    // The branch is brought to the pipeline's state before it is linked; data reaching a bin that
    // is not yet active would be refused and could stop the stream.
    gst_element_sync_state_with_parent(branch);
    GstPad* sinkPad = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Only the final failure ends the link; a passing loss of connection is left to ICE to mend.
void PeerLinkCallbacks::onComponentStateChanged(GObject*, guint, guint, guint state, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    if (state == NICE_COMPONENT_STATE_FAILED)
        link->post([link] { link->fail(QStringLiteral("ICE failed")); });
}

void PeerLinkCallbacks::onChannelOpen(GObject*, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    link->post([link] {
        if (link->_open || link->_failed)
            return;
        // Set before the handler is called, so that onOpen can already use send().
        link->_open = true;
        if (link->onOpen)
            link->onOpen();
    });
}

// Reached when the channel closes while the link still lives, and treated as the end of the link.
void PeerLinkCallbacks::onChannelClose(GObject*, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    link->post([link] { link->fail(QStringLiteral("data channel closed")); });
}

void PeerLinkCallbacks::onChannelMessage(GObject*, GBytes* data, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
    // Oversized messages are refused before they are copied; the receiver logs them.
    if (size > static_cast<gsize>(link->_settings.maxMessageBytes)) {
        const qint64 length = static_cast<qint64>(size);
        link->post([link, length] {
            qWarning("peer: dropped a message of %lld bytes", static_cast<long long>(length));
            Q_UNUSED(link);
        });
        return;
    }
    // The bytes belong to the signal's GBytes, so the queued call needs a copy of its own.
    QByteArray message(bytes, static_cast<qsizetype>(size));
    link->post([link, message] {
        if (link->onMessage && !link->_failed)
            link->onMessage(message);
    });
}

// Handles each message on the posting thread and drops it, since nothing reads the bus queue and
// kept messages would pile up there. An error from any element fails the whole link.
GstBusSyncReply PeerLinkCallbacks::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        link->post([link, reason] { link->fail(reason); });
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* structure = gst_message_get_structure(message);
        if (!gst_structure_has_name(structure, "level"))
            break;
        const GValue* peaks = gst_structure_get_value(structure, "peak");
        // Silence has a peak of minus infinity, which is skipped, so -200 stands for silence.
        // Peaks of -12 and -6 give -6; two silent channels give -200.
        double loudest = -200;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (peaks && G_VALUE_HOLDS_BOXED(peaks)) {
            const GValueArray* channels = static_cast<const GValueArray*>(g_value_get_boxed(peaks));
            for (guint i = 0; i < channels->n_values; ++i) {
                const double peak =
                    g_value_get_double(g_value_array_get_nth(const_cast<GValueArray*>(channels), i));
                if (std::isfinite(peak))
                    loudest = std::max(loudest, peak);
            }
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        link->post([link, loudest] {
            if (link->onAudioLevel)
                link->onAudioLevel(loudest);
        });
        break;
    }
    default:
        break;
    }
    // A sync handler that drops a message owns it: without this unref every message, and with it
    // every element that posted one, would live for ever.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Runs on the decoder's streaming thread. If frames A, B and C arrive before the thread of
// _context gets a turn, A posts a call, B and C only replace the pending frame, and that one call
// shows C.
GstFlowReturn PeerLinkCallbacks::onVideoSample(GstAppSink* sink, gpointer self) {
    auto* link = static_cast<PeerLink*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    const GstStructure* structure = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Rows are rounded up to four bytes, which changes nothing at four bytes a pixel: width 3
        // gives 12. A 640 by 480 frame has a stride of 2560 and needs 1228800 bytes; a smaller
        // buffer is skipped, so the image never reads past its end.
        const qsizetype stride = ((width * 4) + 3) & ~3;
        if (static_cast<qsizetype>(map.size) >= stride * height) {
            // The inner image only wraps the mapped memory, which is gone after the unmap, so the
            // copy is needed.
            QImage frame = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
            bool postNow = false;
            {
                QMutexLocker lock(&link->_frameLock);
                link->_pendingFrame = std::move(frame);
                postNow = !link->_framePosted;
                link->_framePosted = true;
            }
            if (postNow)
                link->post([link] { link->takeVideoFrame(); });
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Taking the frame and clearing _framePosted happen under one lock. Otherwise a frame stored in
// between would post no call and stay unseen until the next one. The handler runs after the lock
// is released, so slow drawing does not hold up the streaming thread.
void PeerLink::takeVideoFrame() {
    QImage frame;
    {
        QMutexLocker lock(&_frameLock);
        frame = std::move(_pendingFrame);
        _pendingFrame = QImage();
        _framePosted = false;
    }
    if (!frame.isNull() && onVideoFrame)
        onVideoFrame(frame);
}

} // namespace vorel::platform
