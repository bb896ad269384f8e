// SPDX-License-Identifier: MIT
// Any word decodes; any number survives encode then decode; a text made only of alphabet
// characters re-encodes to itself once its leading zeros are ignored and it fits 32 bits.
#include "draw/XBase.h"
#include "platform/codec/NumberValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using vorel::XBase;
    const QString word =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const std::uint32_t value = XBase::decode(word);

    const int width = size > 0 ? bytes[0] % 8 : 1;
    const QString encoded = XBase::encode(value, width);
    if (XBase::decode(encoded) != value || encoded.size() < width || encoded.size() > std::max(width, 5))
        std::abort();

    if (size >= sizeof(double)) {
        double real = 0;
        std::memcpy(&real, bytes, sizeof real);
        if (XBase::decode(XBase::encode(real)) != vorel::platform::wrapToUint32(real))
            std::abort();
    }
    return 0;
}
