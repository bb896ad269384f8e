// SPDX-License-Identifier: MIT
#include "platform/peer/GroupSpecification.h"

#include <QCryptographicHash>
#include <QUrl>

namespace vorel::platform {

namespace {

// Writes a group's settings as canonical text, parses such text and derives the group's ID from
// it. It works as GroupDescriptor does, but the version key here is minGroupspecVersion, so equal
// settings give another text and another ID, and neither type's fromText() accepts the other's
// text. The spelling and order of the keys are part of each ID.
const QString AUTHORIZATIONS = QStringLiteral("&authorizations=");

QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Fields are written even when they are empty or off, so equal settings yield equal text and a
// reader can tell a missing field from one that is off.
QString GroupSpecification::toText(bool withAuthorizations) const {
    QString text = QStringLiteral("groupName=") + QString::fromLatin1(QUrl::toPercentEncoding(groupName)) +
                   QStringLiteral("&minGroupspecVersion=") + QString::number(minGroupspecVersion) +
                   QStringLiteral("&multicast=") + flag(multicastEnabled) + QStringLiteral("&posting=") +
                   flag(postingEnabled) + QStringLiteral("&serverChannel=") + flag(serverChannelEnabled) +
                   QStringLiteral("&objectReplication=") + flag(objectReplicationEnabled) +
                   QStringLiteral("&routing=") + flag(routingEnabled) +
                   QStringLiteral("&ipMulticastMemberUpdates=") + flag(ipMulticastMemberUpdatesEnabled) +
                   QStringLiteral("&ipMulticastAddress=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(ipMulticastAddress));
    if (withAuthorizations)
        text += AUTHORIZATIONS;
    return text;
}

std::optional<GroupSpecification> GroupSpecification::fromText(const QString& text) {
    QString plain = text;
    if (plain.endsWith(AUTHORIZATIONS))
        plain.chop(AUTHORIZATIONS.size());
    GroupSpecification specification;
    bool flagsValid = true;
    // A value other than 0 or 1 only clears flagsValid, and the refusal comes after the loop. Once
    // cleared it stays so: a later valid flag cannot hide an earlier bad one.
    const auto readFlag = [&flagsValid](const QString& value) {
        flagsValid = flagsValid && (value == QLatin1String("0") || value == QLatin1String("1"));
        return value == QLatin1String("1");
    };
    for (const QString& field : plain.split(QLatin1Char('&'))) {
        // Empty text gives a single field without "=" and is refused at once. The first "=" ends
        // the key, so groupName=a=b yields the value a=b, which the final comparison refuses
        // because toText() writes a%3Db.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            return std::nullopt;
        const QString key = field.left(equals);
        const QString value = field.mid(equals + 1);
        if (key == QLatin1String("groupName"))
            specification.groupName = QUrl::fromPercentEncoding(value.toLatin1());
        else if (key == QLatin1String("minGroupspecVersion"))
            specification.minGroupspecVersion = value.toInt();
        else if (key == QLatin1String("multicast"))
            specification.multicastEnabled = readFlag(value);
        else if (key == QLatin1String("posting"))
            specification.postingEnabled = readFlag(value);
        else if (key == QLatin1String("serverChannel"))
            specification.serverChannelEnabled = readFlag(value);
        else if (key == QLatin1String("objectReplication"))
            specification.objectReplicationEnabled = readFlag(value);
        else if (key == QLatin1String("routing"))
            specification.routingEnabled = readFlag(value);
        else if (key == QLatin1String("ipMulticastMemberUpdates"))
            specification.ipMulticastMemberUpdatesEnabled = readFlag(value);
        else if (key == QLatin1String("ipMulticastAddress"))
            specification.ipMulticastAddress = QUrl::fromPercentEncoding(value.toLatin1());
        else
            return std::nullopt;
    }
    // Only the canonical form names a group: anything else would let two texts of one group
    // disagree on its identity.
    if (!flagsValid || specification.toText(false) != plain)
        return std::nullopt;
    return specification;
}

// The text is hashed in its escaped form; the 32 bytes of the digest become 64 hexadecimal digits.
QString GroupSpecification::groupID() const {
    return QString::fromLatin1(
        QCryptographicHash::hash(toText(false).toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace vorel::platform
