// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

using namespace vorel::platform;

// Decodes untrusted bytes; whatever decodes must convert and re-encode to a value that decodes to
// the same tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Amf3Value value;
    try {
        value = Amf3Decoder::decode(bytes);
    } catch (const Amf3Error&) {
        return 0;
    }
    (void)value.toJson();
    (void)value.toVariant();
    QByteArray again;
    try {
        again = Amf3Encoder::encode(value);
    } catch (const Amf3Error&) {
        return 0; // decodable but not writable, such as an empty member name
    }
    if (!(Amf3Decoder::decode(again) == value))
        std::abort();
    return 0;
}
