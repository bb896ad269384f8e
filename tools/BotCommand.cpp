// SPDX-License-Identifier: MIT
#include "draw/tools/Pencil.h"
#include "peer/MulticastJVorel2.h"
#include "peer/RTMFP.h"
#include "platform/codec/NumberText.h"
#include "platform/display/Stage.h"
#include "platform/store/Store.h"
#include "platform/time/QtScheduler.h"
#include "room/JVorel2.h"
#include "tools/BotMedia.h"
#include "tools/ToolCommand.h"
#include "ui/Log.h"
#include "web/API.h"
#include "web/HandyPoster.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vorel::tool {

namespace {

constexpr int WIDTH = JVorel2::ROOM_CANVAS_WIDTH;
constexpr int HEIGHT = JVorel2::ROOM_CANVAS_HEIGHT;
// At this limit the stroke timer fires every millisecond.
constexpr double MAX_STROKES_PER_SECOND = 1000;
constexpr double MAX_SECONDS = 24 * 60 * 60;
// Points of one gesture and the longest step between two of them, in canvas pixels.
constexpr int GESTURE_POINTS = 10;
// Each step is scaled by a factor from 0.5 up to 1, so points lie 15 to 30 pixels apart.
constexpr double GESTURE_STEP = 30;

// A missing option gives the fallback as it is, without the range check.
double readPositive(const ToolArguments& options, const QString& option, double fallback, double max) {
    const auto text = options.value(option);
    if (!text)
        return fallback;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !(value > 0) || value > max)
        throw ToolError(option + QStringLiteral(" must be a number above 0 and at most %1: ").arg(max) +
                        *text);
    return value;
}

struct BotOptions {
    QString webHost;
    QString roomHost;
    std::uint16_t roomPort = JVorel2::ROOM_PORT;
    QString roomId;
    QString keyword;
    double strokesPerSecond = 2;
    double seconds = 10;
    // Empty when the bot should say nothing.
    std::optional<QString> chat;
    // Empty: the room host on the default rendezvous port.
    QString rendezvous;
    QString developerKey = RTMFP::DEVELOPER_KEY_DEFAULT;
    // Empty when the bot sends no media; it still reports the media of others.
    std::optional<BotMedia::Kind> media;
};

// One run: asks for the room key and settings as the room screen does, joins, draws and reports.
// Everything happens on the event loop; run() returns when the time is up or joining failed.
class Bot {
public:
    // Only references are kept, so the options and the io must outlive the bot.
    Bot(const BotOptions& options, ToolIo& io) : _options(options), _io(io) {}

    // Starts the first request, blocks in the event loop, then takes everything down before
    // judging the result. The teardown comes first so that the exceptions below leave no timer
    // running and no log handler pointing at this bot.
    void run() {
        QEventLoop loop;
        // Points at a local variable, so stop() may only be called while run() is active. It is
        // set before anything that could fail.
        _loop = &loop;
        const QString home = QStringLiteral("http://") + _options.webHost + QStringLiteral("/z1/hub/room/");
        API::HOME = home;
        HandyPoster::homeDir = home;
        Log::onAppendLog = [this] { report(QStringLiteral("log ") + Log::newestLine()); };
        platform::Scheduler& scheduler = platform::Scheduler::current();
        // The clock starts before the room key is requested, so the time for joining counts too:
        // with 10 seconds and 3 spent joining, 7 remain for drawing.
        const platform::TimerId end = scheduler.setTimeout(_options.seconds * 1000, [this] { stop(); });
        askForRoomKey();
        loop.exec();
        // Still pending when a failure ended the run early; otherwise it has already fired.
        scheduler.cancel(end);
        scheduler.cancel(_strokeTimer);
        // The log outlives the bot, and its handler captures this.
        Log::onAppendLog = nullptr;
        // When the time runs out during joining, a request can still be open, and its handlers
        // would call into this bot.
        if (_request)
            _request->abort();
        // Must go before the client: BotMedia refers to it and clears its handlers on destruction.
        _media.reset();
        if (_client) {
            // Read before close(), so that it describes the room at the end of the run and not the
            // bot's own leaving.
            _disconnected = !_client->connected() || _client->reconnecting();
            _client->close();
            _client->dispose();
            _stage->removeChild(_client);
        }
        // The order of these checks matters. A failed request also leaves _joined false, and a bot
        // that never joined also counts as disconnected, so the most precise reason is tested
        // first.
        if (_failure)
            throw ToolError(printable(*_failure));
        if (!_joined)
            throw ToolError(QStringLiteral("did not join room %1 within %2 s")
                                .arg(_options.roomId)
                                .arg(_options.seconds));
        // From here on the bot had joined, so the errors are ToolFailure, which exits with status
        // 1, instead of ToolError with status 2.
        if (_lost)
            throw ToolFailure(printable(*_lost));
        if (_disconnected)
            throw ToolFailure(
                QStringLiteral("lost room %1 and did not get back within %2 s, %3 strokes drawn")
                    .arg(_options.roomId)
                    .arg(_options.seconds)
                    .arg(_strokes));
        report(QStringLiteral("done, %1 strokes drawn").arg(_strokes));
    }

private:
    void report(const QString& line) {
        _io.writeLine(printable(line));
        // Flushed after each line so that a program reading through a pipe sees events as they
        // happen.
        _io.flush();
    }

