// SPDX-License-Identifier: MIT
// The first bytes a proxy's connection brings: a header is read within its bound, and what more
// bytes arrive never changes a header that was already complete.
#include "service/ProxyHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorel::service::ProxyHeader;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProxyHeader whole = ProxyHeader::parse(bytes);
    if (whole.status == ProxyHeader::Status::Complete) {
        if (whole.length < 1 || whole.length > ProxyHeader::maxLength || whole.length > bytes.size())
            std::abort();
        const ProxyHeader alone = ProxyHeader::parse(bytes.first(whole.length));
        if (alone.status != whole.status || alone.source != whole.source || alone.length != whole.length)
            std::abort();
    }
    if (whole.status == ProxyHeader::Status::Incomplete && bytes.size() >= ProxyHeader::maxLength)
        std::abort();
    return 0;
}
