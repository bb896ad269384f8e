// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace vorel::platform {

// The shortest decimal text that reads back to the same double, in the form the JSON writers of
// the web use, so signs and fingerprints match what other clients compute:
// - an integral value below 1e21 has no fraction and no exponent: 10, -1, 1920, 123456789012;
// - other values from 1e-6 up to 1e21 are plain decimals: 0.1, -2.5, 0.000001;
// - beyond that an exponent with an explicit sign: 1e+21, 1.5e-7;
// - negative zero is "0"; not-a-number is "NaN"; the infinities are "Infinity" and "-Infinity".
QString shortestNumberText(double value);

// The same, except that an integral value is written in plain digits however large: the shortest
// digits that read back to it, then zeros (1e21 -> "1000000000000000000000", 2^70 ->
// "1180591620717411300000"). This is the text of a number in a room message's sign, where an
// integral value never has an exponent.
QString plainNumberText(double value);

// Lower-case hexadecimal without leading zeros: 0xff000000 -> "ff000000", 0xcc -> "cc", 0 -> "0".
QString hexWithoutLeadingZeros(quint32 value);

// A value read as an integer: the leading decimal digits of its text, an optional sign first; a
// number is read through its plain decimal text (3.9 -> 3, 1e21 saturates), a text as written
// ("1e+21" -> 1). Nothing readable gives 0, and digits beyond the 64-bit range saturate instead of
// overflowing.
qint64 readInteger(QStringView text);
qint64 readInteger(const QString& text);
qint64 readInteger(const QJsonValue& value);
qint64 readInteger(const QVariant& value);

} // namespace vorel::platform
