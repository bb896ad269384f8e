// SPDX-License-Identifier: MIT
#include "tests/desktop/DesktopSession.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QWebSocket>

namespace vorel::test {

namespace {

// Starts an X server, then the service, then the application, and drives the application from
// outside: input goes through xdotool, pictures come from the X root window, and page scripts
// travel over the web engine's debugging socket. start() must succeed before startApp(), since it
// fills in the display number and the two ports that startApp() hands on. startApp() in turn sets
// the window id, window size and debug port that the input, screenshot and script methods read.
// The two start methods report failure as false with a reason in _error; evaluate() reports it as
// an empty optional.
constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
// Generous: the web engine of the application starts slowly while the other suites run beside it.
constexpr int START_TIMEOUT_MS = 60000;

// The folder is made on each call, so a child process can open the returned path for writing
// straight away.
QString artifact(const QString& name) {
    const QString folder = artifactPath(QStringLiteral("desktop"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// The text as a one-element JSON array, for scripts that take it as [0].
QString scriptArgument(const QString& text) {
    // JSON escapes quotes and backslashes, so the text cannot end the string early: a"b becomes
    // ["a\"b"], which JavaScript reads as an array literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
}

} // namespace

DesktopSession::DesktopSession() = default;

// Ends the processes in the reverse order of their start, so the application still has its display
// and service while it shuts down.
DesktopSession::~DesktopSession() {
    end(_app);
    end(_service);
    end(_xvfb);
}

// Blocks for up to ten seconds: five for a voluntary exit, five more after the kill. A process
// that never started or has already ended returns at once, so repeated calls do no harm.
void DesktopSession::end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

std::optional<QString> DesktopSession::unavailable() {
    // xdotool does the input and the window search, import takes the screenshots. Only the first
    // missing program is named.
    for (const char* program : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(program);
    }
    return std::nullopt;
}

bool DesktopSession::start() {
    // The application's home, settings and stores all go into this folder, so nothing is started
    // without it.
    if (!_home.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    // -displayfd makes the server pick a free display number and write it to our standard output
    // once it accepts clients.
    _xvfb.setProgram(QStringLiteral("Xvfb"));
    // Descriptor 1 is standard output, which the wait below reads. The screen argument becomes
    // 1920x1080x24, the last number being the colour depth.
    _xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(SCREEN_WIDTH).arg(SCREEN_HEIGHT),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    _xvfb.setStandardErrorFile(artifact(QStringLiteral("xvfb.log")));
    _xvfb.start();
    QByteArray displayText;
    if (!waitUntil(
            [&] {
                // Output may come in pieces, so it is gathered until the newline shows that the
                // number is complete. A server that exits also ends the wait, which spares the
                // full minute; that is why the newline is tested once more afterwards.
                displayText += _xvfb.readAllStandardOutput();
                return displayText.contains('\n') || _xvfb.state() == QProcess::NotRunning;
            },
            START_TIMEOUT_MS) ||
        !displayText.contains('\n')) {
        _error = QStringLiteral("Xvfb did not start (see desktop/xvfb.log)");
        return false;
    }
    // For example "99\n" becomes 99, and display() then gives ":99".
    _display = displayText.trimmed().toInt();

    _service.setProgram(QStringLiteral(VOREL_SERVICE_BINARY));
    // Port 0 leaves the choice of a free port to the system, so the real numbers have to be read
    // from the service's output.
    _service.setArguments({QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--room-port"),
                           QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("demo"),
                           QStringLiteral("--demo-keyword"), QString::fromLatin1(KEYWORD)});
    _service.setStandardErrorFile(artifact(QStringLiteral("service.log")));
    _service.start();
    QByteArray ports;
    // The result of the wait is not needed: after a timeout or an early exit at least one port is
    // still 0, and the check below fails.
    waitUntil(
        [&] {
            ports += _service.readAllStandardOutput();
            return ports.count('\n') >= 2 || _service.state() == QProcess::NotRunning;
        },
        START_TIMEOUT_MS);
    // A line such as "http 40123" splits into two words and sets _httpPort. The order of the lines
    // does not matter, and lines of another form are passed over.
    for (const QByteArray& line : ports.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "http")
            _httpPort = quint16(words[1].toUInt());
        if (words.size() == 2 && words[0] == "room")
            _roomPort = quint16(words[1].toUInt());
    }
    // 0 stands for a port never reported as well as for one that did not parse, since toUInt()
    // gives 0 on failure.
    if (_httpPort == 0 || _roomPort == 0) {
        _error = QStringLiteral("vorel-service did not report its ports (see desktop/service.log)");
        return false;
    }
    return true;
}

bool DesktopSession::startApp(int width, int height, const QStringList& arguments) {
    // Chosen before the environment is built, because the application learns the port from there
    // and evaluate() connects to the same one.
    _debugPort = freeLoopbackPort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    // Replaces a platform inherited from the caller, such as offscreen, under which there would be
    // no X window to find or click.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A home of its own: no settings of the person running the tests, fresh stores every run.
    environment.insert(QStringLiteral("HOME"), _home.path());
    // Set as well as HOME, because inherited XDG variables would take precedence over folders
    // derived from it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());
    environment.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"),
                       QStringLiteral("127.0.0.1:%1").arg(_debugPort));
    _app.setProcessEnvironment(environment);
    _app.setProgram(QStringLiteral(VOREL_APP_BINARY));
    _app.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1:%1").arg(_httpPort),
                                  QStringLiteral("--room-port"), QString::number(_roomPort),
                                  QStringLiteral("--store-dir"), _home.filePath(QStringLiteral("stores"))} +
                      arguments);
    _app.setStandardOutputFile(artifact(QStringLiteral("vorel.log")));
    // Standard error shares the log file, so it is opened for appending instead of truncating the
    // file a second time.
    _app.setStandardErrorFile(artifact(QStringLiteral("vorel.log")), QIODevice::Append);
    _app.start();
    // The window is made anew once the web view joins it, so it is looked for once the hub page
    // answers scripts.
    if (!waitUntil(
            [&] {
                // An application that has exited ends the wait early; the window search that
                // follows then finds nothing, and the start fails there.
                if (_app.state() == QProcess::NotRunning)
                    return true;
                // Any value will do, even "loading": an answer alone proves that the page runs
                // scripts. Without one, the pause keeps refused connections from turning this into
                // a busy loop.
                const std::optional<QJsonValue> ready = evaluate(QStringLiteral("document.readyState"));
                if (!ready)
                    pause(200);
                return ready.has_value();
            },
            START_TIMEOUT_MS) ||
        (_window = findWindow()).isEmpty()) {
        _error = QStringLiteral("the vorel window did not appear (see desktop/vorel.log)");
        return false;
    }
    // No window manager runs here: the window is placed, sized and focused by hand, at the
    // screen's origin, so window and screen coordinates are the same.
    xdotool({QStringLiteral("windowmove"), _window, QStringLiteral("0"), QStringLiteral("0")});
    xdotool({QStringLiteral("windowsize"), _window, QString::number(width), QString::number(height)});
    xdotool({QStringLiteral("windowfocus"), _window});
    // This is the size asked for, not one read back. screenshot() crops to it and clickLink()
    // works out the page's position from it.
    _windowSize = QSize(width, height);
    pause(500);
    return true;
}

// Returns without waiting for the application to lay itself out again, so callers wait for the
// picture they expect. _windowSize must change along with the window, or crops and link positions
// would be off.
void DesktopSession::resizeWindow(int width, int height) {
    xdotool({QStringLiteral("windowsize"), _window, QString::number(width), QString::number(height)});
    _windowSize = QSize(width, height);
}

// The display, the service and the home folder stay, so startApp() can follow again and find the
// same stores. The id is cleared because it names a window that no longer exists.
void DesktopSession::stopApp() {
    end(_app);
    _window.clear();
}

QString DesktopSession::findWindow() {
    QByteArray output;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Vorel$")},
                 &output))
        return {};
    // The web engine makes helper windows of the same name; the application window is the
    // large one.
    for (const QByteArray& id : output.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QByteArray geometry;
        xdotool({QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed())}, &geometry);
        // A reply holding "Geometry: 960x720" is cut after the 10 characters of the label and
        // split at the x into 960 and 720. Both must exceed 100, so a 10x10 helper window is
        // passed over.
        const qsizetype at = geometry.indexOf("Geometry: ");
        if (at < 0)
            continue;
        const QList<QByteArray> size = geometry.mid(at + 10).trimmed().split('x');
        if (size.size() == 2 && size[0].toInt() > 100 && size[1].trimmed().toInt() > 100)
            return QString::fromLatin1(id.trimmed());
    }
    return {};
}

