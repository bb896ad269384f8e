// SPDX-License-Identifier: MIT
#include "locale/StringUtils.h"

#include "platform/codec/NumberText.h"

#include <QPointF>
#include <QRectF>
#include <QStringList>

namespace vorel {

// The type held by the variant picks the form, not what it could be converted to. Integers and
// strings take the default branch, where a type that Qt cannot turn into a string gives an empty
// text.
QString StringUtils::toText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return platform::shortestNumberText(value.toDouble());
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF point = value.toPointF();
        return QStringLiteral("(x=%1, y=%2)")
            .arg(platform::shortestNumberText(point.x()), platform::shortestNumberText(point.y()));
    }
    case QMetaType::QRect:
    case QMetaType::QRectF: {
        const QRectF rect = value.toRectF();
        return QStringLiteral("(x=%1, y=%2, w=%3, h=%4)")
            .arg(platform::shortestNumberText(rect.x()), platform::shortestNumberText(rect.y()),
                 platform::shortestNumberText(rect.width()), platform::shortestNumberText(rect.height()));
    }
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    case QMetaType::QVariantList: {
        QStringList items;
        // Items go through toText again, so a null item reads "null" and nested lists lose their
        // brackets: [1, [2, 3]] becomes "1,2,3".
        for (const QVariant& item : value.toList())
            items.append(toText(item));
        return items.join(QLatin1Char(','));
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// 7 with pad "0" and length 2 gives "07". A pad of several characters is added whole and can
// overshoot: "7" with "ab" and length 4 grows to "ab7", then "abab7".
QString StringUtils::align(const QVariant& value, const QString& pad, unsigned length) {
    QString text = toText(value);
    // An empty pad would never lengthen the text, and the loop below would not end.
    if (pad.isEmpty())
        return text;
    while (static_cast<qsizetype>(text.size()) < static_cast<qsizetype>(length))
        text.prepend(pad);
    return text;
}

QString StringUtils::separate(const QVariant& value, int count, const QString& separator) {
    QString remainder = toText(value);
    // A count of 0 would chop nothing, so the loop below would not end.
    if (count < 1)
        return remainder;
    QString groups;
    // For 1234567 with count 3 and ",", groups becomes ",567", then ",234,567", and the remaining
    // "1" goes in front. The strict comparison leaves "123" whole instead of giving it a leading
    // separator.
    while (remainder.size() > count) {
        groups.prepend(separator + remainder.right(count));
        remainder.chop(count);
    }
    return remainder + groups;
}

} // namespace vorel
