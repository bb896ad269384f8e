// SPDX-License-Identifier: MIT
#include "platform/peer/PeerMessage.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

using vorel::platform::PeerMessage;

// What one peer sends another: whatever decodes must encode to bytes that decode to the same
// message, and encoding that again must give the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = PeerMessage::decode(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!message)
        return 0;
    const QByteArray once = message->encode();
    const auto again = PeerMessage::decode(once);
    if (!again || again->encode() != once)
        std::abort();
    return 0;
}
