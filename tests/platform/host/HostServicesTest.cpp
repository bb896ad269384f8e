// SPDX-License-Identifier: MIT
#include "platform/host/QtHostServices.h"
#include "platform/host/RecordingHostServices.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vorel::platform::HostServices;
using vorel::platform::QtHostServices;
using vorel::platform::RecordingHostServices;

TEST(QtHostServices, WritesTheWholeFileOrReportsFailure) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.png"));
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1", 10);
    ASSERT_TRUE(QtHostServices::writeFile(path, bytes));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QtHostServices::writeFile(folder.filePath(QStringLiteral("no/such/folder/x.png")), bytes));
}

TEST(RecordingHostServices, StandsInForTheCurrentServicesWhileItLives) {
    QtHostServices real;
    HostServices* const before = HostServices::setCurrent(&real);
    {
        RecordingHostServices recording;
        EXPECT_EQ(&HostServices::current(), &recording);
        recording.saveSucceeds = false;
        bool reported = true;
        HostServices::current().saveFile("abc", QStringLiteral("room_20260305_090407.png"),
                                         [&](bool saved) { reported = saved; });
        EXPECT_FALSE(reported);
        ASSERT_EQ(recording.savedFiles.size(), 1u);
        EXPECT_EQ(recording.savedFiles[0].suggestedName, QStringLiteral("room_20260305_090407.png"));
    }
    EXPECT_EQ(&HostServices::current(), &real);
    HostServices::setCurrent(before);
}
