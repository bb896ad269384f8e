// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

#include <concepts>

namespace vorel {

// Text helpers shared by the labels, dates and colour codes.
class StringUtils {
public:
    // The value's text form: numbers in their shortest decimal text, booleans as "true"/"false",
    // null as "null", lists as their items joined by commas, points and rectangles as
    // "(x=…, y=…)" and "(x=…, y=…, w=…, h=…)".
    static QString toText(const QVariant& value);

    // Wraps any argument as a variant; character strings become texts rather than pointers.
    template <typename T> static QVariant toVariant(const T& value) {
        if constexpr (std::same_as<T, QVariant>)
            return value;
        else if constexpr (std::convertible_to<const T&, QString>)
            return QVariant(QString(value));
        else
            return QVariant::fromValue(value);
    }

    // Puts pad in front of the value's text again and again while it is shorter than length. A
    // longer text is never cut; an empty pad leaves the text as it is.
    static QString align(const QVariant& value, const QString& pad, unsigned length);

    // Groups the value's text from the right into runs of count characters joined by separator;
    // every character counts, a sign included. A count below 1 leaves the text as it is.
    static QString separate(const QVariant& value, int count, const QString& separator);
};

} // namespace vorel
