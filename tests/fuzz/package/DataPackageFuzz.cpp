// SPDX-License-Identifier: MIT
// Any text decodes without failing; whatever it decodes to packs and unpacks to the same parts
// as long as it stays within the layout's limits.
#include "draw/DataPackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using vorel::DataPackage;
    const QString source =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const DataPackage package = DataPackage::decode(source);
    if (package.headers.size() > 93)
        std::abort();
    qsizetype total = package.data.size();
    for (const QString& header : package.headers) {
        if (header.size() > 8835)
            std::abort();
        total += header.size();
    }
    if (total > source.size())
        std::abort();

    const DataPackage again = DataPackage::decode(DataPackage::encode(package.headers, package.data));
    if (again.headers != package.headers || again.data != package.data)
        std::abort();
    return 0;
}
