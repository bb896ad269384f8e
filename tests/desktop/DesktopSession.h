// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QJsonValue>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace vorel::test {

// The real programs on a private X display: an Xvfb of its own, a vorel-service on free loopback
// ports seeded with the demo rooms, and the vorel binary, driven by xdotool the way a person's
// mouse and keyboard drive it (XTEST input, not events injected into the window), with
// screenshots taken from the X server. Everything started here is ended by its own process
// handle when the session goes.
class DesktopSession {
public:
    static constexpr const char* KEYWORD = "sakura";

    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Why the desktop cannot run here (a missing program), or nothing when it can.
    static std::optional<QString> unavailable();

    // Starts Xvfb and the service; false with the reason in error().
    bool start();
    // Starts vorel with a window of that size (extra arguments appended) and waits for its window.
    bool startApp(int width, int height, const QStringList& arguments = {});
    // Resizes the window as a person dragging its corner would.
    void resizeWindow(int width, int height);
    // Ends the application (as a window close would) and waits for it.
    void stopApp();
    const QString& error() const { return _error; }

    quint16 httpPort() const { return _httpPort; }
    quint16 roomPort() const { return _roomPort; }
    QString display() const { return QStringLiteral(":%1").arg(_display); }

    // Input through the X server, in window coordinates.
    void moveTo(QPoint point);
    void click(QPoint point, int button = 1);
    void press(QPoint point, int button = 1);
    void release(int button = 1);
    // A drag with the left button in steps, as a hand moves the mouse.
    void drag(QPoint from, QPoint to, int steps = 20);
    // Keys by their X names ("Escape", "ctrl+z", "alt+Left").
    void key(const QString& keys);
    // Waits ms of real time, so the application sees frames and timers pass.
    static void pause(int ms);

    // The application window as the X server shows it; saved as name under the test artifacts.
    QImage screenshot(const QString& name);
    // Runs a script in the hub page (through the web engine's debugging port) and gives its value.
    std::optional<QJsonValue> evaluate(const QString& script);
    // Clicks, with the real mouse, the first link of the hub page whose address contains part.
    bool clickLink(const QString& part);
    // Waits until the hub page shows a link whose address contains part.
    bool waitForLink(const QString& part, int timeoutMs = 20000);

private:
    bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);
    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr);
    QString findWindow();
    static void end(QProcess& process);

    QTemporaryDir _home;
    QProcess _xvfb;
    QProcess _service;
    QProcess _app;
    int _display = -1;
    quint16 _httpPort = 0;
    quint16 _roomPort = 0;
    quint16 _debugPort = 0;
    QString _window;
    QSize _windowSize;
    QString _error;
};

} // namespace vorel::test
