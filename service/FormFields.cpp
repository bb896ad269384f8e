// SPDX-License-Identifier: MIT
#include "service/FormFields.h"

#include <QList>
#include <QUrl>

namespace vorel::service {

namespace {

// Plus signs become spaces before the escapes are decoded, so an escaped plus survives: "a%2Bb+c"
// gives "a+b c". In the other order both would turn into spaces.
QString decodeComponent(QByteArrayView text) {
    QByteArray bytes = text.toByteArray();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// The value of one parameter (name="…") of a header value; quotes are taken off, nothing is
// unescaped, since clients write names as they are.
std::optional<QString> parameter(QByteArrayView header, QByteArrayView name) {
    for (const QByteArrayView piece : QByteArray(header.toByteArray()).split(';')) {
        const QByteArray trimmed = piece.trimmed().toByteArray();
        const qsizetype equals = trimmed.indexOf('=');
        // Skips pieces without "=", such as the leading "form-data", and pieces with nothing
        // before it. Only the header's side is lowered, so callers pass the name in lower case.
        if (equals <= 0 || trimmed.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = trimmed.mid(equals + 1).trimmed();
        // A lone quote character matches both ends; the length check keeps it as the value.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return std::nullopt;
}

} // namespace

// Splitting comes before decoding, so an escaped "&" or "=" stays inside its name or value.
// "a=1&b&a=2" gives a as "1" and b as a null string that has() still reports.
FormFields FormFields::fromUrlEncoded(QByteArrayView text) {
    FormFields form;
    for (const QByteArrayView pair : QByteArray(text.toByteArray()).split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: "k=a=b" gives k the value "a=b".
        const qsizetype equals = pair.indexOf('=');
        const QString name = decodeComponent(equals < 0 ? pair : pair.first(equals));
        if (!form._values.contains(name))
            form._values.insert(name, equals < 0 ? QString() : decodeComponent(pair.sliced(equals + 1)));
    }
    return form;
}

// The type is compared in lower case on a copy; the boundary itself keeps its case, because
// fromMultipart matches it byte for byte.
QByteArray FormFields::boundaryOf(const QByteArray& contentType) {
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    return parameter(contentType, "boundary").value_or(QString()).toUtf8();
}

// Walks the body from delimiter to delimiter. At the top of each round, at stands just past a
// delimiter; a throw discards everything read so far.
FormFields FormFields::fromMultipart(QByteArrayView body, const QByteArray& boundary) {
    if (boundary.isEmpty())
        throw FormError("multipart body without a boundary");
    const QByteArray delimiter = "--" + boundary;
    // The line end before a delimiter belongs to the delimiter. Content that ends in its own line
    // end therefore keeps it, and binary files come through byte for byte.
    const QByteArray nextDelimiter = "\r\n" + delimiter;
    if (!body.startsWith(delimiter))
        throw FormError("multipart body does not start with its boundary");

    FormFields form;
    qsizetype at = delimiter.size();
    for (int parts = 0;; ++parts) {
        // After a delimiter: "--" closes the body, CR LF opens a part, the end of the body is the
        // end too (clients that write no closing delimiter).
        const QByteArrayView rest = body.sliced(at);
        if (rest.isEmpty() || rest.startsWith("--") || rest == "\r\n")
            break;
        if (!rest.startsWith("\r\n"))
            throw FormError("multipart delimiter not followed by a line end");
        // Checked after the end test, so a body of exactly MAX_PARTS parts passes and only one
        // more throws.
        if (parts >= MAX_PARTS)
            throw FormError("multipart body with more than " + std::to_string(MAX_PARTS) + " parts");
        const qsizetype headersStart = at + 2;
        const qsizetype headersEnd = body.indexOf(QByteArrayView("\r\n\r\n"), headersStart);
        if (headersEnd < 0)
            throw FormError("multipart part without the end of its headers");
        const qsizetype dataStart = headersEnd + 4;
        // With empty content the delimiter is found at dataStart itself, which gives an empty
        // value instead of an error.
        const qsizetype dataEnd = body.indexOf(QByteArrayView(nextDelimiter), dataStart);
        if (dataEnd < 0)
            throw FormError("multipart part cut off before its delimiter");

        std::optional<QString> name;
        std::optional<QString> fileName;
        // Splitting at LF leaves a CR on the lines, which parameter() trims off. A later
        // Content-Disposition line replaces the name and file name of an earlier one.
        for (const QByteArrayView line :
             QByteArray(body.sliced(headersStart, headersEnd - headersStart).toByteArray()).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.first(colon).trimmed().toByteArray().toLower() != "content-disposition")
                continue;
            const QByteArrayView value = line.sliced(colon + 1);
            name = parameter(value, "name");
            fileName = parameter(value, "filename");
        }
        if (!name)
            throw FormError("multipart part without a name");
        const QByteArrayView data = body.sliced(dataStart, dataEnd - dataStart);
        // A file name that is present but empty still makes the part a file, as parameter()
        // returns an empty string for it, not nullopt. Files and values are kept apart, so one
        // name may have both.
        if (fileName) {
            if (!form._files.contains(*name))
                form._files.insert(*name, data.toByteArray());
        } else if (!form._values.contains(*name)) {
            form._values.insert(*name, QString::fromUtf8(data));
        }
        at = dataEnd + nextDelimiter.size();
    }
    return form;
}

// What is already here wins, even when its value is empty, so call this on the form that takes
// precedence. Values and files are merged separately.
void FormFields::addMissing(const FormFields& other) {
    for (auto it = other._values.begin(); it != other._values.end(); ++it)
        if (!_values.contains(it.key()))
            _values.insert(it.key(), it.value());
    for (auto it = other._files.begin(); it != other._files.end(); ++it)
        if (!_files.contains(it.key()))
            _files.insert(it.key(), it.value());
}

} // namespace vorel::service
