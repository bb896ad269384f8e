// SPDX-License-Identifier: MIT
#include "tests/platform/peer/PeerTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vorel;
using platform::Amf3Value;
using platform::PeerStatusCode;

TEST(PeerGroup, TwoPeersMeetAndPost) {
    test::PeerNetwork network;
    auto& a = network.addPeer();
    auto& b = network.addPeer();
    ASSERT_TRUE(a.connection->connected());
    ASSERT_EQ(a.connection->nearID().size(), 64);
    ASSERT_NE(a.connection->nearID(), b.connection->nearID());
    ASSERT_TRUE(network.joinAll(test::testGroup(QStringLiteral("two"))));
    ASSERT_TRUE(a.group->post(Amf3Value("hello")).has_value());
    ASSERT_TRUE(test::waitUntil([&] { return b.count(PeerStatusCode::PostingNotify) == 1; }));
    EXPECT_EQ(b.last(PeerStatusCode::PostingNotify)->message.toString(), QStringLiteral("hello"));
}
