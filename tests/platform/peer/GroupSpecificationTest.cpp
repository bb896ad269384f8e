// SPDX-License-Identifier: MIT
#include "platform/peer/GroupSpecification.h"

#include <gtest/gtest.h>

using vorel::platform::GroupSpecification;

namespace {

// Tests how GroupSpecification turns into text and into a group ID. roomGroup() supplies a
// specification with its switches on and a multicast address, and the tests then convert it,
// change a single field or damage its text. Parsing gives an optional, so a refusal shows up as a
// missing value and not as an exception.
GroupSpecification roomGroup(const QString& name) {
    GroupSpecification specification;
    specification.groupName = name;
    specification.multicastEnabled = true;
    specification.postingEnabled = true;
    specification.routingEnabled = true;
    specification.ipMulticastAddress = QStringLiteral("224.0.0.255:30000");
    return specification;
}

} // namespace

TEST(GroupSpecification, TextRoundTripsInBothForms) {
    // The separators '&' and '=' and a non-ASCII letter sit inside the name, so a parser that
    // split on them without unescaping would give back another name.
    const GroupSpecification specification = roomGroup(QStringLiteral("room_7_k&y=\u65e5"));
    for (bool withAuthorizations : {false, true}) {
        const auto read = GroupSpecification::fromText(specification.toText(withAuthorizations));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, specification);
    }
}

TEST(GroupSpecification, IdentityFollowsEverySettingButNotAuthorizations) {
    const GroupSpecification base = roomGroup(QStringLiteral("room_7_key"));
    // Two separately built but equal specifications must agree, so the ID cannot depend on the
    // instance.
    EXPECT_EQ(base.groupID(), roomGroup(QStringLiteral("room_7_key")).groupID());
    EXPECT_EQ(base.groupID().size(), 64);
    GroupSpecification otherName = base;
    otherName.groupName += QLatin1Char('x');
    GroupSpecification noMulticastAddress = base;
    noMulticastAddress.ipMulticastAddress.clear();
    GroupSpecification noPosting = base;
    noPosting.postingEnabled = false;
    for (const GroupSpecification& other : {otherName, noMulticastAddress, noPosting})
        EXPECT_NE(other.groupID(), base.groupID());
    EXPECT_EQ(GroupSpecification::fromText(base.toText(true))->groupID(), base.groupID());
}

TEST(GroupSpecification, RefusesTextsThatAreNotCanonical) {
    const QString text = roomGroup(QStringLiteral("room")).toText(false);
    // Swaps two neighbouring fields without touching their values, so a refusal can come only from
    // the order. Had the pattern not matched, the text would stay valid and the check would fail.
    const QString reordered = QString(text).replace(QStringLiteral("&multicast=1&posting=1"),
                                                    QStringLiteral("&posting=1&multicast=1"));
    for (const QString& bad :
         {QString(), QStringLiteral("groupName=room"), reordered,
          QString(text).replace(QStringLiteral("posting=1"), QStringLiteral("posting=2")),
          text + QStringLiteral("&extra=1"), QStringLiteral("nonsense")})
        EXPECT_FALSE(GroupSpecification::fromText(bad).has_value()) << bad.toStdString();
}
