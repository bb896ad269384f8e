// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace vorel {

// A few header strings and a free body, packed without separators or escaping: the header
// count as one base-94 digit, each header behind its two-digit length, then the body.
class DataPackage {
public:
    QStringList headers;
    QString data;

    // At most 93 headers of at most 8835 characters each fit the layout; callers keep to that.
    static QString encode(const QStringList& headers, const QString& data);

    // Never rejects: a truncated or damaged text yields shorter or empty parts.
    static DataPackage decode(const QString& source);
};

} // namespace vorel
