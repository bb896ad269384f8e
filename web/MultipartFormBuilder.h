// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace vorel::platform {
class HttpRequest;
}

namespace vorel {

// Writes a multipart/form-data body exactly as the upload endpoints read it: every part has one
// "Content-disposition" header line (with a lower-case d) and no content type, and the body ends
// with the delimiter line after the last part, without a closing delimiter. Names and file names
// are written as given, without escaping.
class MultipartFormBuilder {
public:
    // Without a boundary, one is made of 30 hyphens and two random numbers in base 32.
    explicit MultipartFormBuilder(std::optional<QString> boundary = std::nullopt);

    const QString& boundary() const { return _boundary; }
    // The bytes written so far, starting with the first delimiter line.
    const QByteArray& body() const { return _body; }

    // A byte block goes unchanged; any other value as the UTF-8 bytes of its text (a number by its
    // shortest decimal text).
    void addPart(const QString& name, const QVariant& data,
                 const std::optional<QString>& fileName = std::nullopt);
    // Adds the Content-type header naming the boundary; the request is then posted with body().
    void configure(platform::HttpRequest& request) const;

    static QString generateBoundary();

private:
    void appendDelimiter();

    QString _boundary;
    QByteArray _body;
};

} // namespace vorel
