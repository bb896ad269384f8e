// SPDX-License-Identifier: MIT
#include "platform/peer/GroupDescriptor.h"

#include <QCryptographicHash>
#include <QUrl>

namespace vorel::platform {

namespace {

// Turns a group's settings into one fixed text, reads that text back and hashes it into the
// group's ID. toText(false) is the centre of it: groupID() digests its result, and fromText()
// compares its input with it. A change to a key, the field order or the escaping can therefore
// change group IDs and make fromText() refuse texts written earlier.
const QString AUTHORIZATIONS = QStringLiteral("&authorizations=");

QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString GroupDescriptor::toText(bool withAuthorizations) const {
    QString text = QStringLiteral("groupName=") + QString::fromLatin1(QUrl::toPercentEncoding(groupName)) +
                   QStringLiteral("&minGroupVersion=") + QString::number(minGroupVersion) +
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

std::optional<GroupDescriptor> GroupDescriptor::fromText(const QString& text) {
    QString plain = text;
    // Removes one tail at most. A second one, or a tail with a value, remains as an unknown key
    // and is refused in the loop.
    if (plain.endsWith(AUTHORIZATIONS))
        plain.chop(AUTHORIZATIONS.size());
    GroupDescriptor descriptor;
    bool flagsValid = true;
    const auto readFlag = [&flagsValid](const QString& value) {
        flagsValid = flagsValid && (value == QLatin1String("0") || value == QLatin1String("1"));
        return value == QLatin1String("1");
    };
    // The loop takes fields in any order and leaves a missing one at its default; the comparison
    // after it refuses both cases. It also refuses a number such as 01, which is read as 1 and
    // written back as 1.
    for (const QString& field : plain.split(QLatin1Char('&'))) {
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            return std::nullopt;
        const QString key = field.left(equals);
        const QString value = field.mid(equals + 1);
        if (key == QLatin1String("groupName"))
            descriptor.groupName = QUrl::fromPercentEncoding(value.toLatin1());
        else if (key == QLatin1String("minGroupVersion"))
            descriptor.minGroupVersion = value.toInt();
        else if (key == QLatin1String("multicast"))
            descriptor.multicastEnabled = readFlag(value);
        else if (key == QLatin1String("posting"))
            descriptor.postingEnabled = readFlag(value);
        else if (key == QLatin1String("serverChannel"))
            descriptor.serverChannelEnabled = readFlag(value);
        else if (key == QLatin1String("objectReplication"))
            descriptor.objectReplicationEnabled = readFlag(value);
        else if (key == QLatin1String("routing"))
            descriptor.routingEnabled = readFlag(value);
        else if (key == QLatin1String("ipMulticastMemberUpdates"))
            descriptor.ipMulticastMemberUpdatesEnabled = readFlag(value);
        else if (key == QLatin1String("ipMulticastAddress"))
            descriptor.ipMulticastAddress = QUrl::fromPercentEncoding(value.toLatin1());
        else
            return std::nullopt;
    }
    // Only the canonical form names a group: anything else would let two texts of one group
    // disagree on its identity.
    if (!flagsValid || descriptor.toText(false) != plain)
        return std::nullopt;
    return descriptor;
}

// Both text forms of a group give the same ID, as the authorisation tail is left out of the
// digest.
QString GroupDescriptor::groupID() const {
    return QString::fromLatin1(
        QCryptographicHash::hash(toText(false).toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace vorel::platform
