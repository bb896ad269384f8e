// SPDX-License-Identifier: MIT
#include "draw/DataPackage.h"

#include "draw/XBase.h"

#include <cstdint>

namespace vorel {

QString DataPackage::encode(const QStringList& headers, const QString& data) {
    QString text = XBase::encode(headers.size());
    for (const QString& header : headers) {
        text += XBase::encode(header.size(), 2);
        text += header;
    }
    text += data;
    return text;
}

DataPackage DataPackage::decode(const QString& source) {
    // Count and lengths are read as signed numbers: characters outside the alphabet can make
    // them negative. A negative count reads no headers; a negative length reads an empty header
    // and the position moves past its two length digits only, so it never goes backwards.
    const QStringView text(source);
    const auto readSigned = [&](qsizetype from, qsizetype width) {
        if (from >= text.size())
            return std::int32_t{0};
        return static_cast<std::int32_t>(XBase::decode(text.mid(from, width)));
    };

    DataPackage package;
    const std::int32_t count = readSigned(0, 1);
    qsizetype position = 1;
    for (std::int32_t i = 0; i < count; ++i) {
        const qsizetype length = std::max<std::int32_t>(readSigned(position, 2), 0);
        position += 2;
        package.headers.append(position < text.size() ? text.mid(position, length).toString() : QString());
        position += length;
    }
    if (position < text.size())
        package.data = text.mid(position).toString();
    return package;
}

} // namespace vorel
