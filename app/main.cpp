// SPDX-License-Identifier: MIT
#include "app/AppConfig.h"
#include "app/MainAndroid.h"
#include "app/PreloaderAndroid.h"
#include "app/SceneBrowser.h"
#include "platform/display/Stage.h"
#include "platform/host/QtHostServices.h"
#include "platform/host/QtWebView.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/StageWidget.h"
#include "platform/host/WindowPlacement.h"
#include "platform/store/Store.h"
#include "platform/time/QtScheduler.h"
#include "ui/Log.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("vorel"));
    QApplication::setOrganizationName(QStringLiteral("vorel"));
    QApplication::setApplicationVersion(QStringLiteral(VOREL_VERSION));

    // Read before the window system is touched, so --help and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vorel"),
                         QStringLiteral("vorel"));
    const vorel::AppStartup startup = vorel::AppStartup::fromCommandLine(arguments, file);
    switch (startup.action) {
    case vorel::AppStartup::Action::ShowHelp:
    case vorel::AppStartup::Action::ShowVersion:
        std::fputs(qPrintable(startup.message + QLatin1Char('\n')), stdout);
        return 0;
    case vorel::AppStartup::Action::Fail:
        std::fprintf(stderr, "vorel: %s\n", qPrintable(startup.message));
        return 2;
    case vorel::AppStartup::Action::Run:
        break;
    }
    // The web engine reads its switches when it starts, which may be as early as the application.
    vorel::platform::QtWebView::prepareEngineEnvironment();
    QApplication application(argc, argv);
    const vorel::AppConfig& config = startup.config;
    if (!config.storeDir.isEmpty())
        vorel::platform::Store::setStoreDirectory(config.storeDir);
    vorel::MainAndroid::configure(config);
    if (config.log)
        vorel::Log::onAppendLog = [] {
            std::fprintf(stderr, "vorel: %s\n", qUtf8Printable(vorel::Log::newestLine()));
        };

    vorel::platform::QtScheduler scheduler;
    vorel::platform::Scheduler::setCurrent(&scheduler);

    auto stage = std::make_shared<vorel::platform::Stage>(800, 500);
    vorel::platform::StageWidget window(stage);
    window.setWindowTitle(QStringLiteral("Vorel"));
    window.onError = [](const QString& message) { vorel::Log::add(message); };
    vorel::platform::QtHostServices services(&window);
    vorel::platform::HostServices::setCurrent(&services);
    // Back that no screen consumes leaves the application, as on the device.
    window.onBackNotConsumed = [&services] { services.quit(); };
    // The system asking the application to end ends it in order, so the stores are written.
    vorel::platform::QuitSignals quitSignals;
    quitSignals.onQuitRequested = [&services](int) { services.quit(); };

    // The hub's web view lies over the stage's window, below the browser screen's bar.
    vorel::SceneBrowser::webViewFactory = [&window] {
        return std::make_shared<vorel::platform::QtWebView>(&window);
    };

    bool windowShown = false;
    stage->addChild(std::make_shared<vorel::PreloaderAndroid>(
        [&windowShown] { return windowShown; },
        [] { return std::make_shared<vorel::MainAndroid>(vorel::MainAndroid::appScreens()); }));
    // Placed before it is shown, so it appears where it was last time.
    auto* placement = new vorel::platform::WindowPlacement(
        window, vorel::platform::Store::open(QStringLiteral("window"))->root());
    placement->restore();
    if (config.fullscreen)
        window.showFullScreen();
    else
        window.show();
    windowShown = true;

    const int result = application.exec();
    vorel::platform::Store::flushAll();
    stage->removeChildren();
    vorel::SceneBrowser::releaseWebView();
    vorel::platform::HostServices::setCurrent(nullptr);
    vorel::platform::Scheduler::setCurrent(nullptr);
    return result;
}
