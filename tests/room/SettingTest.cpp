// SPDX-License-Identifier: MIT
#include "room/Setting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorel {
namespace {

using platform::Store;

// Checks that settings survive a restart, store defaults only for missing members, convert stored
// values for the caller and report failed writes. Each test points the store directory at its own
// temporary folder, so it starts without files from another test. reopen plays the part of a
// restart: it flushes the open stores and then sets the directory again, in that order, so that
// the next Setting of a name finds its values on disk.
class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        Store::setStoreDirectory(folder.path());
    }
    // Forgets the open stores, so the next open reads the files.
    void reopen() {
        // A failed assertion here leaves only this helper; the calling test goes on and then fails
        // on the values it reads.
        ASSERT_TRUE(Store::flushAll());
        Store::setStoreDirectory(folder.path());
    }

    QTemporaryDir folder;
};

TEST_F(SettingTest, ValuesSurviveARestart) {
    {
        Setting brush("Brush");
        EXPECT_EQ(brush.initNumber("brushSize", 12.5), 12.5);
        Setting muted("jvorel2");
        muted.initObject("mutedSid").setValue("0123abcd", true);
        brush.setProp("list", QVariantList{1, "two"});
    }
    reopen();

    Setting brush("Brush");
    // The default differs from the stored 12.5, so a value lost in the restart would show up as 3.
    EXPECT_EQ(brush.initNumber("brushSize", 3), 12.5);
    EXPECT_EQ(brush.initArray("list"), (QVariantList{1, "two"}));
    Setting muted("jvorel2");
    EXPECT_TRUE(muted.initObject("mutedSid").value("0123abcd").toBool());
    // Stores of other names or scopes are separate.
    EXPECT_FALSE(Setting("Brush", "/other").data().contains("brushSize"));
}

TEST_F(SettingTest, InitStoresTheDefaultOnlyWhenMissing) {
    Setting store("initTest");
    EXPECT_EQ(store.initInt("x", 5), 5);
    EXPECT_EQ(store.data().value("x").toInt(), 5);
    store.setProp("x", 7);
    EXPECT_EQ(store.initInt("x", 5), 7);
    EXPECT_EQ(store.data().value("x").toInt(), 7);

    // A member of another type stays and is converted for the caller.
    const struct {
        // Fractions are cut toward zero and negative numbers wrap for the unsigned read: -1.5
        // gives -1, and -1 modulo 2^32 is 4294967295.
        QVariant stored;
        std::int32_t asInt;
        std::uint32_t asUint;
        QString asString;
        bool asBoolean;
    } cases[] = {
        {7.9, 7, 7, "7.9", true},
        {-1.5, -1, 4294967295u, "-1.5", true},
        {QString("12"), 12, 12, "12", true},
        {QString("0"), 0, 0, "0", true}, // the text 0 is true-like
        {QString("abc"), 0, 0, "abc", true},
        {QString(""), 0, 0, "", false},
        {true, 1, 1, "true", true},
        {QVariant::fromValue<short>(-2), -2, 4294967294u, "-2", true},
        {QVariant::fromValue<unsigned char>(200), 200, 200, "200", true},
        {QVariantList{}, 0, 0, "", true},
    };
    for (const auto& c : cases) {
        store.setProp("y", c.stored);
        // The fallback 99 appears in no row, so it would reveal a present member treated as
        // missing. Even the text abc reads as 0.
        EXPECT_EQ(store.initInt("y", 99), c.asInt) << c.stored.toString().toStdString();
        EXPECT_EQ(store.initUint("y", 99), c.asUint) << c.stored.toString().toStdString();
        EXPECT_EQ(store.initString("y", "default"), c.asString) << c.stored.toString().toStdString();
        EXPECT_EQ(store.initBoolean("y", false), c.asBoolean) << c.stored.toString().toStdString();
        EXPECT_EQ(store.data().value("y"), c.stored);
    }

    store.setProp("z", QString("text"));
    // The member z holds a text and is kept, so the returned record has no place in the store and
    // writing b to it changes nothing there.
    platform::StoreRecord detached = store.initObject("z", {{"a", 1}});
    detached.setValue("b", 2);
    EXPECT_EQ(store.data().value("z"), QString("text"));
    EXPECT_EQ(store.initByteArray("bytes", "\x01\x02"), QByteArray("\x01\x02"));
}

TEST_F(SettingTest, GetSettingGivesALiveRecordOfTheDefaultStore) {
    platform::StoreRecord pencil = Setting::getSetting("Pencil");
    EXPECT_TRUE(pencil.keys().isEmpty());
    pencil.setValue("width", 4);
    // The width was written to the record alone; finding it under Pencil in the default store
    // shows that the record writes through.
    EXPECT_EQ(Setting::setting().data().value("Pencil").toMap().value("width"), 4);
    EXPECT_EQ(Setting::getSetting("Pencil").value("width"), 4);

    // False-like members and members that are not records are replaced by an empty record.
    for (const QVariant& stored : {QVariant(0), QVariant(QString()), QVariant(QString("x")), QVariant()}) {
        Setting::setting().setProp("Group", stored);
        Setting::getSetting("Group").setValue("joined", true);
        EXPECT_EQ(Setting::setting().data().value("Group").toMap(), (QVariantMap{{"joined", true}}));
    }
}

TEST_F(SettingTest, FlushFailureReachesEveryLiveWatcher) {
    // A plain file where the store folder should be makes every write fail.
    const QString blocked = folder.filePath("not-a-folder");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The directory has to be set before the settings below open their store.
    Store::setStoreDirectory(blocked);

    int first = 0;
    int second = 0;
    Setting a("watched");
    a.onFlushFailed = [&] { ++first; };
    {
        // This setting shares the store with the other two but is gone before the write, so its
        // callback must have been taken off the store's list by then.
        Setting gone("watched");
        gone.onFlushFailed = [&] { ADD_FAILURE() << "a destroyed setting was called"; };
    }
    Setting b("watched");
    b.onFlushFailed = [&] { ++second; };
    a.setProp("k", 1);
    EXPECT_FALSE(Store::flushAll());
    // One failed flush calls each live setting once, although only the first one wrote.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace vorel
