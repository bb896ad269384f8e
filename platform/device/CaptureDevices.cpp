// SPDX-License-Identifier: MIT
#include "platform/device/CaptureDevices.h"

#include <gst/gst.h>

namespace vorel::platform {

namespace {

// Surveys through GStreamer what this machine can record and encode. The probe initialises the
// library, looks up two encoder factories by name, then runs a device monitor just long enough to
// list the sources and tally them by class. Flags and counts collect in one result, so a failed
// initialisation returns it with zeros and false.
bool hasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

void count(GList* devices, CaptureDevices& found) {
    for (GList* item = devices; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        if (gst_device_has_classes(device, "Video/Source"))
            ++found.cameras;
        else if (gst_device_has_classes(device, "Audio/Source"))
            ++found.microphones;
    }
}

} // namespace

CaptureDevices CaptureDevices::probe() {
    CaptureDevices found;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return found;
    found.hasAudioEncoder = hasElement("opusenc");
    found.hasVideoEncoder = hasElement("vp8enc");
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        count(devices, found);
        // The list holds a reference to each device besides its own links, so both are released
        // together.
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

} // namespace vorel::platform