    void stop() { _loop->quit(); }

    // A later call replaces the reason. run() turns it into an exception once the loop has ended,
    // because throwing from a handler would pass through the event loop.
    void fail(const QString& reason) {
        _failure = reason;
        stop();
    }

    // First of three steps: the key leads to askForSettings(), the settings lead to join(). Each
    // step starts in the completion handler of the one before, and fail() ends the chain.
    void askForRoomKey() {
        _request = API::getRoomKey(_options.roomId, _options.keyword);
        _request->onComplete = [this](API& answer) {
            // An HTTP error status has ended the run already; its body is no answer.
            if (_failure)
                return;
            // The server's own room id is preferred over the one asked for. A missing keyword and
            // a wrong one carry the same label, so the message depends on whether one was given.
            if (answer.code == QLatin1String("success"))
                askForSettings(answer.id.value_or(_options.roomId), answer.roomKey.value_or(QString()));
            else if (answer.label == QLatin1String("RequireKeyword"))
                fail(_options.keyword.isEmpty()
                         ? QStringLiteral("room %1 needs a keyword (--keyword)").arg(_options.roomId)
                         : QStringLiteral("room %1 refused the keyword").arg(_options.roomId));
            else
                fail(QStringLiteral("no room key for room %1: %2")
                         .arg(_options.roomId, answer.label.value_or(answer.text().left(200))));
        };
        // The handlers are attached after the request has started; this works because answers are
        // delivered later, by the event loop.
        listenForFailures(QStringLiteral("getRoomKey"));
    }

    void askForSettings(const QString& id, const QString& roomKey) {
        _request = API::getRoomSetting(id, roomKey);
        // The id and the key are captured by value, since the handler runs long after the caller's
        // strings are gone.
        _request->onComplete = [this, id, roomKey](API& answer) {
            if (_failure)
                return;
            // Clamped while still 64 bits wide, so a huge number cannot wrap when narrowed to int.
            // The result is 1 to 1440 minutes: 0 becomes 1 and 5000 becomes 1440.
            const qint64 clearTime = platform::readInteger(answer.clearTime.value_or(QString()));
            join(id, roomKey, int(std::clamp<qint64>(clearTime, 1, 24 * 60)));
        };
        listenForFailures(QStringLiteral("getRoomSettings"));
    }

    // Acts on the request currently held in _request, so it has to be called again for each new
    // one.
    void listenForFailures(const QString& call) {
        _request->onIoError = [this, call](API&, const QString& error) {
            fail(call + QStringLiteral(": ") + error);
        };
        _request->onHttpStatus = [this, call](API&, int status) {
            // Statuses below 400 are left to onComplete.
            if (status >= 400)
                fail(call + QStringLiteral(": HTTP status %1").arg(status));
        };
    }

