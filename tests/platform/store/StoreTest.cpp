// SPDX-License-Identifier: MIT
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>

using namespace vorel::platform;

namespace {

// Drives the file-backed stores from outside: a test opens a store by name, changes its records,
// has it written by a flush or by passing time, then forgets the open stores and opens the name
// again to see what the file holds. The store directory is shared by all stores, so the fixture
// points it at a new temporary folder before a test body runs. Later tests damage files, force a
// failed write and try awkward names.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_folder.isValid());
        // The subfolder is not created here, so the store code has to make it. Being one level
        // down also lets a test look at the parent for files that ended up outside.
        _directory = _folder.path() + "/stores";
        Store::setStoreDirectory(_directory);
    }
    // Forgets the open stores so the next open() reads the file again.
    void reopenAll() { Store::setStoreDirectory(_directory); }

    // A file that cannot be opened reads as an empty array, just like an empty file.
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir _folder;
    QString _directory;
};

} // namespace

TEST_F(StoreTest, ContentSurvivesReopening) {
    const QVariantMap palette{{"colors", QVariantList{0xff0000, 0x00ff00}}, {"alpha", 0.5}};
    {
        auto store = Store::open("sr3netsetting");
        EXPECT_EQ(Store::open("sr3netsetting"), store);
        StoreRecord root = store->root();
        root.setValue("Pencil", QVariantMap{});
        // The map set above is what makes record() return something here; a key holding no map
        // gives an empty optional, as the last check of this test shows.
        StoreRecord pencil = *root.record("Pencil");
        pencil.setValue("width", 12);
        pencil.setValue("smoothing", true);
        root.setValue("ColorTileSetv3", palette);
        // The length is passed because the first byte is zero; without it the array would end
        // there and be empty.
        root.setValue("blob", QByteArray("\x00\x01\xfe", 3));
        root.setValue("name", QStringLiteral("ペン"));
        root.setValue("nothing", QVariant::fromValue(nullptr));
        root.setValue("removed", 1);
        root.remove("removed");
        // A nested record taken before a change still sees it: the record is live.
        pencil.setValue("width", 14);
        ASSERT_TRUE(store->flush());
    }
    reopenAll();
    StoreRecord root = Store::open("sr3netsetting")->root();
    // The keys come back sorted, capitals before small letters, and not in the order they were
    // set. A null value keeps its key, while the removed one is gone.
    EXPECT_EQ(root.keys(), (QStringList{"ColorTileSetv3", "Pencil", "blob", "name", "nothing"}));
    EXPECT_EQ(root.value("Pencil").toMap(), (QVariantMap{{"width", 14}, {"smoothing", true}}));
    EXPECT_EQ(root.value("ColorTileSetv3").toMap(), palette);
    EXPECT_EQ(root.value("blob").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(root.value("blob").toByteArray(), QByteArray("\x00\x01\xfe", 3));
    EXPECT_EQ(root.value("name").toString(), QStringLiteral("ペン"));
    EXPECT_EQ(root.value("nothing").typeId(), QMetaType::Nullptr);
    EXPECT_TRUE(root.record("Pencil").has_value());
    EXPECT_FALSE(root.record("name").has_value());
}

// A killed process loses at most the last second: every change, nested records included, is
// written a second later without anyone flushing, and a burst of changes is one write.
TEST_F(StoreTest, ChangesWriteThemselvesOneSecondLaterInOneWrite) {
    vorel::test::VirtualTime time;
    auto store = Store::open("Brush");
    const QString path = store->filePath();
    StoreRecord root = store->root();
    root.setValue("brushSize", 8);
    time->advance(500);
    root.setValue("Pencil", QVariantMap{{"width", 3}});
    root.record("Pencil")->setValue("width", 5);
    // This brings the clock to 999 ms after the first change. The changes at 500 ms must not
    // restart the wait, so the write is due 1 ms later, at 1000.
    time->advance(499);
    EXPECT_FALSE(QFile::exists(path));
    time->advance(1);
    ASSERT_TRUE(QFile::exists(path));

    // Nothing changed: nothing is written again.
    QFile::remove(path);
    time->advance(5000);
    EXPECT_FALSE(QFile::exists(path));

    // A change deep inside a record taken earlier, and a removal, still count.
    StoreRecord pencil = *root.record("Pencil");
    pencil.setValue("width", 7);
    root.remove("brushSize");
    time->advance(1000);
    reopenAll();
    EXPECT_EQ(Store::open("Brush")->root().toMap(), (QVariantMap{{"Pencil", QVariantMap{{"width", 7}}}}));
}

TEST_F(StoreTest, NameAndScopeTogetherSelectTheStore) {
    auto global = Store::open("Brush", "/");
    auto local = Store::open("Brush", "/room");
    EXPECT_NE(global, local);
    EXPECT_NE(global->filePath(), local->filePath());
    global->root().setValue("brushSize", 3);
    local->root().setValue("brushSize", 9);
    ASSERT_TRUE(Store::flushAll());
    reopenAll();
    EXPECT_EQ(Store::open("Brush", "/")->root().value("brushSize").toInt(), 3);
    EXPECT_EQ(Store::open("Brush", "/room")->root().value("brushSize").toInt(), 9);
}

TEST_F(StoreTest, FailedWriteKeepsThePreviousFile) {
    auto store = Store::open("jvorel2");
    store->root().setValue("mutedSid", QVariantMap{{"abc", true}});
    ASSERT_TRUE(store->flush());
    const QByteArray before = fileBytes(store->filePath());

    int failures = 0;
    store->onFlushFailed = [&] { ++failures; };
    // This change could be stored by itself, yet it must not reach the file when the value beside
    // it fails.
    store->root().setValue("mutedSid", QVariantMap{{"abc", false}});
    store->root().setValue("size", QSize(3, 4)); // no stored form: the whole write must fail
    EXPECT_FALSE(store->flush());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(fileBytes(store->filePath()), before);
    // The only file left is the store's own, so a failed write leaves no partial or temporary file
    // beside it.
    EXPECT_EQ(QDir(_directory).entryList(QDir::Files), QStringList{QFileInfo(store->filePath()).fileName()});

    reopenAll();
    EXPECT_EQ(Store::open("jvorel2")->root().value("mutedSid").toMap(), (QVariantMap{{"abc", true}}));
}

TEST_F(StoreTest, CorruptFileIsKeptAsideAndNeverOverwritten) {
    // The open() calls below pass no scope and still use this path, so the default scope is "/".
    const QString path = QDir(_directory).filePath(Store::fileNameFor("sr3netsetting", "/"));
    auto valid = Store::open("sr3netsetting");
    valid->root().setValue("Pencil", QVariantMap{{"width", 2}});
    ASSERT_TRUE(valid->flush());
    const QByteArray good = fileBytes(path);

    // The samples are plain text, a valid file cut short by 3 bytes, six bytes that start with
    // VST1, and an empty file.
    const QByteArray damaged[] = {QByteArray("garbage"), good.left(good.size() - 3),
                                  QByteArray("VST1\x04\x01", 6), QByteArray()};
    for (const QByteArray& bytes : damaged) {
        // Clearing the name makes every round use plain .corrupt; otherwise the next file would be
        // numbered, as the one after the loop is.
        QFile::remove(path + ".corrupt");
        writeFile(path, bytes);
        reopenAll();
        auto store = Store::open("sr3netsetting");
        EXPECT_TRUE(store->root().keys().isEmpty()) << bytes.toHex().constData();
        EXPECT_FALSE(QFile::exists(path)) << bytes.toHex().constData();
        EXPECT_EQ(fileBytes(path + ".corrupt"), bytes);
    }

    // A second corrupt file goes beside the first instead of replacing it.
    writeFile(path, "second");
    reopenAll();
    auto store = Store::open("sr3netsetting");
    EXPECT_EQ(fileBytes(path + ".corrupt.2"), QByteArray("second"));
    store->root().setValue("fresh", 1);
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(fileBytes(path + ".corrupt"), damaged[3]);
}

TEST_F(StoreTest, HostileNamesStayInsideTheFolder) {
    const QString names[] = {"../../escape", "..",    "a/b\\c", QString("line\nbreak\x01"), "",
                             "/absolute",    "C:evil"};
    QStringList fileNames;
    for (const QString& name : names) {
        for (const QString& scope : {QStringLiteral("/"), QStringLiteral("/../..")}) {
            auto store = Store::open(name, scope);
            store->root().setValue("k", name);
            ASSERT_TRUE(store->flush()) << name.toStdString();
            const QFileInfo file(store->filePath());
            EXPECT_EQ(file.absolutePath(), QFileInfo(_directory).absoluteFilePath());
            EXPECT_FALSE(file.fileName().contains(".."));
            fileNames.append(file.fileName());
        }
    }
    // Seven names in two scopes make 14 pairs. The list keeps 14 entries only if no two pairs
    // share a file name, and the folder count below confirms it on disk.
    fileNames.removeDuplicates();
    EXPECT_EQ(fileNames.size(), 14);
    EXPECT_EQ(QDir(_directory).entryList(QDir::Files).size(), 14);
    EXPECT_EQ(QDir(_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"stores"});
    EXPECT_THROW(Store::open("x")->root().setValue("", 1), StoreError);
}
