// SPDX-License-Identifier: MIT
#include "platform/peer/MediaEncoder.h"

#include <QMutexLocker>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace vorel::platform {

// Captures one source through a GStreamer pipeline, encodes it once and copies the encoded buffers
// into the appsrc of each registered target. The constructor joins the source's description, an
// encoder and an appsink into one launch text and starts it; from then on onSample runs on a
// GStreamer streaming thread. The target list is shared between that thread and the callers of
// addTarget and removeTarget, so _lock guards it while the pipeline runs. The destructor stops the
// pipeline before it releases the targets.
struct MediaEncoderCallbacks {
    static GstFlowReturn onSample(GstAppSink* sink, gpointer self);
};

MediaEncoder::MediaEncoder(const MediaSource& source) : _source(source) {
    const bool audio = source.kind == MediaSource::Kind::Audio;
    // Real-time settings: no look-ahead, a key frame at least every two seconds, and error
    // resilience so a lost packet damages one frame rather than everything until the next key.
    const QString encoder =
        audio ? QStringLiteral("audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! opusenc "
                               "name=encoder bitrate=48000 frame-size=20")
              : QStringLiteral("vp8enc name=encoder deadline=1 cpu-used=8 lag-in-frames=0 error-resilient=1 "
                               "keyframe-max-dist=60 target-bitrate=400000 end-usage=cbr threads=2");
    const QString description = source.description + QStringLiteral(" ! ") + encoder +
                                QStringLiteral(" ! appsink name=out sync=false");
    GError* error = nullptr;
    _pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!_pipeline) {
        qWarning("peer: cannot capture %s: %s", qPrintable(source.description), error ? error->message : "");
        if (error)
            g_error_free(error);
        // _pipeline and _encoder stay null: targets can still be added and removed, but no buffer
        // ever reaches them.
        return;
    }
    // gst_parse_launch can return a pipeline and still set an error for a recoverable problem, so
    // it is freed on this path too.
    if (error)
        g_error_free(error);
    // Both lookups by name return a new reference. This one is kept for key frame requests until
    // the destructor; the one on the sink is dropped as soon as its callbacks are set.
    _encoder = gst_bin_get_by_name(GST_BIN(_pipeline), "encoder");
    GstElement* out = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = MediaEncoderCallbacks::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
    gst_object_unref(out);
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

MediaEncoder::~MediaEncoder() {
    if (!_pipeline)
        return;
    // Must come first: it ends the streaming, so onSample no longer walks _targets when they are
    // released below without the lock.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    if (_encoder)
        gst_object_unref(_encoder);
    gst_object_unref(_pipeline);
    for (GstElement* target : _targets)
        gst_object_unref(target);
}

void MediaEncoder::addTarget(GstElement* input) {
    {
        QMutexLocker lock(&_lock);
        if (std::find(_targets.begin(), _targets.end(), input) != _targets.end())
            return;
        // The list holds its own reference, so a target stays valid until removeTarget or the
        // destructor gives it back.
        _targets.push_back(GST_ELEMENT(gst_object_ref(input)));
    }
    if (_encoder && _source.kind == MediaSource::Kind::Video) {
        // The request travels upstream, so it enters at the encoder's source pad. The lock is
        // released by now, so onSample is not held up by the event.
        GstPad* pad = gst_element_get_static_pad(_encoder, "src");
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pad);
    }
}

void MediaEncoder::removeTarget(GstElement* input) {
    QMutexLocker lock(&_lock);
    const auto found = std::find(_targets.begin(), _targets.end(), input);
    if (found == _targets.end())
        return;
    gst_object_unref(*found);
    _targets.erase(found);
}

GstFlowReturn MediaEncoderCallbacks::onSample(GstAppSink* sink, gpointer self) {
    auto* encoder = static_cast<MediaEncoder*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // Held over the whole loop, so removeTarget cannot release a target while a buffer is being
    // pushed into it.
    QMutexLocker lock(&encoder->_lock);
    for (GstElement* target : encoder->_targets) {
        // Each peer's pipeline runs on its own clock: the target stamps the buffer on arrival.
        GstBuffer* copy = gst_buffer_copy(buffer);
        // The copy has its own metadata, so clearing its times leaves the sample and the other
        // targets' copies alone. The push takes ownership of the copy.
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(target), copy);
    }
    lock.unlock();
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace vorel::platform
