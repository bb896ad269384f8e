// SPDX-License-Identifier: MIT
#include "room/PersonalIdentity.h"

#include "platform/codec/Md5.h"
#include "platform/device/FixedDeviceCapabilities.h"
#include "platform/store/Store.h"
#include "room/Setting.h"
#include "ui/Log.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorel {
namespace {

using platform::FixedDeviceCapabilities;
using platform::ImeConversionMode;

// A phone without cameras or microphones, an empty clipboard and no input method.
FixedDeviceCapabilities plainPhone() {
    // Returned by value, so each test can change its own device without touching the others.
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
    // Only the part before the first comma reaches the fingerprint, as version=AND 32.
    p.runtimeVersion = "AND 32,0,0,0";
    return device;
}

// Entries are sorted as whole texts, "name=value", after the leading from entry. That is why
// PR32=true and PR64=true come before PR=true: digits sort before the equals sign. Upper case
// sorts before lower case. Properties the phone lacks, such as cameras, are left out, but
// clipboardFormats is listed even when empty.
const char* const PLAIN_PHONE =
    "from=kelpra.Pv1&A=true&ACC=true&AR=1&ARCH=x86&DP=320&L=ja&OS=Android 13&PR32=true"
    "&PR64=true&PR=true&accelero=true&clipboardFormats=&touch=finger&version=AND 32";

TEST(PersonalIdentity, ListsTrueLikePropertiesSortedAsTexts) {
    FixedDeviceCapabilities phone = plainPhone();
    EXPECT_EQ(PersonalIdentity::buildServerString(phone), PLAIN_PHONE);

    FixedDeviceCapabilities rich = plainPhone();
    rich.fixedProfile.cameras = 2;
    rich.fixedProfile.microphones = 1;
    // A fraction is kept as 420.5, while the whole 320 above is written without decimals.
    rich.fixedProfile.screenDpi = 420.5;
    // Joined with a comma in the order given, not sorted.
    rich.fixedProfile.clipboardFormats = {"text", "html"};
    // This one flag accounts for two entries, keyboard and keyboardAccess.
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
    // The device refuses modes outside this list, and a refused mode gets no entry in the text.
    phone.acceptedModes = {ImeConversionMode::JapaneseHiragana, ImeConversionMode::JapaneseKatakanaFull,
                           ImeConversionMode::AlphanumericHalf};
    phone.mode = ImeConversionMode::AlphanumericHalf;
    const QString text = PersonalIdentity::buildServerString(phone);
    EXPECT_TRUE(text.contains("&IME=true&")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("&clipboardFormats=&imeHiragana=true&imeKatakanaFull=true&touch=finger&version=AND 32"))
        << text.toStdString();
    // Five modes are probed in a fixed order, whether or not the device accepts them. The sixth
    // request is not a probe: it puts back the mode that was active before.
    EXPECT_EQ(phone.requestedModes,
              (std::vector<ImeConversionMode>{
                  ImeConversionMode::Korean, ImeConversionMode::JapaneseHiragana,
                  ImeConversionMode::JapaneseKatakanaFull, ImeConversionMode::JapaneseKatakanaHalf,
                  ImeConversionMode::Chinese, ImeConversionMode::AlphanumericHalf}));
    EXPECT_EQ(phone.mode, ImeConversionMode::AlphanumericHalf);

    // A mode that cannot be put back is logged; the fingerprint is built all the same.
    phone.mode = ImeConversionMode::Unknown;
    phone.requestedModes.clear();
    // Unknown is not among the accepted modes, so the closing request to restore it is refused.
    // The text stays the same because it depends on the probes alone.
    EXPECT_EQ(PersonalIdentity::buildServerString(phone), text);
    EXPECT_TRUE(Log::text().contains("PersonalIdentity:conversion mode refused"))
        << Log::text().toStdString();
}

TEST(PersonalIdentity, IsBuiltOncePerProcess) {
    QTemporaryDir stores;
    // Set before the first identity call, so that the installation's identifier is kept in the
    // temporary folder.
    platform::Store::setStoreDirectory(stores.path());
    FixedDeviceCapabilities phone = plainPhone();
    // The previous device is put back at the end, because phone is a local and the pointer to it
    // must not outlive this test.
    platform::DeviceCapabilities* previous = platform::DeviceCapabilities::setCurrent(&phone);
    const QString first = PersonalIdentity::serverString();
    phone.fixedProfile.cameras = 3;
    // A fresh build would now contain cameras=3, so an equal text shows that the first one was
    // kept.
    EXPECT_EQ(PersonalIdentity::serverString(), first);
    // Holds only if nothing earlier in this process asked for serverString(), since that call
    // would have fixed the text of another device.
    EXPECT_EQ(first, PLAIN_PHONE);
    Setting install(PersonalIdentity::INSTALL_STORE);
    const QString id = PersonalIdentity::systemId();
    // systemId() has run by now, so the store already holds the identifier read here, and the id
    // can be recomputed from its two parts.
    EXPECT_EQ(
        id, PersonalIdentity::systemIdOf(PLAIN_PHONE, install.initString(PersonalIdentity::INSTALL_ID_KEY)));
    EXPECT_EQ(PersonalIdentity::systemId(), id);
    platform::DeviceCapabilities::setCurrent(previous);
}

// Two installations on identical machines: the same fingerprint, two system ids; each
// installation keeps its own across restarts.
TEST(PersonalIdentity, EachInstallationHasASystemIdOfItsOwn) {
    // Each call acts as one start of the program: it selects the folder, opens the store and reads
    // or draws the identifier. The flush writes it out before the next call switches folders, so a
    // later start can find it again.
    const auto installIdIn = [](const QString& folder) {
        platform::Store::setStoreDirectory(folder);
        Setting store(PersonalIdentity::INSTALL_STORE);
        const QString id = PersonalIdentity::installId(store);
        EXPECT_TRUE(platform::Store::flushAll());
        return id;
    };
    QTemporaryDir first;
    QTemporaryDir second;
    const QString firstId = installIdIn(first.path());
    const QString secondId = installIdIn(second.path());
    EXPECT_EQ(firstId.size(), 32);
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(installIdIn(first.path()), firstId) << "an installation keeps its identifier";
    EXPECT_EQ(installIdIn(second.path()), secondId);

    const QString systemA = PersonalIdentity::systemIdOf(PLAIN_PHONE, firstId);
    const QString systemB = PersonalIdentity::systemIdOf(PLAIN_PHONE, secondId);
    EXPECT_NE(systemA, systemB);
    // The system id is the MD5 of the fingerprint, "&install=" and the identifier as UTF-8. Its 16
    // bytes give 32 hex digits. Changing any part of this text would change the id of existing
    // installations.
    EXPECT_EQ(systemA, platform::md5Hex((QString::fromLatin1(PLAIN_PHONE) + "&install=" + firstId).toUtf8()));
    EXPECT_EQ(systemA.size(), 32);

    // A damaged identifier is drawn anew rather than shared.
    platform::Store::setStoreDirectory(first.path());
    Setting store(PersonalIdentity::INSTALL_STORE);
    store.setProp(PersonalIdentity::INSTALL_ID_KEY, QString());
    const QString redrawn = PersonalIdentity::installId(store);
    EXPECT_NE(redrawn, firstId);
    // The new identifier must be stored as well as returned, or each call would draw another.
    EXPECT_EQ(PersonalIdentity::installId(store), redrawn);
}

} // namespace
} // namespace vorel
