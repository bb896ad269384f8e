// SPDX-License-Identifier: MIT
#include "platform/peer/GroupDescriptor.h"

#include <gtest/gtest.h>

using vorel::platform::GroupDescriptor;

namespace {

// Checks the text form and the group ID of GroupDescriptor: text has to parse back to an equal
// value, the ID has to change with the settings tried here, and altered texts have to be refused.
// roomGroup() builds the same descriptor for a given name, so a test can change one field and
// blame any difference on it.
GroupDescriptor roomGroup(const QString& name) {
    GroupDescriptor descriptor;
    descriptor.groupName = name;
    descriptor.multicastEnabled = true;
    descriptor.postingEnabled = true;
    descriptor.routingEnabled = true;
    descriptor.ipMulticastAddress = QStringLiteral("224.0.0.255:30000");
    return descriptor;
}

} // namespace

TEST(GroupDescriptor, TextRoundTripsInBothForms) {
    // The name contains '&' and '=', which also separate the fields of the text, so it survives
    // only if they are escaped.
    const GroupDescriptor descriptor = roomGroup(QStringLiteral("room_7_k&y=\u65e5"));
    for (bool withAuthorizations : {false, true}) {
        const auto read = GroupDescriptor::fromText(descriptor.toText(withAuthorizations));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, descriptor);
    }
}

TEST(GroupDescriptor, IdentityFollowsEverySettingButNotAuthorizations) {
    const GroupDescriptor base = roomGroup(QStringLiteral("room_7_key"));
    EXPECT_EQ(base.groupID(), roomGroup(QStringLiteral("room_7_key")).groupID());
    EXPECT_EQ(base.groupID().size(), 64);
    GroupDescriptor otherName = base;
    otherName.groupName += QLatin1Char('x');
    GroupDescriptor noMulticastAddress = base;
    noMulticastAddress.ipMulticastAddress.clear();
    GroupDescriptor noPosting = base;
    noPosting.postingEnabled = false;
    for (const GroupDescriptor& other : {otherName, noMulticastAddress, noPosting})
        EXPECT_NE(other.groupID(), base.groupID());
    // The ID of a descriptor read from the text with authorizations equals the plain one, so
    // authorizations do not enter it.
    EXPECT_EQ(GroupDescriptor::fromText(base.toText(true))->groupID(), base.groupID());
}

TEST(GroupDescriptor, RefusesTextsThatAreNotCanonical) {
    const QString text = roomGroup(QStringLiteral("room")).toText(false);
    // Works on a copy, as replace() changes the string in place and the original text is used
    // again below.
    const QString reordered = QString(text).replace(QStringLiteral("&multicast=1&posting=1"),
                                                    QStringLiteral("&posting=1&multicast=1"));
    for (const QString& bad :
         {QString(), QStringLiteral("groupName=room"), reordered,
          QString(text).replace(QStringLiteral("posting=1"), QStringLiteral("posting=2")),
          text + QStringLiteral("&extra=1"), QStringLiteral("nonsense")})
        EXPECT_FALSE(GroupDescriptor::fromText(bad).has_value()) << bad.toStdString();
}
