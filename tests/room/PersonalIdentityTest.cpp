// SPDX-License-Identifier: MIT
#include "room/PersonalIdentity.h"

#include "platform/device/FixedDeviceCapabilities.h"
#include "ui/Log.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

using platform::FixedDeviceCapabilities;
using platform::ImeConversionMode;

// A phone without cameras or microphones, an empty clipboard and no input method.
FixedDeviceCapabilities plainPhone() {
    FixedDeviceCapabilities device;
    platform::DeviceProfile& p = device.fixedProfile;
    p.hasAudio = true;
    p.hasAccessibility = true;
    p.cpuArchitecture = "x86";
    p.pixelAspectRatio = 1;
    p.screenDpi = 320;
    p.language = "ja";
    p.os = "Android 13";
    p.supports32BitProcesses = true;
    p.supports64BitProcesses = true;
    p.hasPrinting = true;
    p.hasAccelerometer = true;
    p.touchscreenType = "finger";
    p.runtimeVersion = "AND 32,0,0,0";
    return device;
}

const char* const PLAIN_PHONE =
    "from=kelpra.Pv1&A=true&ACC=true&AR=1&ARCH=x86&DP=320&L=ja&OS=Android 13&PR32=true"
    "&PR64=true&PR=true&accelero=true&clipboardFormats=&touch=finger&version=AND 32";

TEST(PersonalIdentity, ListsTrueLikePropertiesSortedAsTexts) {
    FixedDeviceCapabilities phone = plainPhone();
    EXPECT_EQ(PersonalIdentity::buildServerString(phone), PLAIN_PHONE);

    FixedDeviceCapabilities rich = plainPhone();
    rich.fixedProfile.cameras = 2;
    rich.fixedProfile.microphones = 1;
    rich.fixedProfile.screenDpi = 420.5;
    rich.fixedProfile.clipboardFormats = {"text", "html"};
    rich.fixedProfile.keysReadableAcrossOrigins = true;
    rich.fixedProfile.maxH264Level = "4.1";
    EXPECT_EQ(PersonalIdentity::buildServerString(rich),
              "from=kelpra.Pv1&A=true&ACC=true&AR=1&ARCH=x86&DP=420.5&L=ja&ML=4.1&OS=Android 13&PR32=true"
              "&PR64=true&PR=true&accelero=true&cameras=2&clipboardFormats=text,html&keyboard=true"
              "&keyboardAccess=true&microphones=1&touch=finger&version=AND 32");
}

TEST(PersonalIdentity, ProbesTheInputMethodAndRestoresItsMode) {
    FixedDeviceCapabilities phone = plainPhone();
    phone.fixedProfile.hasInputMethod = true;
    phone.acceptedModes = {ImeConversionMode::JapaneseHiragana, ImeConversionMode::JapaneseKatakanaFull,
                           ImeConversionMode::AlphanumericHalf};
    phone.mode = ImeConversionMode::AlphanumericHalf;
    const QString text = PersonalIdentity::buildServerString(phone);
    EXPECT_TRUE(text.contains("&IME=true&")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("&clipboardFormats=&imeHiragana=true&imeKatakanaFull=true&touch=finger&version=AND 32"))
        << text.toStdString();
    EXPECT_EQ(phone.requestedModes,
              (std::vector<ImeConversionMode>{
                  ImeConversionMode::Korean, ImeConversionMode::JapaneseHiragana,
                  ImeConversionMode::JapaneseKatakanaFull, ImeConversionMode::JapaneseKatakanaHalf,
                  ImeConversionMode::Chinese, ImeConversionMode::AlphanumericHalf}));
    EXPECT_EQ(phone.mode, ImeConversionMode::AlphanumericHalf);

    // A mode that cannot be put back is logged; the fingerprint is built all the same.
    phone.mode = ImeConversionMode::Unknown;
    phone.requestedModes.clear();
    EXPECT_EQ(PersonalIdentity::buildServerString(phone), text);
    EXPECT_TRUE(Log::text().contains("PersonalIdentity:conversion mode refused"))
        << Log::text().toStdString();
}

TEST(PersonalIdentity, IsBuiltOncePerProcess) {
    FixedDeviceCapabilities phone = plainPhone();
    platform::DeviceCapabilities* previous = platform::DeviceCapabilities::setCurrent(&phone);
    const QString first = PersonalIdentity::serverString();
    phone.fixedProfile.cameras = 3;
    EXPECT_EQ(PersonalIdentity::serverString(), first);
    EXPECT_EQ(first, PLAIN_PHONE);
    // MD5 of the fingerprint text above.
    EXPECT_EQ(PersonalIdentity::systemId(), "f89efde8b61bfb7e656f5b9996228fae");
    platform::DeviceCapabilities::setCurrent(previous);
}

} // namespace
} // namespace vorel
