// SPDX-License-Identifier: MIT
#include "room/ManualUserListManager.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

// Checks a user list keyed by uid: whom it counts, which callbacks run in which order, and what it
// exports as plain maps. The helper derives the sid from the uid, so u1 gets sid-u1. Callbacks
// append to heard, which is compared once after all arrivals and departures.
RoomUser user(const QString& name, const QString& uid, qint64 index) {
    RoomUser record;
    record.name = name;
    record.uid = uid;
    record.sid = QStringLiteral("sid-") + uid;
    record.index = index;
    return record;
}

TEST(ManualUserListManager, CountsArrivalsOnceAndDeparturesOfListedUsersOnly) {
    test::VirtualTime time;
    ManualUserListManager list;
    QStringList heard;
    list.onNewUserDetected = [&](const QString& id, const RoomUser& data) {
        heard << "new " + id + " " + data.name;
    };
    // Reads the count from inside the callback, so the list must already hold the new user when it
    // runs.
    list.onUserCountChange = [&] { heard << QStringLiteral("count %1").arg(list.userCount()); };
    list.onUserWasGone = [&](const QString& id, const ManualUserListManager::Entry& entry) {
        heard << "gone " + id + " " + entry.userData.name;
    };

    list.signal("u1", user("Aki", "u1", 1));
    time->advance(250);
    list.signal("u2", user("Ben", "u2", 2));
    // A known uid: the record is replaced, nothing is counted or reported.
    list.signal("u1", user("Aki2", "u1", 5));
    EXPECT_EQ(list.userCount(), 2);
    EXPECT_EQ(list.users().value("u1").userData.name, "Aki2");
    // The repeated signal came at 250 and also renewed the time stamp, which the first signal had
    // set before the clock moved.
    EXPECT_EQ(list.users().value("u1").lastUpdated, 250);

    EXPECT_FALSE(list.removeUser("nobody"));
    EXPECT_TRUE(list.removeUser("u2"));
    EXPECT_FALSE(list.removeUser("u2"));
    EXPECT_EQ(list.userCount(), 1);
    // The removal of u2 reports its departure, but no count change follows it.
    EXPECT_EQ(heard, QStringList({"new u1 Aki", "count 1", "new u2 Ben", "count 2", "gone u2 Ben"}));

    const QVariantList users = list.getUsersList();
    ASSERT_EQ(users.size(), 1);
    const QVariantMap record = users.front().toMap();
    EXPECT_EQ(record.value("name"), "Aki2");
    EXPECT_EQ(record.value("index").toLongLong(), 5);
    EXPECT_EQ(record.value("sid"), "sid-u1");
    EXPECT_EQ(record.value("lastUpdated").toLongLong(), 250);
    EXPECT_EQ(record.value("active"), true);
    EXPECT_FALSE(record.contains("userAccountId"));
}

} // namespace
} // namespace vorel
