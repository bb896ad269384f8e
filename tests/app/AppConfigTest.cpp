// SPDX-License-Identifier: MIT
#include "app/AppConfig.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using vorel::AppConfig;
using vorel::AppStartup;

namespace {

// Checks how built-in defaults, a settings file and command-line options merge into one
// AppStartup, and which values make the start fail. The tests that parse go through start(), which
// writes the given keys to an INI file in a temporary folder, puts a program name ahead of the
// options and passes both to AppStartup::fromCommandLine. What comes back is an action with a
// config and a message, and the tests compare the part that goes with the action. Every call has
// its own folder, so no case sees the settings of another.
struct Settings {
    QTemporaryDir folder;
    // Declared after the folder so that it is destroyed first: QSettings writes unsaved changes in
    // its destructor, and its directory must still exist then.
    std::unique_ptr<QSettings> file;

    explicit Settings(const std::map<QString, QString>& values) {
        // A path of its own and the INI format keep the test away from the settings store of the
        // user who runs it.
        file =
            std::make_unique<QSettings>(folder.filePath(QStringLiteral("vorel.ini")), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            file->setValue(key, value);
        file->sync();
    }
};

// The options are taken by value, so the name added below never reaches the caller's list. The
// file is gone when this returns, so everything must be read from it during the call.
AppStartup start(const std::map<QString, QString>& file, QStringList options) {
    Settings settings(file);
    // The first entry stands for the program, as in argv: {"--log"} becomes {"vorel", "--log"}.
    options.prepend(QStringLiteral("vorel"));
    return AppStartup::fromCommandLine(options, *settings.file);
}

} // namespace

// Follows the same fields through the three layers; the room port, for one, goes from 1543 to 2000
// to 3000.
TEST(AppStartup, DefaultsThenFileThenOptionsOverride) {
    const AppStartup defaults = start({}, {});
    // An assertion that ends the test, because comparing the config of a start that failed would
    // only add noise.
    ASSERT_EQ(defaults.action, AppStartup::Action::Run);
    EXPECT_EQ(defaults.config.host, QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(defaults.config.roomPort, 1543);
    EXPECT_TRUE(defaults.config.storeDir.isEmpty());
    EXPECT_FALSE(defaults.config.fullscreen);

    const std::map<QString, QString> file{{"host", "draw.example:81"},
                                          {"roomPort", "2000"},
                                          {"storeDir", "/var/stores"},
                                          {"fullscreen", "true"}};
    const AppStartup fromFile = start(file, {});
    ASSERT_EQ(fromFile.action, AppStartup::Action::Run) << fromFile.message.toStdString();
    EXPECT_EQ(fromFile.config.host, QStringLiteral("draw.example:81"));
    EXPECT_EQ(fromFile.config.roomPort, 2000);
    EXPECT_EQ(fromFile.config.storeDir, QStringLiteral("/var/stores"));
    EXPECT_TRUE(fromFile.config.fullscreen);

    const AppStartup overridden =
        start(file, {"--host", "127.0.0.1:9000", "--room-port", "3000", "--store-dir", "/tmp/s"});
    ASSERT_EQ(overridden.action, AppStartup::Action::Run);
    EXPECT_EQ(overridden.config.host, QStringLiteral("127.0.0.1:9000"));
    EXPECT_EQ(overridden.config.roomPort, 3000);
    EXPECT_EQ(overridden.config.storeDir, QStringLiteral("/tmp/s"));
    // No option spoke of fullscreen, so the file's value stays: options replace single values, not
    // the whole file.
    EXPECT_TRUE(overridden.config.fullscreen);

    // A bad host in the file does not matter when the command line replaces it.
    EXPECT_EQ(start({{"host", "a/b"}}, {"--host", "ok.example"}).action, AppStartup::Action::Run);
}

// Each case has one bad input and leaves the rest at the defaults, so the refusal can come from
// nothing else.
TEST(AppStartup, RefusesValuesThatWouldBreakTheUrlsOrThePort) {
    struct Case {
        std::map<QString, QString> file;
        QStringList options;
        // A piece of the message that tells the user where to look: the option's name for an
        // option, the key for most file values.
        const char* messagePart;
    };
    // The ports 0 and 65536 lie just outside 1 to 65535, and 12ab begins with digits, so a parser
    // that stops at the first letter would let it through. An empty host counts as a bad value,
    // not as an option left out.
    const Case cases[] = {
        {{}, {"--host", "evil.example/path"}, "--host"},
        {{}, {"--host", "user@evil.example"}, "--host"},
        {{}, {"--host", "a.example?x=1"}, "--host"},
        {{}, {"--host", ""}, "--host"},
        {{}, {"--room-port", "0"}, "--room-port"},
        {{}, {"--room-port", "65536"}, "--room-port"},
        {{}, {"--room-port", "12ab"}, "--room-port"},
        {{{"host", "x.example#frag"}}, {}, "host must be"},
        {{{"roomPort", "-5"}}, {}, "roomPort"},
        {{{"fullscreen", "maybe"}}, {}, "fullscreen"},
        {{}, {"--unknown"}, "unknown"},
        {{}, {"stray"}, "unexpected argument: stray"},
    };
    for (const Case& c : cases) {
        const AppStartup startup = start(c.file, c.options);
        EXPECT_EQ(startup.action, AppStartup::Action::Fail) << c.options.join(' ').toStdString();
        // Case is ignored, so the wording may begin a sentence with a capital, as in "Unknown".
        EXPECT_TRUE(startup.message.contains(QLatin1String(c.messagePart), Qt::CaseInsensitive))
            << startup.message.toStdString();
    }
}

// The same three layers for the name, the time-out and the log switch, followed by the limits of
// the first two.
TEST(AppStartup, ScreenNameHttpTimeOutAndLogComeFromTheFileOrTheOptions) {
    const AppStartup defaults = start({}, {});
    EXPECT_TRUE(defaults.config.name.isEmpty()) << "the random name";
    EXPECT_EQ(defaults.config.httpTimeoutSeconds, 60);
    EXPECT_FALSE(defaults.config.log);

    // The switch is written as "yes" here and as "true" for fullscreen above; both have to turn it
    // on.
    const std::map<QString, QString> file{
        {"name", QStringLiteral("さくら")}, {"httpTimeout", "15"}, {"log", "yes"}};
    const AppStartup fromFile = start(file, {});
    ASSERT_EQ(fromFile.action, AppStartup::Action::Run) << fromFile.message.toStdString();
    EXPECT_EQ(fromFile.config.name, QStringLiteral("さくら"));
    EXPECT_EQ(fromFile.config.httpTimeoutSeconds, 15);
    EXPECT_TRUE(fromFile.config.log);

    // The good --name replaces the file's name with its leading tab, so the start still runs.
    // --log takes no value.
    const AppStartup overridden = start({{"name", "\tbad"}, {"httpTimeout", "15"}},
                                        {"--name", "Aki M.", "--http-timeout", "120", "--log"});
    ASSERT_EQ(overridden.action, AppStartup::Action::Run) << overridden.message.toStdString();
    EXPECT_EQ(overridden.config.name, QStringLiteral("Aki M."));
    EXPECT_EQ(overridden.config.httpTimeoutSeconds, 120);
    EXPECT_TRUE(overridden.config.log);

    // Spaces alone are refused like an empty name, and 65 characters are one too many. The
    // time-out takes whole seconds: 0 and 1.5 are refused, and so is 86401, one second more than a
    // day.
    const std::pair<QStringList, const char*> refused[] = {
        {{"--name", ""}, "--name"},
        {{"--name", "   "}, "--name"},
        {{"--name", QString(65, QLatin1Char('x'))}, "--name"},
        {{"--name", "line\nbreak"}, "--name"},
        {{"--http-timeout", "0"}, "--http-timeout"},
        {{"--http-timeout", "1.5"}, "--http-timeout"},
        {{"--http-timeout", "86401"}, "--http-timeout"},
    };
    for (const auto& [options, messagePart] : refused) {
        const AppStartup startup = start({}, options);
        EXPECT_EQ(startup.action, AppStartup::Action::Fail) << options.join(' ').toStdString();
        EXPECT_TRUE(startup.message.contains(QLatin1String(messagePart))) << startup.message.toStdString();
    }
    // From here on the file is held to the same rules as the options when no option replaces its
    // value.
    EXPECT_EQ(start({{"httpTimeout", "never"}}, {}).action, AppStartup::Action::Fail);
    EXPECT_EQ(start({{"log", "maybe"}}, {}).action, AppStartup::Action::Fail);
    EXPECT_EQ(start({{"name", QString(65, QLatin1Char('x'))}}, {}).action, AppStartup::Action::Fail);
    // The longest name that passes; together with the 65 above it fixes the limit at 64,
    // inclusive.
    EXPECT_EQ(start({}, {"--name", QString(64, QLatin1Char('x'))}).action, AppStartup::Action::Run);
}

TEST(AppStartup, LanguageIsJapaneseUnlessTheFileOrTheOptionSaysEnglish) {
    EXPECT_EQ(start({}, {}).config.language, QStringLiteral("ja"));
    EXPECT_EQ(start({{"language", "en"}}, {}).config.language, QStringLiteral("en"));
    // The option names the default language, and must still win over the file rather than be taken
    // as not given.
    EXPECT_EQ(start({{"language", "en"}}, {"--language", "ja"}).config.language, QStringLiteral("ja"));
    // Only languages every text is written in; a bad file value is overridden by a good option.
    EXPECT_EQ(start({{"language", "xx"}}, {"--language", "en"}).config.language, QStringLiteral("en"));
    // Codes are compared with their case, so EN is not en, and an empty code does not fall back to
    // the default.
    for (const char* code : {"ru", "EN", ""}) {
        const AppStartup startup = start({}, {"--language", code});
        EXPECT_EQ(startup.action, AppStartup::Action::Fail) << code;
        EXPECT_TRUE(startup.message.contains(QLatin1String("--language"))) << startup.message.toStdString();
    }
    // Unlike xx above, this bad file value has no option to replace it, so it ends the start.
    EXPECT_EQ(start({{"language", "ko"}}, {}).action, AppStartup::Action::Fail);
}

TEST(AppStartup, HelpAndVersionAreActionsNotConfigs) {
    const AppStartup help = start({}, {"--help"});
    EXPECT_EQ(help.action, AppStartup::Action::ShowHelp);
    // The help text travels in the message, the same field that holds the reason when a start
    // fails.
    for (const char* option : {"--host", "--room-port", "--store-dir", "--fullscreen", "--rendezvous",
                               "--name", "--http-timeout", "--log"})
        EXPECT_TRUE(help.message.contains(QLatin1String(option))) << option;
    EXPECT_EQ(start({}, {"--version"}).action, AppStartup::Action::ShowVersion);
}

TEST(AppConfig, RoomHostDropsTheHttpPort) {
    // A bracketed IPv6 address has colons of its own, so the port may be looked for only after the
    // closing bracket: cutting [::1] at its last colon would leave "[:". The brackets go as well.
    const std::pair<const char*, const char*> cases[] = {{"127.0.0.1:8080", "127.0.0.1"},
                                                         {"draw.example", "draw.example"},
                                                         {"[::1]:8080", "::1"},
                                                         {"[::1]", "::1"}};
    for (const auto& [host, roomHost] : cases) {
        AppConfig config;
        config.host = QString::fromLatin1(host);
        EXPECT_TRUE(AppConfig::isValidHost(config.host)) << host;
        EXPECT_EQ(config.roomHost(), QString::fromLatin1(roomHost)) << host;
    }
}

TEST(AppConfig, RendezvousDefaultsToTheServiceHostAndTakesAPortOrNot) {
    struct Case {
        const char* host;
        QStringList options;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", {}, "127.0.0.1:1935"},
        {"[::1]:8080", {}, "[::1]:1935"},
        {"draw.example", {"--rendezvous", "peers.example:2000"}, "peers.example:2000"},
        {"draw.example", {"--rendezvous", "peers.example"}, "peers.example:1935"},
        {"draw.example", {"--rendezvous", "[::1]:7"}, "[::1]:7"},
        {"draw.example", {"--rendezvous", "[::1]"}, "[::1]:1935"},
    };
    for (const Case& c : cases) {
        const AppStartup startup = start({{"host", c.host}}, c.options);
        ASSERT_EQ(startup.action, AppStartup::Action::Run) << startup.message.toStdString();
        EXPECT_EQ(startup.config.rendezvousAddress(), QString::fromLatin1(c.address)) << c.host;
    }
    // The file can name the rendezvous too, and its port 9 is kept.
    EXPECT_EQ(start({{"rendezvous", "file.example:9"}}, {}).config.rendezvousAddress(),
              QStringLiteral("file.example:9"));
    EXPECT_EQ(start({}, {}).config.developerKey, QStringLiteral("vorel-development"));
    EXPECT_EQ(start({{"developerKey", "k-42"}}, {}).config.developerKey, QStringLiteral("k-42"));
    // A slash or an @ is refused here as it is in the host, from either source.
    EXPECT_EQ(start({}, {"--rendezvous", "a/b"}).action, AppStartup::Action::Fail);
    EXPECT_EQ(start({{"rendezvous", "a@b"}}, {}).action, AppStartup::Action::Fail);
}