// Blocks until the tool ends, for at most ten seconds. On a timeout or a failed start, output is
// left untouched; after a nonzero exit it still receives whatever was printed.
bool DesktopSession::runTool(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        end(tool);
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    // The exit code means nothing after a crash, so a normal exit is required too.
    const bool succeeded = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!succeeded)
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 tool.readAllStandardError().constData());
    return succeeded;
}

bool DesktopSession::xdotool(const QStringList& arguments, QByteArray* output) {
    return runTool(QStringLiteral("xdotool"), arguments, output);
}

// No window is named, so these are screen coordinates. They match the window's own only because
// startApp() moves it to 0,0.
void DesktopSession::moveTo(QPoint point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

void DesktopSession::click(QPoint point, int button) {
    moveTo(point);
    xdotool({QStringLiteral("click"), QString::number(button)});
}

// The button stays down until release(), so pointer moves in between act as a drag.
void DesktopSession::press(QPoint point, int button) {
    moveTo(point);
    xdotool({QStringLiteral("mousedown"), QString::number(button)});
}

void DesktopSession::release(int button) {
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
}

void DesktopSession::drag(QPoint from, QPoint to, int steps) {
    press(from);
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing keeps rounding from adding up. From (300,300) to (500,400)
        // in 20 steps, the first stop is (310,305) and the last is exactly the end point.
        moveTo(from + (to - from) * step / steps);
        pause(15);
    }
    release();
}

