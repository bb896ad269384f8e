// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vorel::platform {

// What the device and runtime can do, read at one moment. The comments name the item key of
// the device fingerprint that each property feeds.
struct DeviceProfile {
    bool avHardwareDisabled = false;        // AVD: camera and microphone locked by the administrator
    QString cpuArchitecture;                // ARCH
    bool hasAccessibility = false;          // ACC
    bool hasAudio = false;                  // A: audio output
    bool hasAudioEncoder = false;           // AE
    bool hasEmbeddedVideo = false;          // EV
    bool hasInputMethod = false;            // IME
    bool hasMp3 = false;                    // MP3 decoding
    bool hasPrinting = false;               // PR
    bool hasScreenBroadcast = false;        // SB
    bool hasScreenPlayback = false;         // SP
    bool hasStreamingAudio = false;         // SA
    bool hasStreamingVideo = false;         // SV
    bool hasTls = false;                    // TLS: native TLS sockets
    bool hasVideoEncoder = false;           // VE
    QString language;                       // L: system language code, such as "ja"
    bool localFileReadDisabled = false;     // LFD
    QString manufacturer;                   // M: runtime maker, naming the operating system
    QString maxH264Level;                   // ML: empty when the device plays no H.264
    QString os;                             // OS: name and version
    double pixelAspectRatio = 1;            // AR
    QString runtimeType;                    // PT: kind of runtime hosting the application
    double screenDpi = 0;                   // DP
    bool supports32BitProcesses = false;    // PR32
    bool supports64BitProcesses = false;    // PR64
    QString touchscreenType;                // touch: "finger", "stylus" or "none"
    QString runtimeVersion;                 // version: platform code and major version, no comma
    bool hasScriptBridge = false;           // external
    bool hasCursor = false;                 // cursor
    bool hasNativeCursor = false;           // nativeCursor
    bool hasContextMenu = false;            // menu
    bool keysReadableAcrossOrigins = false; // keyboard and keyboardAccess
    bool hasAccelerometer = false;          // accelero
    int cameras = 0;                        // cameras
    int microphones = 0;                    // microphones
    bool hasPrintJobs = false;              // printJob
    bool hasProtectedContent = false;       // DRM
    QStringList clipboardFormats;           // clipboardFormats: what the general clipboard holds now
    QString physicalKeyboardType;           // physicalKeyboard: "alphanumeric", "keypad" or "none"
    bool hasLocalConnection = false;        // localConnection: connections between applications
};

// Conversion modes that an input method may be switched to.
enum class ImeConversionMode {
    AlphanumericFull,
    AlphanumericHalf,
    Chinese,
    JapaneseHiragana,
    JapaneseKatakanaFull,
    JapaneseKatakanaHalf,
    Korean,
    Unknown,
};

// The input method refused a conversion mode, or there is no input method.
class InputMethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device capability queries. The application uses the Qt-backed one; tests install fixed
// answers with setCurrent().
class DeviceCapabilities {
public:
    virtual ~DeviceCapabilities() = default;

    // A fresh reading each time: the clipboard's formats, for one, change while the app runs.
    virtual DeviceProfile profile() const = 0;
    virtual ImeConversionMode conversionMode() const = 0;
    // Throws InputMethodError when the mode is refused.
    virtual void setConversionMode(ImeConversionMode mode) = 0;

    // The installed capabilities, or the Qt-backed ones when none is installed.
    static DeviceCapabilities& current();
    // Returns the capabilities it replaces, so a test can put them back; nullptr uninstalls.
    static DeviceCapabilities* setCurrent(DeviceCapabilities* capabilities);
};

} // namespace vorel::platform
