// SPDX-License-Identifier: MIT
#include "web/MultipartFormBuilder.h"

#include "platform/net/HttpRequest.h"
#include "web/FormValueText.h"

#include <QRandomGenerator>

namespace vorel {

namespace {

// Builds the form body by appending only, so that it ends with a delimiter line after construction
// and after each added part. The next part's headers can therefore follow directly, and the body
// can be read between parts.
constexpr char CRLF[] = "\r\n";

} // namespace

MultipartFormBuilder::MultipartFormBuilder(std::optional<QString> boundary)
    : _boundary(boundary ? std::move(*boundary) : generateBoundary()) {
    appendDelimiter();
}

QString MultipartFormBuilder::generateBoundary() {
    // Each number is drawn below 4294967295, the largest unsigned 32-bit value itself excluded.
    constexpr quint32 BELOW = 4294967295u;
    QRandomGenerator& random = *QRandomGenerator::global();
    // Without padding, each number takes 1 to 7 digits (4294967294 gives 3vvvvvu), so the boundary
    // has 32 to 44 characters, within multipart's limit of 70.
    return QString(30, QLatin1Char('-')) + QString::number(random.bounded(BELOW), 32) +
           QString::number(random.bounded(BELOW), 32);
}

void MultipartFormBuilder::appendDelimiter() {
    _body += "--";
    _body += _boundary.toUtf8();
    _body += CRLF;
}

void MultipartFormBuilder::addPart(const QString& name, const QVariant& data,
                                   const std::optional<QString>& fileName) {
    _body += "Content-disposition: form-data; name=\"";
    _body += name.toUtf8();
    _body += '"';
    if (fileName) {
        _body += "; filename=\"";
        _body += fileName->toUtf8();
        _body += '"';
    }
    _body += CRLF;
    // The empty line ends the part's headers.
    _body += CRLF;
    if (data.typeId() == QMetaType::QByteArray)
        _body += data.toByteArray();
    else
        _body += formValueText(data).toUtf8();
    // This line break belongs to the following delimiter, not to the value.
    _body += CRLF;
    appendDelimiter();
}

void MultipartFormBuilder::configure(platform::HttpRequest& request) const {
    // The header names the bare boundary; the two leading hyphens appear only in the body.
    request.setHeader("Content-type", "multipart/form-data; boundary=" + _boundary.toUtf8());
}

} // namespace vorel
