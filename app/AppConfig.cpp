// SPDX-License-Identifier: MIT
#include "app/AppConfig.h"

#include "locale/Localizer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace vorel {

namespace {

// Turns the command line and the config file into one checked AppConfig, or into an outcome that
// says to print help or version text or to fail with a reason. fromCommandLine parses first and
// answers help, version and stray arguments before it reads the file; then it lays file values
// over the defaults and options over the file values. The first refused value ends it with a
// message naming its source. roomHost and rendezvousAddress derive addresses from the stored texts
// without checking them, so they rely on isValidHost having accepted those texts.
const char* const KEY_HOST = "host";
const char* const KEY_ROOM_PORT = "roomPort";
const char* const KEY_STORE_DIR = "storeDir";
const char* const KEY_FULLSCREEN = "fullscreen";
const char* const KEY_RENDEZVOUS = "rendezvous";
const char* const KEY_NAME = "name";
const char* const KEY_LANGUAGE = "language";
const char* const KEY_HTTP_TIMEOUT = "httpTimeout";
const char* const KEY_LOG = "log";
// One day, 86400 seconds. MainAndroid::configure turns the accepted value into milliseconds, so at
// most 86400000.
constexpr int MAX_HTTP_TIMEOUT_SECONDS = 24 * 60 * 60;
// The one setting here without a command-line option: it comes from the file or stays at its
// default.
const char* const KEY_DEVELOPER_KEY = "developerKey";

// Writes port only on success, so a refused text leaves the earlier value in place. "80a" and an
// empty text do not parse; "0" and "70000" parse but are out of range.
bool readPort(const QString& text, int& port) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

// Same contract as readPort, for whole seconds: "60" is taken, while "1.5", "0" and "86401" return
// false and leave seconds alone.
bool readTimeout(const QString& text, int& seconds) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > MAX_HTTP_TIMEOUT_SECONDS)
        return false;
    seconds = value;
    return true;
}

// Compares after trimming and lowercasing, so " Yes " switches on. Text outside the six spellings,
// an empty one included, returns false and leaves value untouched, which lets the caller report a
// typo instead of taking it as off.
bool readSwitch(const QString& text, bool& value) {
    const QString lower = text.trimmed().toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("yes")) {
        value = true;
        return true;
    }
    if (lower == QLatin1String("false") || lower == QLatin1String("0") || lower == QLatin1String("no")) {
        value = false;
        return true;
    }
    return false;
}

// The config in a failed outcome holds the defaults, not the values read so far.
AppStartup failure(const QString& message) {
    AppStartup startup;
    startup.action = AppStartup::Action::Fail;
    startup.message = message;
    return startup;
}

} // namespace

// Returns an IPv6 address without its brackets; rendezvousAddress has to put them back before it
// appends a port.
QString AppConfig::roomHost() const {
    static const QRegularExpression portSuffix(QStringLiteral(":[0-9]+$"));
    QString name = host;
    if (name.startsWith(QLatin1Char('['))) {
        // Brackets are handled before the port pattern because the address itself contains colons.
        // For "[::1]:8080" the closing bracket is at index 4, so three characters from index 1
        // give "::1" and the port falls away with the rest.
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        return name.mid(1, close - 1);
    }
    // "localhost:8080" becomes "localhost"; a name without a port comes back unchanged.
    return name.remove(portSuffix);
}

QString AppConfig::rendezvousAddress() const {
    static const QRegularExpression portSuffix(QStringLiteral(":[0-9]+$"));
    const QString defaultPort = QLatin1Char(':') + QString::number(RTMFP::DEFAULT_RENDEZVOUS_PORT);
    if (rendezvous.isEmpty()) {
        // The service host's own port is for HTTP, so it is dropped before the rendezvous port
        // goes on. With host "[::1]:8080" the name is "::1"; its colon shows that it is an IPv6
        // address, which needs brackets again to keep the appended port apart from it.
        const QString name = roomHost();
        return (name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']') : name) +
               defaultPort;
    }
    // A valid host text ends in digits after a colon only when it carries a port.
    return portSuffix.match(rendezvous).hasMatch() ? rendezvous : rendezvous + defaultPort;
}

bool AppConfig::isValidHost(const QString& host) {
    // A name starts and ends with a letter or digit, so "-a" and "a." are refused; the optional
    // group lets a single character through. A colon is accepted only in front of a port.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?(?::[0-9]{1,5})?$"));
    // An IPv6 address has to come in brackets: "[::1]:8080" passes and a bare "::1" does not. That
    // rule is what lets rendezvousAddress read trailing digits after a colon as a port.
    static const QRegularExpression bracketed(QStringLiteral("^\\[[0-9A-Fa-f:.]+\\](?::[0-9]{1,5})?$"));
    return plain.match(host).hasMatch() || bracketed.match(host).hasMatch();
}

