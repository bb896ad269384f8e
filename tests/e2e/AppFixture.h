// SPDX-License-Identifier: MIT
#pragma once

#include "app/MainAndroid.h"
#include "platform/host/RecordingHostServices.h"
#include "platform/host/StageWidget.h"
#include "service/DrawingService.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QWebEnginePage;

namespace vorel::platform {
class Stage;
}

namespace vorel::test {

// The whole application in a window, offscreen, on a demo service running in-process on free
// loopback ports. The system browser, quitting and the save dialog are only recorded.
class AppFixture : public ::testing::Test {
protected:
    static constexpr const char* KEYWORD = "sakura";
    static constexpr int WINDOW_WIDTH = 960;
    static constexpr int WINDOW_HEIGHT = 600;

    void SetUp() override;
    void TearDown() override;

    QString hubUrl(const QString& path) const;
    // The current screen as the kind asked for, or none.
    template <class Screen> std::shared_ptr<Screen> screen() const {
        return std::dynamic_pointer_cast<Screen>(main->scene());
    }
    // Waits until the web view shows a page whose title is title.
    bool waitForPage(const QString& title, int timeoutMs = 10000);
    // Runs a script in the hub page, as the page itself would.
    void runScript(const QString& script);
    // Clicks the first link of the page whose address contains part, from a script.
    void clickLink(const QString& part);
    // The window as shown, web view included; saved under tests/artifacts/ as name.
    QImage saveScreenshot(const QString& name);

    std::unique_ptr<service::DrawingService> service;
    platform::RecordingHostServices host;
    std::shared_ptr<platform::Stage> stage;
    std::unique_ptr<platform::StageWidget> window;
    std::shared_ptr<MainAndroid> main;

private:
    QWebEnginePage* page() const;
};

} // namespace vorel::test