    void join(const QString& id, const QString& roomKey, int clearTimeMinutes) {
        // A fresh identity in a folder of its own: every bot is a member of its own, and the
        // stores of the people using this machine stay untouched.
        platform::Store::setStoreDirectory(_stores.path());
        // The canvas, the stage and the client's grid share one size, so stage coordinates serve
        // directly as canvas coordinates.
        _stage = std::make_shared<platform::Stage>(WIDTH, HEIGHT);
        _client = std::make_shared<MulticastJVorel2>(id, roomKey, clearTimeMinutes, _options.roomHost);
        _client->roomPort = _options.roomPort;
        // The system id is the device's, the same for every bot on this machine; the process id
        // tells the bots apart.
        _client->userScreenName = QStringLiteral("bot-%1").arg(QCoreApplication::applicationPid());
        // Only the hue is random; fixed saturation and brightness keep the line from coming out
        // white or black.
        _client->color = QColor::fromHsv(_random.bounded(360), 200, 200).rgb();
        // The client must be on the stage, because drawStroke() draws by sending pointer events to
        // the stage.
        _stage->addChild(_client);
        _client->setGrid(0, 0, WIDTH, HEIGHT);
        _client->update();
        _client->pencil()->setSize(4);

        // All handlers are set before open() at the end, so that no early event is lost.
        _client->onLoginSuccess = [this] { joined(); };
        // A refusal before the first join is only reported. The run goes on until its time is up
        // and then ends as not joined.
        _client->onLoginFailed = [this] {
            report(QStringLiteral("login failed"));
            // Refused on the way back: there is nothing left to wait for.
            if (_joined) {
                _lost = QStringLiteral("room %1 refused to take the bot back").arg(_options.roomId);
                stop();
            }
        };
        // A closed connection doesn't end the run, since the session may come back; run() looks at
        // the state at the end.
        _client->onConnectClosed = [this] { report(QStringLiteral("closed")); };
        // The session gets back into the room by itself, as the application's does.
        _client->onReconnecting = [this](double delayMs) {
            report(QStringLiteral("reconnecting in %1 s").arg(platform::shortestNumberText(delayMs / 1000)));
        };
        _client->onReconnected = [this] { report(QStringLiteral("reconnected")); };
        _client->onUserCountUpdated = [this](int count) { report(QStringLiteral("users %1").arg(count)); };
        _client->onChatReceive = [this](const QString& name, const QString& message, quint32) {
            report(QStringLiteral("chat ") + name + QStringLiteral(": ") + message);
        };
        _client->onSystemMessage = [this](const QString& message) {
            report(QStringLiteral("system ") + message);
        };
        // The bot knows itself by name and system id together. The name holds the process id,
        // which can repeat on another machine, and the system id is shared by bots on the same
        // one.
        _client->userListManager.onNewUserDetected = [this](const QString&, const RoomUser& user) {
            report(QStringLiteral("member ") + user.name);
            // Its own arrival: the room has its answer to the user-info request and knows its name.
            if (user.name == _client->userScreenName && user.sid == JVorel2::systemId())
                introduced();
        };
        _client->userListManager.onUserWasGone = [this](const QString&,
                                                        const ManualUserListManager::Entry& entry) {
            report(QStringLiteral("member gone ") + entry.userData.name);
        };
        // Headless: received sound is played into a sink nobody hears.
        RTMFP::peerSettings = platform::PeerSettings::loopbackOnly();
        // The peer settings and the rendezvous belong to the whole process and must be in place
        // before the client opens.
        RTMFP::useRendezvous(_options.rendezvous, _options.developerKey);
        // Created before open() so that its handler for joining the peer group is there in time.
        // It exists even without --media, to report what others send.
        _media = std::make_unique<BotMedia>(*_client, _options.media,
                                            [this](const QString& line) { report(line); });
        _client->open();
    }

    void joined() {
        _joined = true;
        report(QStringLiteral("joined room %1 as %2").arg(_options.roomId, _client->userScreenName));
        // The check keeps a repeated login from starting a second timer, which would double the
        // rate. 2 strokes a second give an interval of 500 ms.
        if (_strokeTimer == 0)
            _strokeTimer = platform::Scheduler::current().setInterval(1000 / _options.strokesPerSecond,
                                                                      [this] { drawStroke(); });
    }

