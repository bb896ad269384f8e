// SPDX-License-Identifier: MIT
#include "platform/device/FixedDeviceCapabilities.h"
#include "platform/device/QtDeviceCapabilities.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace vorel::platform {
namespace {

TEST(QtDeviceCapabilities, ReadsTheDesktopAndRuntime) {
    QtDeviceCapabilities device;
    const DeviceProfile profile = device.profile();
    EXPECT_EQ(profile.cpuArchitecture, QSysInfo::currentCpuArchitecture());
    EXPECT_FALSE(profile.cpuArchitecture.isEmpty());
    EXPECT_FALSE(profile.os.isEmpty());
    EXPECT_EQ(profile.language, QLocale::languageToCode(QLocale::system().language()));
    EXPECT_GT(profile.screenDpi, 0);
    // The resolution is reported as a whole number, so rounding must not change it.
    EXPECT_EQ(profile.screenDpi, std::round(profile.screenDpi));
    EXPECT_EQ(profile.touchscreenType, "none") << "the offscreen test screen has no touch input";
    EXPECT_FALSE(profile.runtimeVersion.contains(','));
    // Exactly one of the two flags is set: both true or both false would fail.
    EXPECT_NE(profile.supports32BitProcesses, profile.supports64BitProcesses);
    EXPECT_FALSE(profile.hasInputMethod);
}

TEST(QtDeviceCapabilities, ClipboardFormatsFollowTheClipboard) {
    QtDeviceCapabilities device;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("copied"));
    EXPECT_TRUE(device.profile().clipboardFormats.contains("text/plain"));
    // The clipboard takes ownership of the mime data in setMimeData, so it is not deleted here.
    auto* image = new QMimeData;
    // Only the format name matters to this test; the four bytes are no complete picture.
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    clipboard->setMimeData(image);
    // Comparing the whole list shows that the text format has gone. The same device object is
    // asked each time, so the profile has to be read afresh and not kept from the first call.
    EXPECT_EQ(device.profile().clipboardFormats, QStringList({"image/png"}));
    clipboard->clear();
    EXPECT_TRUE(device.profile().clipboardFormats.isEmpty());
}

// The mode reads as AlphanumericHalf, and setting that same mode is accepted as a request that
// changes nothing. The other modes tried here need an input method, and asking for one throws
// instead of being ignored.
TEST(QtDeviceCapabilities, WithoutAnInputMethodOnlyThePlainModeIsAccepted) {
    QtDeviceCapabilities device;
    EXPECT_EQ(device.conversionMode(), ImeConversionMode::AlphanumericHalf);
    EXPECT_NO_THROW(device.setConversionMode(ImeConversionMode::AlphanumericHalf));
    for (ImeConversionMode mode : {ImeConversionMode::Korean, ImeConversionMode::JapaneseHiragana,
                                   ImeConversionMode::JapaneseKatakanaFull,
                                   ImeConversionMode::JapaneseKatakanaHalf, ImeConversionMode::Chinese})
        EXPECT_THROW(device.setConversionMode(mode), InputMethodError);
}

TEST(DeviceCapabilities, InstalledFixedAnswersReplaceTheDesktop) {
    FixedDeviceCapabilities fixed;
    fixed.fixedProfile.cameras = 2;
    // Just one mode is accepted, so the Korean request below is refused while the Hiragana one
    // goes through.
    fixed.acceptedModes = {ImeConversionMode::JapaneseHiragana};
    // What is installed is a pointer to a local object. The previous one has to be put back before
    // this test ends, or later callers would reach an object that no longer exists.
    DeviceCapabilities* previous = DeviceCapabilities::setCurrent(&fixed);
    DeviceCapabilities& current = DeviceCapabilities::current();
    EXPECT_EQ(current.profile().cameras, 2);
    EXPECT_THROW(current.setConversionMode(ImeConversionMode::Korean), InputMethodError);
    current.setConversionMode(ImeConversionMode::JapaneseHiragana);
    EXPECT_EQ(current.conversionMode(), ImeConversionMode::JapaneseHiragana);
    // Requests are recorded before they are judged, so the refused Korean one is listed too, in
    // the order of the calls.
    EXPECT_EQ(fixed.requestedModes,
              (std::vector{ImeConversionMode::Korean, ImeConversionMode::JapaneseHiragana}));
    DeviceCapabilities::setCurrent(previous);
    // Still finding 2 cameras here would mean that the fixed answers had stayed installed.
    EXPECT_EQ(DeviceCapabilities::current().profile().cameras, 0);
}

} // namespace
} // namespace vorel::platform
