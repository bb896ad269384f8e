// SPDX-License-Identifier: MIT
#include "platform/device/QtDeviceCapabilities.h"

#include "platform/device/CaptureDevices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDevice>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace vorel::platform {

namespace {

bool hasInputDevice(QInputDevice::DeviceType type) {
    const auto devices = QInputDevice::devices();
    return std::ranges::any_of(devices,
                               [type](const QInputDevice* device) { return device->type() == type; });
}

QString touchscreenType() {
    if (hasInputDevice(QInputDevice::DeviceType::TouchScreen))
        return QStringLiteral("finger");
    if (hasInputDevice(QInputDevice::DeviceType::Stylus))
        return QStringLiteral("stylus");
    return QStringLiteral("none");
}

QStringList clipboardFormats() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data ? data->formats() : QStringList();
}

double screenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Whole dots per inch, so that rounding noise in a reported size cannot change the reading.
    return screen ? std::round(screen->physicalDotsPerInch()) : 0;
}

} // namespace

DeviceProfile QtDeviceCapabilities::profile() const {
    DeviceProfile profile;
    profile.cpuArchitecture = QSysInfo::currentCpuArchitecture();
#if QT_CONFIG(accessibility)
    profile.hasAccessibility = true;
#endif
    // The room's media windows play received voice and video streams, and peer media publishes
    // a microphone and a camera with the Opus and VP8 encoders, so those are what is counted.
    const CaptureDevices capture = CaptureDevices::probe();
    profile.cameras = capture.cameras;
    profile.microphones = capture.microphones;
    profile.hasAudioEncoder = capture.hasAudioEncoder;
    profile.hasVideoEncoder = capture.hasVideoEncoder;
    profile.hasAudio = true;
    profile.hasStreamingAudio = true;
    profile.hasStreamingVideo = true;
    profile.hasEmbeddedVideo = true;
    profile.language = QLocale::languageToCode(QLocale::system().language());
    profile.manufacturer = QStringLiteral("Vorel ") + QSysInfo::kernelType();
    profile.os = QSysInfo::prettyProductName();
    profile.pixelAspectRatio = 1;
    profile.runtimeType = QStringLiteral("Desktop");
    profile.screenDpi = screenDpi();
    profile.supports32BitProcesses = QSysInfo::WordSize == 32;
    profile.supports64BitProcesses = QSysInfo::WordSize == 64;
    profile.touchscreenType = touchscreenType();
    profile.runtimeVersion = QSysInfo::kernelType() + QStringLiteral(" ") + QString::number(QT_VERSION_MAJOR);
    // A desktop window always has a pointer, system cursors, context menus and a keyboard.
    profile.hasCursor = true;
    profile.hasNativeCursor = true;
    profile.hasContextMenu = true;
    profile.clipboardFormats = clipboardFormats();
    profile.physicalKeyboardType = QStringLiteral("alphanumeric");
    return profile;
}

ImeConversionMode QtDeviceCapabilities::conversionMode() const {
    return ImeConversionMode::AlphanumericHalf;
}

void QtDeviceCapabilities::setConversionMode(ImeConversionMode mode) {
    if (mode != ImeConversionMode::AlphanumericHalf)
        throw InputMethodError("no input method to switch the conversion mode");
}

} // namespace vorel::platform