    // The flag is set as the text goes out, so seeing its own arrival again after a reconnect
    // doesn't repeat the chat.
    void introduced() {
        if (_options.chat && !std::exchange(_chatSent, true))
            _client->sendChat(*_options.chat);
    }

    // A wandering line drawn by a finger: down, moves, up, through the stage and the pencil.
    void drawStroke() {
        // The timer keeps running while the room is away. Strokes skipped here are not counted and
        // not made up later.
        if (!_client->connected() || _client->reconnecting())
            return;
        // bounded() excludes its limit, so the start lies on the canvas, at most at WIDTH - 1 and
        // HEIGHT - 1.
        QPointF point(_random.bounded(WIDTH), _random.bounded(HEIGHT));
        _stage->pointerDown(point);
        // Starts at 1 because pointerDown() was the first point; nine moves follow.
        for (int i = 1; i < GESTURE_POINTS; ++i) {
            const double angle = _random.bounded(2 * std::numbers::pi);
            const double step = GESTURE_STEP * (0.5 + _random.bounded(0.5));
            // Clamping keeps the line on the canvas: from x = WIDTH - 10, a step of 25 to the
            // right stops at WIDTH - 1.
            point = QPointF(std::clamp(point.x() + step * std::cos(angle), 0.0, double(WIDTH - 1)),
                            std::clamp(point.y() + step * std::sin(angle), 0.0, double(HEIGHT - 1)));
            _stage->pointerMove(point);
        }
        // Lifted where the last move ended, so the release adds no new point.
        _stage->pointerUp(point);
        ++_strokes;
    }

    const BotOptions& _options;
    ToolIo& _io;
    QEventLoop* _loop = nullptr;
    // Deleted with its contents when the bot is destroyed. It is declared before the client, so
    // the client goes first.
    QTemporaryDir _stores;
    QRandomGenerator _random{QRandomGenerator::global()->generate()};
    std::shared_ptr<API> _request;
    std::shared_ptr<platform::Stage> _stage;
    std::shared_ptr<MulticastJVorel2> _client;
    // Declared after _client so that it is destroyed before it even when run() does not reach its
    // own reset.
    std::unique_ptr<BotMedia> _media;
    // 0 until the first login.
    platform::TimerId _strokeTimer = 0;
    qint64 _strokes = 0;
    // Stays true when the connection drops later; _lost and _disconnected cover that.
    bool _joined = false;
    bool _chatSent = false;
    // Joining failed (status 2), or the room was lost after joining (status 1).
    std::optional<QString> _failure;
    std::optional<QString> _lost;
    // Set once, after the loop, for a bot that is without the room when its time is up.
    bool _disconnected = false;
};

// Needs bot.roomHost to be filled in already, as the default rendezvous is built from it.
void readPeerOptions(const ToolArguments& options, BotOptions& bot) {
    if (const auto media = options.value(QStringLiteral("--media"))) {
        bot.media = BotMedia::parse(*media);
        if (!bot.media)
            throw ToolError(QStringLiteral("--media must be tone, pattern or both: ") + *media);
    }
    // QUrl::host() returns an IPv6 address without brackets, and they are needed again before a
    // port is appended: ::1 becomes [::1]:1935.
    const QString roomHost = bot.roomHost.contains(QLatin1Char(':'))
                                 ? QLatin1Char('[') + bot.roomHost + QLatin1Char(']')
                                 : bot.roomHost;
    bot.rendezvous = options.value(QStringLiteral("--rendezvous"))
                         .value_or(roomHost + QStringLiteral(":%1").arg(RTMFP::DEFAULT_RENDEZVOUS_PORT));
    // The scheme is added only so that QUrl can take the text apart; the bare HOST:PORT is what
    // gets stored. port() is -1 when the port is missing, so one comparison refuses both that and
    // port 0.
    const QUrl rendezvous(QStringLiteral("ws://") + bot.rendezvous);
    if (!rendezvous.isValid() || rendezvous.host().isEmpty() || !rendezvous.path().isEmpty() ||
        rendezvous.port() < 1)
        throw ToolError(QStringLiteral("--rendezvous must be HOST:PORT: ") + bot.rendezvous);
    bot.developerKey = options.value(QStringLiteral("--developer-key")).value_or(bot.developerKey);
}

