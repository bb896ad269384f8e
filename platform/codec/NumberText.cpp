// SPDX-License-Identifier: MIT
#include "platform/codec/NumberText.h"

#include "platform/codec/NumberValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vorel::platform {

namespace {

// Writes doubles as decimal text and reads integers out of text, JSON values and variants. Both
// writers share one layout routine and differ only in whether a large integral value may take an
// exponent. On the reading side, strings and doubles end in the same digit loop, a double by way
// of its plain-digit text, so saturation is decided in one place. Integral variants skip the text
// and are converted directly.
enum class LargeIntegers { Exponent, PlainDigits };

QString numberText(double value, LargeIntegers largeIntegers) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return QStringLiteral("0");

    // to_chars in scientific form gives the shortest round-trip digits "d.ddde±x"; the layout
    // below turns digits and exponent into the web's number text.
    char buffer[40];
    // The sign is left out here and put back when the text is built. 1920 gives "1.92e+03", hence
    // digits "192", exponent 3 and pointAt 4.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
    // to_chars writes no terminator, so the length comes from result.ptr.
    const std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t exponentAt = scientific.find('e');
    std::string digits;
    digits.reserve(20);
    for (char c : scientific.substr(0, exponentAt))
        if (c != '.')
            digits.push_back(c);
    const int exponent = std::atoi(std::string(scientific.substr(exponentAt + 1)).c_str());
    const int digitCount = static_cast<int>(digits.size());
    const int pointAt = exponent + 1; // digits d1..dk stand for 0.d1..dk × 10^pointAt

    std::string text = value < 0 ? "-" : "";
    // digitCount <= pointAt means that no digit falls behind the point. 2^70 has 17 shortest
    // digits and pointAt 22: past the limit of 21, so only PlainDigits pads it, with five zeros.
    const bool plainInteger = largeIntegers == LargeIntegers::PlainDigits && digitCount <= pointAt;
    if (digitCount <= pointAt && (pointAt <= 21 || plainInteger)) {
        text += digits;
        text.append(static_cast<size_t>(pointAt - digitCount), '0');
    } else if (0 < pointAt && pointAt <= 21) {
        text += digits.substr(0, static_cast<size_t>(pointAt));
        text += '.';
        text += digits.substr(static_cast<size_t>(pointAt));
    } else if (-6 < pointAt && pointAt <= 0) {
        // 0.000001 has digit "1" and pointAt -5, so five zeros go in between; 1e-7 has pointAt -6
        // and takes the exponent form.
        text += "0.";
        text.append(static_cast<size_t>(-pointAt), '0');
        text += digits;
    } else {
        text += digits[0];
        if (digitCount > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += exponent < 0 ? "e-" : "e+";
        // Printing the parsed number drops the padding of to_chars: "e-07" becomes "e-7".
        text += std::to_string(std::abs(exponent));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString shortestNumberText(double value) {
    return numberText(value, LargeIntegers::Exponent);
}

QString plainNumberText(double value) {
    return numberText(value, LargeIntegers::PlainDigits);
}

QString hexWithoutLeadingZeros(quint32 value) {
    return QString::number(value, 16);
}

// Stops at the first character that is not an ASCII digit. Leading spaces are not skipped, so " 5"
// gives 0, as does a sign alone.
qint64 readInteger(QStringView text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Accumulate towards the sign so that the most negative value is reachable without overflow.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    qint64 result = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        const int digit = text[at].unicode() - u'0';
        if (negative) {
            if (result < (lowest + digit) / 10)
                return lowest;
            result = result * 10 - digit;
        } else {
            // Tests before multiplying, as signed overflow is undefined. With 922337203685477580
            // read so far, a next digit 7 still fits exactly, while 8 lowers the bound to
            // 922337203685477579 and saturates.
            if (result > (highest - digit) / 10)
                return highest;
            result = result * 10 + digit;
        }
    }
    return result;
}

qint64 readInteger(const QString& text) {
    return readInteger(QStringView(text));
}

qint64 readInteger(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return readInteger(value.toString());
    case QJsonValue::Double:
        // The exponent form would read 1e21 as 1. NaN and the infinities become words without
        // leading digits and so give 0 instead of saturating.
        return readInteger(plainNumberText(value.toDouble()));
    default:
        return 0;
    }
}

qint64 readInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return readInteger(value.toString());
    case QMetaType::QByteArray:
        return readInteger(QString::fromUtf8(value.toByteArray()));
    case QMetaType::QJsonValue:
        return readInteger(value.toJsonValue());
    case QMetaType::Double:
    case QMetaType::Float:
        return readInteger(plainNumberText(value.toDouble()));
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong unsignedValue = value.toULongLong();
        // Clamped before the cast, which would turn values above the signed maximum negative.
        return unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(unsignedValue);
    }
    default:
        // Every other number is an integer that a 64-bit integer holds as it is.
        return isNumber(value) ? value.toLongLong() : 0;
    }
}

} // namespace vorel::platform
