// SPDX-License-Identifier: MIT
#include "platform/host/QtHostServices.h"
#include "platform/host/RecordingHostServices.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

using vorel::platform::HostServices;
using vorel::platform::QtHostServices;
using vorel::platform::RecordingHostServices;

// Checks the Qt host services' file writing and tooltips against a temporary folder and a real
// window, and the recording services as a replacement that lasts for a scope. The current services
// are shared state reached through HostServices::current(), so the test that changes them puts
// back what it found. The tooltip test lets events run until a tip shows, and again until it
// hides, before it goes on to the next element.
TEST(QtHostServices, WritesTheWholeFileOrReportsFailure) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.png"));
    // The explicit length of 10 keeps the zero byte and the one after it; without it the array
    // would end at the first zero.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1", 10);
    ASSERT_TRUE(QtHostServices::writeFile(path, bytes));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // Missing folders are not created on the way; the write fails and returns false.
    EXPECT_FALSE(QtHostServices::writeFile(folder.filePath(QStringLiteral("no/such/folder/x.png")), bytes));
}

TEST(RecordingHostServices, StandsInForTheCurrentServicesWhileItLives) {
    QtHostServices real;
    HostServices* const before = HostServices::setCurrent(&real);
    {
        RecordingHostServices recording;
        EXPECT_EQ(&HostServices::current(), &recording);
        recording.saveSucceeds = false;
        // Starts as true, so a false afterwards proves that the callback ran, and did so before
        // saveFile() returned.
        bool reported = true;
        HostServices::current().saveFile("abc", QStringLiteral("room_20260305_090407.png"),
                                         [&](bool saved) { reported = saved; });
        EXPECT_FALSE(reported);
        ASSERT_EQ(recording.savedFiles.size(), 1u);
        EXPECT_EQ(recording.savedFiles[0].suggestedName, QStringLiteral("room_20260305_090407.png"));
    }
    // The end of the recording object's life has put back the services that were current before
    // it.
    EXPECT_EQ(&HostServices::current(), &real);
    HostServices::setCurrent(before);
}

// A tooltip of an element at the window's right edge (the colour box) stays on the window, as
// does one of the left edge; both sit below the element in the window's upper half.
TEST(QtHostServices, ToolTipsStayInsideTheWindow) {
    QWidget window;
    window.setGeometry(40, 30, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtHostServices host(&window);
    const QString text = QStringLiteral("Drawing colour");
    const QRect windowArea(window.mapToGlobal(QPoint(0, 0)), window.size());
    for (const QRectF element : {QRectF(240, 0, 60, 50), QRectF(0, 0, 60, 60)}) {
        host.showToolTip(text, element);
        QWidget* tip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    tip = widget;
            return tip != nullptr;
        }));
        EXPECT_EQ(QToolTip::text(), text);
        const QRect shown = tip->geometry();
        EXPECT_TRUE(windowArea.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The bottom of a QRectF is y plus height, so the tip must start at least 50 pixels below
        // the window's top for the first element and 60 for the second.
        EXPECT_GE(shown.top(), windowArea.top() + int(element.bottom()));
        host.hideToolTip();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }));
    }
}