class BotCommand final : public ToolCommand {
public:
    QString name() const override { return QStringLiteral("bot"); }
    QString usage() const override {
        return QStringLiteral(
            "bot --host H [--room-port P] --room ID [--keyword K] [--strokes-per-second R] [--seconds S]\n"
            "    [--chat TEXT] [--media tone|pattern|both] [--rendezvous HOST:PORT] [--developer-key KEY]\n"
            "    join room ID of the hub at H (host[:port]; the room server on port P of the same host,\n"
            "    1543) as a headless member and draw R pencil strokes a second (2) for S seconds (10),\n"
            "    saying TEXT once joined; with --media it sends a test tone, a test pattern or both into\n"
            "    the room's peer group (rendezvous: H's host on port 1935); prints one line per event. A\n"
            "    lost connection is taken up again with pauses from 1 s to 30 s (\"reconnected\" once\n"
            "    back); a run that ends without the room exits with status 1\n");
    }

    void run(const QStringList& arguments, ToolIo& io) const override {
        const QString host = QStringLiteral("--host");
        const QString roomPort = QStringLiteral("--room-port");
        const QString room = QStringLiteral("--room");
        // The empty list means there are no plain flags: each option here takes a value.
        const ToolArguments options(arguments, {},
                                    {host, roomPort, room, QStringLiteral("--keyword"),
                                     QStringLiteral("--strokes-per-second"), QStringLiteral("--seconds"),
                                     QStringLiteral("--chat"), QStringLiteral("--media"),
                                     QStringLiteral("--rendezvous"), QStringLiteral("--developer-key")});
        options.expectPositionals(0, 0);
        BotOptions bot;
        bot.webHost = options.value(host).value_or(QString());
        // Parsed as a URL to check the shape. Even a trailing slash is refused, because the path
        // of the hub is appended to this text later.
        const QUrl web(QStringLiteral("http://") + bot.webHost);
        if (bot.webHost.isEmpty() || !web.isValid() || web.host().isEmpty() || !web.path().isEmpty())
            throw ToolError(QStringLiteral("bot needs --host H, a host name with an optional :port"));
        // The port in --host is for the web server only: hub:8080 is asked for the key on 8080,
        // while the room is joined on --room-port of hub.
        bot.roomHost = web.host();
        if (const auto port = options.value(roomPort)) {
            bool ok = false;
            const uint value = port->toUInt(&ok);
            // Checked before narrowing to 16 bits, where 65536 would turn into 0. toUInt() itself
            // already refuses a minus sign.
            if (!ok || value < 1 || value > 65535)
                throw ToolError(QStringLiteral("--room-port must be a port from 1 to 65535: ") + *port);
            bot.roomPort = std::uint16_t(value);
        }
        bot.roomId = options.value(room).value_or(QString());
        if (bot.roomId.isEmpty())
            throw ToolError(QStringLiteral("bot needs --room ID"));
        bot.keyword = options.value(QStringLiteral("--keyword")).value_or(QString());
        bot.strokesPerSecond = readPositive(options, QStringLiteral("--strokes-per-second"),
                                            bot.strokesPerSecond, MAX_STROKES_PER_SECOND);
        bot.seconds = readPositive(options, QStringLiteral("--seconds"), bot.seconds, MAX_SECONDS);
        bot.chat = options.value(QStringLiteral("--chat"));
        readPeerOptions(options, bot);

        // The bot uses the current scheduler as soon as run() starts, so the clock comes first.
        // The bot is a temporary and is gone before the clock and the options are.
        const ScopedClock<platform::QtScheduler> clock;
        Bot(bot, io).run();
    }
};

// Registers the command during static initialization, before main() runs.
const ToolCommand::Registration registration(std::make_unique<BotCommand>());

} // namespace

} // namespace vorel::tool
