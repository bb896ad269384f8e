// SPDX-License-Identifier: MIT
#pragma once

#include "peer/RTMFP.h"

#include <QString>
#include <QStringList>

class QSettings;

namespace vorel {

// Where the client finds its service and keeps its stores. Read once at start from the config
// file, with command-line options taking precedence.
struct AppConfig {
    static constexpr int DEFAULT_ROOM_PORT = 1543;

    // Host of the hub pages, the web API and the room server; may carry the HTTP port.
    QString host = QStringLiteral("127.0.0.1:8080");
    int roomPort = DEFAULT_ROOM_PORT;
    // Empty: the platform's application data folder.
    QString storeDir;
    bool fullscreen = false;
    // The peer rendezvous service, host and optional port; empty: the service host's name on
    // the default rendezvous port.
    QString rendezvous;
    // The name shown in rooms; empty: a random name drawn once per run.
    QString name;
    // Seconds an HTTP request may take before it counts as failed.
    int httpTimeoutSeconds = 60;
    // Every entry of the in-app log goes to standard error as well.
    bool log = false;
    // The language of every text shown: one of Localizer::completeLanguages().
    QString language = QStringLiteral("ja");
    // The key the rendezvous service asks of its peers (the config file's "developerKey").
    QString developerKey = RTMFP::DEVELOPER_KEY_DEFAULT;

    // The host without its HTTP port, for the room connection.
    QString roomHost() const;
    // Where the peer connection meets the room's other members: "host:port".
    QString rendezvousAddress() const;

    // Whether a host text is a plain name or address with an optional port. The host is pasted
    // into every URL the client builds, so anything that could add a path, a query or user
    // information is refused.
    static bool isValidHost(const QString& host);
    // A screen name others can read: at most MAX_NAME_LENGTH characters (the room server cuts
    // longer ones), not blank, without control characters.
    static constexpr int MAX_NAME_LENGTH = 64;
    static bool isValidName(const QString& name);
};

// The outcome of reading the command line over the config file.
struct AppStartup {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    AppConfig config;
    // Help or version text to print, or the reason for failing.
    QString message;

    // arguments[0] is the program name, as in QCoreApplication::arguments().
    static AppStartup fromCommandLine(const QStringList& arguments, const QSettings& file);
};

} // namespace vorel