bool AppConfig::isValidName(const QString& name) {
    // The length counts UTF-16 units, so a character outside the basic plane, such as many emoji,
    // counts as two. Trimming serves only the blank test; outer spaces stay in the name and count
    // towards the limit.
    if (name.size() > MAX_NAME_LENGTH || name.trimmed().isEmpty())
        return false;
    // Tabs and line breaks are in this category too, so a name stays on one line.
    return std::ranges::none_of(name, [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Stops at the first problem, so the order of the checks decides which message the user sees when
// several values are wrong.
AppStartup AppStartup::fromCommandLine(const QStringList& arguments, const QSettings& file) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Touch client of the shared drawing service."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Service host, optionally with its HTTP port."),
                                        QStringLiteral("host[:port]"));
    const QCommandLineOption roomPortOption(
        QStringLiteral("room-port"), QStringLiteral("TCP port of the room server."), QStringLiteral("port"));
    const QCommandLineOption storeDirOption(QStringLiteral("store-dir"),
                                            QStringLiteral("Folder of the local settings stores."),
                                            QStringLiteral("folder"));
    const QCommandLineOption fullscreenOption(QStringLiteral("fullscreen"),
                                              QStringLiteral("Open the window full-screen."));
    const QCommandLineOption rendezvousOption(
        QStringLiteral("rendezvous"),
        QStringLiteral("Peer rendezvous service (default: the service host on port %1).")
            .arg(RTMFP::DEFAULT_RENDEZVOUS_PORT),
        QStringLiteral("host[:port]"));
    const QCommandLineOption nameOption(QStringLiteral("name"),
                                        QStringLiteral("Screen name shown in rooms (a random one if unset)."),
                                        QStringLiteral("name"));
    const QCommandLineOption httpTimeoutOption(QStringLiteral("http-timeout"),
                                               QStringLiteral("Seconds before an HTTP request fails (60)."),
                                               QStringLiteral("seconds"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Write the in-app log to standard error."));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("Language of the texts: %1 (default ja).")
                                                .arg(Localizer::completeLanguages().join(u", ")),
                                            QStringLiteral("code"));
    parser.addOptions({hostOption, roomPortOption, storeDirOption, fullscreenOption, rendezvousOption,
                       nameOption, httpTimeoutOption, logOption, languageOption});

    // parse() only reports an error, where process() would print it and exit; that keeps printing
    // and exiting with the caller.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    // Help, then version, are answered before the file is looked at, so both work even when the
    // file holds a bad value.
    if (parser.isSet(help)) {
        AppStartup startup;
        startup.action = Action::ShowHelp;
        startup.message = parser.helpText();
        return startup;
    }
    if (parser.isSet(version)) {
        AppStartup startup;
        startup.action = Action::ShowVersion;
        startup.message =
            QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
        return startup;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument: ") + parser.positionalArguments().constFirst());

    AppStartup startup;
    AppConfig& config = startup.config;
    const QString fileName = file.fileName();

    // The file first, then the options over it, each checked where it came from so the message
    // can say which one to fix.
    if (file.contains(QLatin1String(KEY_HOST)))
        config.host = file.value(QLatin1String(KEY_HOST)).toString();
    // This file value is checked even when --room-port is given, unlike host, rendezvous and name
    // below, whose file values go unchecked once their option replaces them.
    if (file.contains(QLatin1String(KEY_ROOM_PORT)) &&
        !readPort(file.value(QLatin1String(KEY_ROOM_PORT)).toString(), config.roomPort))
        return failure(QStringLiteral("%1: roomPort must be a port number from 1 to 65535").arg(fileName));
    if (file.contains(QLatin1String(KEY_STORE_DIR)))
        config.storeDir = file.value(QLatin1String(KEY_STORE_DIR)).toString();
    if (file.contains(QLatin1String(KEY_FULLSCREEN)) &&
        !readSwitch(file.value(QLatin1String(KEY_FULLSCREEN)).toString(), config.fullscreen))
        return failure(QStringLiteral("%1: fullscreen must be true or false").arg(fileName));
    if (file.contains(QLatin1String(KEY_DEVELOPER_KEY)))
        config.developerKey = file.value(QLatin1String(KEY_DEVELOPER_KEY)).toString();
    if (file.contains(QLatin1String(KEY_RENDEZVOUS)))
        config.rendezvous = file.value(QLatin1String(KEY_RENDEZVOUS)).toString();
    // An empty rendezvous in the file is allowed and means the service host is used. On the
    // command line an empty value is refused, because isValidHost needs at least one character.
    if (!parser.isSet(rendezvousOption) && !config.rendezvous.isEmpty() &&
        !AppConfig::isValidHost(config.rendezvous))
        return failure(QStringLiteral("%1: rendezvous must be a host name or address with an optional port")
                           .arg(fileName));
    // Leaving the key out keeps the name empty, which asks for a random one; a key that is present
    // but blank is an error.
    if (file.contains(QLatin1String(KEY_NAME))) {
        config.name = file.value(QLatin1String(KEY_NAME)).toString();
        if (!parser.isSet(nameOption) && !AppConfig::isValidName(config.name))
            return failure(QStringLiteral("%1: name must be 1 to %2 characters without control characters")
                               .arg(fileName)
                               .arg(AppConfig::MAX_NAME_LENGTH));
    }
    if (file.contains(QLatin1String(KEY_HTTP_TIMEOUT)) &&
        !readTimeout(file.value(QLatin1String(KEY_HTTP_TIMEOUT)).toString(), config.httpTimeoutSeconds))
        return failure(QStringLiteral("%1: httpTimeout must be whole seconds from 1 to %2")
                           .arg(fileName)
                           .arg(MAX_HTTP_TIMEOUT_SECONDS));
    if (file.contains(QLatin1String(KEY_LOG)) &&
        !readSwitch(file.value(QLatin1String(KEY_LOG)).toString(), config.log))
        return failure(QStringLiteral("%1: log must be true or false").arg(fileName));
    // Runs whether or not the file has the key; the built-in default passes it.
    if (!parser.isSet(hostOption) && !AppConfig::isValidHost(config.host))
        return failure(
            QStringLiteral("%1: host must be a host name or address with an optional port").arg(fileName));

    if (parser.isSet(hostOption)) {
        config.host = parser.value(hostOption);
        if (!AppConfig::isValidHost(config.host))
            return failure(QStringLiteral("--host must be a host name or address with an optional port"));
    }
    if (parser.isSet(roomPortOption) && !readPort(parser.value(roomPortOption), config.roomPort))
        return failure(QStringLiteral("--room-port must be a port number from 1 to 65535"));
    if (parser.isSet(storeDirOption))
        config.storeDir = parser.value(storeDirOption);
    // The option takes no value, so it can switch full-screen on over the file but not off; the
    // log option works the same way.
    if (parser.isSet(fullscreenOption))
        config.fullscreen = true;
    if (parser.isSet(rendezvousOption)) {
        config.rendezvous = parser.value(rendezvousOption);
        if (!AppConfig::isValidHost(config.rendezvous))
            return failure(
                QStringLiteral("--rendezvous must be a host name or address with an optional port"));
    }
    if (parser.isSet(nameOption)) {
        config.name = parser.value(nameOption);
        if (!AppConfig::isValidName(config.name))
            return failure(QStringLiteral("--name must be 1 to %1 characters without control characters")
                               .arg(AppConfig::MAX_NAME_LENGTH));
    }
    if (parser.isSet(httpTimeoutOption) &&
        !readTimeout(parser.value(httpTimeoutOption), config.httpTimeoutSeconds))
        return failure(QStringLiteral("--http-timeout must be whole seconds from 1 to %1")
                           .arg(MAX_HTTP_TIMEOUT_SECONDS));
    if (parser.isSet(logOption))
        config.log = true;
    // Unlike the settings above, the source is picked first and the result checked once, so a bad
    // language in the file does no harm when --language is given.
    if (parser.isSet(languageOption))
        config.language = parser.value(languageOption);
    else if (file.contains(QLatin1String(KEY_LANGUAGE)))
        config.language = file.value(QLatin1String(KEY_LANGUAGE)).toString();
    // The final value must be in the list whatever its source; the message then names the option
    // or the file's key.
    if (!Localizer::completeLanguages().contains(config.language))
        return failure(QStringLiteral("%1 must be one of %2")
                           .arg(parser.isSet(languageOption) ? QStringLiteral("--language")
                                                             : fileName + QStringLiteral(": language"),
                                Localizer::completeLanguages().join(u", ")));
    return startup;
}

} // namespace vorel