// Focus is set again before the keys are sent, as there is no window manager to hand it back after
// something else took it.
void DesktopSession::key(const QString& keys) {
    xdotool({QStringLiteral("windowfocus"), _window});
    xdotool({QStringLiteral("key"), keys});
}

void DesktopSession::pause(int ms) {
    // The condition never holds, so the wait runs its full time.
    waitUntil([] { return false; }, ms);
}

QImage DesktopSession::screenshot(const QString& name) {
    QByteArray png;
    // Captures the root window, so popups lying over the application are in the picture too. A 960
    // x 720 window gives the crop 960x720+0+0, which relies on the window being at the origin.
    runTool(QStringLiteral("import"),
            {QStringLiteral("-display"), display(), QStringLiteral("-window"), QStringLiteral("root"),
             QStringLiteral("-crop"),
             QStringLiteral("%1x%2+0+0").arg(_windowSize.width()).arg(_windowSize.height()),
             QStringLiteral("png:-")},
            &png);
    // A failed capture leaves no data, hence a null image: nothing is saved and the caller gets
    // the null image back.
    QImage image = QImage::fromData(png, "PNG");
    if (!image.isNull())
        image.save(artifact(name + QStringLiteral(".png")));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Asks the debugging port for its list of targets over HTTP, then sends the script to the page's
// own WebSocket. Each call connects afresh, so it keeps working after the page has been replaced.
// The result is empty when a step fails or the script yields undefined; a script yielding null
// gives a JSON null instead.
std::optional<QJsonValue> DesktopSession::evaluate(const QString& script) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> list(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(_debugPort)))));
    if (!waitUntil([&] { return list->isFinished(); }, 10000) || list->error() != QNetworkReply::NoError)
        return std::nullopt;
    QString socketUrl;
    // If several pages are listed, the last one is used.
    for (const QJsonValue& target : QJsonDocument::fromJson(list->readAll()).array()) {
        if (target[QStringLiteral("type")].toString() == QLatin1String("page"))
            socketUrl = target[QStringLiteral("webSocketDebuggerUrl")].toString();
    }
    if (socketUrl.isEmpty())
        return std::nullopt;
    QWebSocket socket;
    std::optional<QJsonValue> result;
    bool answered = false;
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        // returnByValue asks for the value itself as JSON instead of a handle to an object in the
        // page; clickLink() needs this for its array.
        const QJsonObject call{
            {QStringLiteral("id"), 1},
            {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("expression"), script}, {QStringLiteral("returnByValue"), true}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& message) {
        const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
        // The socket may also carry messages without an id, which read as 0 and are skipped.
        if (answer[QStringLiteral("id")].toInt() != 1)
            return;
        // Kept apart from result, because a script without a value has answered too and should not
        // use up the whole timeout.
        answered = true;
        const QJsonObject value = answer[QStringLiteral("result")][QStringLiteral("result")].toObject();
        if (value.contains(QStringLiteral("value")))
            result = value[QStringLiteral("value")];
    });
    socket.open(QUrl(socketUrl));
    waitUntil([&] { return answered; }, 10000);
    socket.close();
    return result;
}

bool DesktopSession::waitForLink(const QString& part, int timeoutMs) {
    const QString script =
        QStringLiteral("[...document.links].some(a => a.href.includes(%1[0]))").arg(scriptArgument(part));
    return waitUntil(
        [&] {
            const std::optional<QJsonValue> found = evaluate(script);
            // A failed evaluate() counts as "not yet", so this can be called while the page is
            // still loading.
            if (found && found->toBool())
                return true;
            pause(200);
            return false;
        },
        timeoutMs);
}

bool DesktopSession::clickLink(const QString& part) {
    // The link is brought into view first; the page lies at the bottom of the window, below the
    // browser screen's bar, over its whole width.
    const std::optional<QJsonValue> box = evaluate(
        QStringLiteral(
            "(() => { const a = [...document.links].find(l => l.href.includes(%1[0]));"
            " if (!a) return null; a.scrollIntoView({block: 'center'});"
            " const r = a.getBoundingClientRect();"
            " return [r.left + Math.min(r.width / 2, 20), r.top + r.height / 2, innerWidth, innerHeight];"
            " })()")
            .arg(scriptArgument(part)));
    if (!box || !box->isArray())
        return false;
    const QJsonArray values = box->toArray();
    const QPoint inPage(int(values[0].toDouble()), int(values[1].toDouble()));
    // In a window of 960 x 720 with a page of 960 x 650, the page starts at (0,70), so a link at
    // (100,200) is clicked at (100,270).
    const QPoint pageOrigin(_windowSize.width() - values[2].toInt(),
                            _windowSize.height() - values[3].toInt());
    // The page sees the pointer arrive before the press, as with a hand on the mouse.
    moveTo(pageOrigin + inPage + QPoint(2, 2));
    pause(200);
    // True means that the click was sent, not that the page has followed the link.
    click(pageOrigin + inPage);
    return true;
}

} // namespace vorel::test
