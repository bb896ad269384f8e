// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <stdexcept>

namespace vorel::service {

// A body that does not hold the form its content type announces.
class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields and files of a submitted form: a query or URL-encoded body, or a multipart body.
// Multipart bodies are read as clients write them: the closing delimiter may be missing, header
// names are matched in any case, and a part needs no content type.
class FormFields {
public:
    static constexpr int MAX_PARTS = 64;

    // name=value pairs joined by "&", "+" for a space and %-escapes; a repeated name keeps its
    // first value.
    static FormFields fromUrlEncoded(QByteArrayView text);
    // Throws FormError when the body does not start with the boundary, a part has no header end
    // or no name, or a part is cut off before its delimiter.
    static FormFields fromMultipart(QByteArrayView body, const QByteArray& boundary);
    // The boundary parameter of a multipart content type; empty when there is none.
    static QByteArray boundaryOf(const QByteArray& contentType);

    // Fields of other forms that are not already here (a query under a posted body).
    void addMissing(const FormFields& other);

    QString value(const QString& name) const { return _values.value(name); }
    bool has(const QString& name) const { return _values.contains(name); }
    QByteArray file(const QString& name) const { return _files.value(name); }
    bool hasFile(const QString& name) const { return _files.contains(name); }

private:
    QHash<QString, QString> _values;
    QHash<QString, QByteArray> _files;
};

} // namespace vorel::service
