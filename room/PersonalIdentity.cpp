// SPDX-License-Identifier: MIT
#include "room/PersonalIdentity.h"

#include "platform/codec/Md5.h"
#include "platform/codec/NumberText.h"
#include "platform/codec/NumberValue.h"
#include "platform/codec/TrueLike.h"
#include "platform/device/DeviceCapabilities.h"
#include "room/Setting.h"
#include "ui/Log.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorel {

namespace {

using platform::DeviceCapabilities;
using platform::ImeConversionMode;

// Turns the device's capabilities into a sorted fingerprint text and hashes it, together with a
// random identifier kept in a settings store, into the system id. systemId() drives the whole
// path: it asks serverString() for the fingerprint, installId() for the identifier, and
// systemIdOf() for the MD5 of both. The fingerprint and the system id each sit in a function-local
// static, so the device is probed for them once per process, while buildServerString() itself
// takes a new reading on every call.
struct InputMethodModes {
    bool korean = false;
    bool hiragana = false;
    bool katakanaFull = false;
    bool katakanaHalf = false;
    bool chinese = false;
};

// Which conversion modes the input method accepts, found by switching to each in turn.
InputMethodModes probeInputMethod(DeviceCapabilities& device) {
    // Every mode starts as accepted, and a probe only clears its flag when switching throws. The
    // remembered mode has to be read before the loop, since each probe changes it.
    InputMethodModes modes{true, true, true, true, true};
    const ImeConversionMode remembered = device.conversionMode();
    const std::pair<ImeConversionMode, bool*> probes[] = {
        {ImeConversionMode::Korean, &modes.korean},
        {ImeConversionMode::JapaneseHiragana, &modes.hiragana},
        {ImeConversionMode::JapaneseKatakanaFull, &modes.katakanaFull},
        {ImeConversionMode::JapaneseKatakanaHalf, &modes.katakanaHalf},
        {ImeConversionMode::Chinese, &modes.chinese},
    };
    for (const auto& [mode, accepted] : probes) {
        try {
            device.setConversionMode(mode);
        } catch (const std::exception&) {
            *accepted = false;
        }
    }
    // A mode that cannot be put back is logged and not passed on, so the fingerprint is still
    // built from the flags already found.
    try {
        device.setConversionMode(remembered);
    } catch (const std::exception& error) {
        Log::add(QStringLiteral("PersonalIdentity:") + QString::fromUtf8(error.what()));
    }
    return modes;
}

// Numbers are handled before the type switch. Lists need their own case because
// QVariant::toString() yields text only for a list of exactly one string; here "a" and "b" become
// "a,b".
QString itemValueText(const QVariant& value) {
    if (platform::isNumber(value))
        return platform::shortestNumberText(value.toDouble());
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    default:
        return value.toString();
    }
}

} // namespace

QString PersonalIdentity::buildServerString(DeviceCapabilities& device) {
    const platform::DeviceProfile p = device.profile();
    // Without an input method nothing is switched, and all five flags stay false.
    const InputMethodModes ime = p.hasInputMethod ? probeInputMethod(device) : InputMethodModes{};

    // The order of this table has no effect on the result, as the items are sorted later. Renaming
    // a key or adding an item that passes the filter changes the fingerprint, and with it the
    // system id. For the version only the part before the first comma counts: "33,1,1" gives
    // version=33.
    const std::pair<const char*, QVariant> properties[] = {
        {"AVD", p.avHardwareDisabled},
        {"ARCH", p.cpuArchitecture},
        {"ACC", p.hasAccessibility},
        {"A", p.hasAudio},
        {"AE", p.hasAudioEncoder},
        {"EV", p.hasEmbeddedVideo},
        {"IME", p.hasInputMethod},
        {"MP3", p.hasMp3},
        {"PR", p.hasPrinting},
        {"SB", p.hasScreenBroadcast},
        {"SP", p.hasScreenPlayback},
        {"SA", p.hasStreamingAudio},
        {"SV", p.hasStreamingVideo},
        {"TLS", p.hasTls},
        {"VE", p.hasVideoEncoder},
        {"L", p.language},
        {"LFD", p.localFileReadDisabled},
        {"M", p.manufacturer},
        {"ML", p.maxH264Level},
        {"OS", p.os},
        {"AR", p.pixelAspectRatio},
        {"PT", p.runtimeType},
        {"DP", p.screenDpi},
        {"PR32", p.supports32BitProcesses},
        {"PR64", p.supports64BitProcesses},
        {"touch", p.touchscreenType},
        {"version", p.runtimeVersion.section(QLatin1Char(','), 0, 0)},
        {"external", p.hasScriptBridge},
        {"cursor", p.hasCursor},
        {"nativeCursor", p.hasNativeCursor},
        {"menu", p.hasContextMenu},
        {"keyboard", p.keysReadableAcrossOrigins},
        {"accelero", p.hasAccelerometer},
        {"cameras", p.cameras},
        {"microphones", p.microphones},
        {"printJob", p.hasPrintJobs},
        {"DRM", p.hasProtectedContent},
        {"clipboardFormats", p.clipboardFormats},
        {"physicalKeyboard", p.physicalKeyboardType},
        {"keyboardAccess", p.keysReadableAcrossOrigins},
        {"localConnection", p.hasLocalConnection},
        {"imeKorean", ime.korean},
        {"imeHiragana", ime.hiragana},
        {"imeKatakanaFull", ime.katakanaFull},
        {"imeKatakanaHalf", ime.katakanaHalf},
        {"imeChinese", ime.chinese},
    };

    // A list counts as present even when empty, so the clipboard item is always there.
    QStringList items;
    for (const auto& [key, value] : properties) {
        if (platform::isTrueLike(value))
            items.append(QLatin1String(key) + QLatin1Char('=') + itemValueText(value));
    }
    // Whole key=value texts by UTF-16 code unit: "A=" sorts before "ACC=", "PR32=" before "PR=".
    std::sort(items.begin(), items.end());

    // HEAD is put in front after sorting, so it stays first whatever the keys are.
    QString text = HEAD;
    for (const QString& item : items)
        text += QLatin1Char('&') + item;
    return text;
}

const QString& PersonalIdentity::serverString() {
    static const QString text = buildServerString(DeviceCapabilities::current());
    return text;
}

// Both parts go into the hash, so a changed fingerprint gives a new system id even when the stored
// identifier is the same.
QString PersonalIdentity::systemIdOf(const QString& serverString, const QString& installId) {
    return platform::md5Hex((serverString + QStringLiteral("&install=") + installId).toUtf8());
}

QString PersonalIdentity::installId(Setting& store) {
    const QString kept = store.initString(INSTALL_ID_KEY);
    static const QRegularExpression wellFormed(QStringLiteral("^[0-9a-f]{32}$"));
    // Any stored text that does not match, for example one with upper-case digits, is replaced by
    // a new identifier below.
    if (wellFormed.match(kept).hasMatch())
        return kept;
    // Four 32-bit words are 16 bytes, which toHex() turns into 32 lower-case digits, the very form
    // the pattern above accepts on the next run.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString drawn =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    store.setProp(INSTALL_ID_KEY, drawn);
    return drawn;
}

const QString& PersonalIdentity::systemId() {
    static const QString id = [] {
        Setting store(INSTALL_STORE);
        return systemIdOf(serverString(), installId(store));
    }();
    return id;
}

} // namespace vorel
