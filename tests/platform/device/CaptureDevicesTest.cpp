// SPDX-License-Identifier: MIT
#include "platform/device/CaptureDevices.h"
#include "platform/device/QtDeviceCapabilities.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <array>

namespace {

// A device provider of our own, so that the counts do not depend on the machine's hardware: it
// offers one camera, two microphones and a speaker, which must not pass for a microphone.
struct FakeDevice {
    // GObject casts between a type and its parent by pointer, so the parent structure has to be
    // the first member. The same holds for the class structure and for the provider below.
    GstDevice parent;
};
struct FakeDeviceClass {
    GstDeviceClass parentClass;
};
// The macro generates fake_device_get_type and refers to fake_device_class_init and
// fake_device_init by name. Both must exist, even though they have nothing to do.
G_DEFINE_TYPE(FakeDevice, fake_device, GST_TYPE_DEVICE)
void fake_device_class_init(FakeDeviceClass*) {}
void fake_device_init(FakeDevice*) {}

struct FakeProvider {
    GstDeviceProvider parent;
};
struct FakeProviderClass {
    GstDeviceProviderClass parentClass;
};
G_DEFINE_TYPE(FakeProvider, fake_provider, GST_TYPE_DEVICE_PROVIDER)

GList* probeFakeDevices(GstDeviceProvider*) {
    struct Offered {
        const char* name;
        const char* deviceClass;
        const char* caps;
    };
    // The class strings decide the expected counts: one Video/Source and two Audio/Source. The
    // speaker shares its caps with the microphones and differs only in being an Audio/Sink.
    constexpr std::array offered{Offered{"Test camera", "Video/Source", "video/x-raw"},
                                 Offered{"Test microphone", "Audio/Source", "audio/x-raw"},
                                 Offered{"Second microphone", "Audio/Source", "audio/x-raw"},
                                 Offered{"Test speaker", "Audio/Sink", "audio/x-raw"}};
    GList* devices = nullptr;
    for (const Offered& device : offered) {
        GstCaps* caps = gst_caps_from_string(device.caps);
        // g_object_new reads name and value pairs up to the closing null pointer, so leaving that
        // out would make it read past the arguments.
        devices =
            g_list_append(devices, g_object_new(fake_device_get_type(), "display-name", device.name,
                                                "device-class", device.deviceClass, "caps", caps, nullptr));
        // The device holds its own reference to the caps, so the one obtained from
        // gst_caps_from_string is given back.
        gst_caps_unref(caps);
    }
    // The list and the devices in it pass to the caller.
    return devices;
}

void fake_provider_class_init(FakeProviderClass* type) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(type);
    // Only probe is filled in. The provider can list its devices on request but has no start
    // function, so it does not announce changes.
    provider->probe = probeFakeDevices;
    // A device monitor compares the classes of its filters with the parts of this class string. It
    // has to name Audio, Video and Source, or the provider would be passed over before its devices
    // are looked at.
    gst_device_provider_class_set_static_metadata(provider, "Test capture devices", "Audio/Video/Source/Sink",
                                                  "Offers fixed test devices", "Vorel");
}
void fake_provider_init(FakeProvider*) {}

constexpr const char* fakeProviderName = "vorelfakecapture";

gboolean registerFakeProvider(GstPlugin* plugin) {
    // The rank must be above GST_RANK_NONE for the monitor to use this provider.
    return gst_device_provider_register(plugin, fakeProviderName, GST_RANK_PRIMARY, fake_provider_get_type());
}

// The machine's own providers are ranked out of the monitor's sight, which only uses ranked ones.
void installFakeDevicesOnly() {
    // A static local runs its initialiser once per process, so both tests can call this function
    // without registering the provider twice.
    static const bool installed = [] {
        gst_init(nullptr, nullptr);
        // With GST_RANK_NONE as the minimum, the list holds all registered providers. It is taken
        // before the fake one is registered, which would otherwise lose its rank as well.
        GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
        for (GList* item = factories; item; item = item->next)
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(item->data), GST_RANK_NONE);
        gst_plugin_feature_list_free(factories);
        return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, fakeProviderName,
                                          "Test capture devices", registerFakeProvider, "1.0", "MIT/X11",
                                          "vorel", "vorel", "https://localhost/") != FALSE;
    }();
    ASSERT_TRUE(installed);
}

bool elementExists(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    // The reference is already released here. The pointer is only compared with null, not
    // followed.
    return factory != nullptr;
}

} // namespace

namespace vorel::platform {
namespace {

// Both ways to the counts are checked: the probe itself and the device profile.
TEST(CaptureDevices, CountsTheOfferedCamerasAndMicrophones) {
    installFakeDevicesOnly();
    const CaptureDevices found = CaptureDevices::probe();
    EXPECT_EQ(found.cameras, 1);
    EXPECT_EQ(found.microphones, 2);
    const DeviceProfile profile = QtDeviceCapabilities().profile();
    EXPECT_EQ(profile.cameras, 1);
    EXPECT_EQ(profile.microphones, 2);
}

// Peer media publishes with both encoders, so the machine has them; each is then taken out of
// this process's registry in turn and must stop being reported, by the probe and the profile.
TEST(CaptureDevices, ReportsAnEncoderOnlyWhileItsElementIsInstalled) {
    installFakeDevicesOnly();
    ASSERT_TRUE(elementExists("opusenc") && elementExists("vp8enc"))
        << "the peer media encoders are not installed";
    struct Step {
        const char* removed;
        bool audio;
        bool video;
    };
    // Removals are not undone between steps, so they add up: after "vp8enc" only audio is left,
    // and after "opusenc" neither. The elements also stay gone for the rest of the process, so a
    // later test there could not rely on them.
    for (const Step& step :
         {Step{nullptr, true, true}, Step{"vp8enc", true, false}, Step{"opusenc", false, false}}) {
        if (step.removed) {
            // The lookup returns a reference of its own, which keeps the feature alive through its
            // removal and is released afterwards.
            GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), step.removed);
            ASSERT_NE(feature, nullptr);
            gst_registry_remove_feature(gst_registry_get(), feature);
            gst_object_unref(feature);
        }
        // Names the step in the messages of the checks below, which otherwise look the same in
        // each round.
        SCOPED_TRACE(step.removed ? step.removed : "nothing removed");
        const CaptureDevices found = CaptureDevices::probe();
        EXPECT_EQ(found.hasAudioEncoder, step.audio);
        EXPECT_EQ(found.hasVideoEncoder, step.video);
        const DeviceProfile profile = QtDeviceCapabilities().profile();
        EXPECT_EQ(profile.hasAudioEncoder, step.audio);
        EXPECT_EQ(profile.hasVideoEncoder, step.video);
    }
}

} // namespace
} // namespace vorel::platform
