// SPDX-License-Identifier: MIT
#include "platform/time/QtScheduler.h"

#include <gtest/gtest.h>

#ifdef VOREL_TEST_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    VOREL_TEST_APPLICATION app(argc, argv);
    // Suites that need exact time install a VirtualScheduler over this one.
    vorel::platform::QtScheduler scheduler;
    vorel::platform::Scheduler::setCurrent(&scheduler);
    const int result = RUN_ALL_TESTS();
    vorel::platform::Scheduler::setCurrent(nullptr);
    return result;
}
