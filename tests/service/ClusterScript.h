// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

#include <vector>

namespace vorel::test {

// scripts/cluster on a built service: started by the constructor, which returns once the script
// printed "ready", ended or stayed silent for a minute; stopped with SIGTERM, which stops
// everything the script started, at the latest when this goes. Used by the cluster's tests and
// benchmarks alike.
class ClusterScript {
public:
    struct Node {
        quint16 httpPort = 0;
        quint16 roomPort = 0;
        qint64 pid = 0;
    };

    ClusterScript(const QString& script, const QString& service);
    ~ClusterScript();
    ClusterScript(const ClusterScript&) = delete;
    ClusterScript& operator=(const ClusterScript&) = delete;

    bool ready() const { return _ready; }
    // The script found a piece of the cluster missing on this machine (not installed).
    bool cannotRunHere() const { return failure.contains(QLatin1String("missing")); }
    void stop();

    // What the script wrote on its error output, when it did not get ready.
    QString failure;
    // HAProxy's ports.
    quint16 httpPort = 0;
    quint16 roomPort = 0;
    std::vector<Node> nodes;
    // The PostgreSQL database the nodes share.
    QString databaseAddress;

private:
    // False once "ready" has come.
    bool take(const QString& line);

    QProcess _process;
    bool _ready = false;
};

} // namespace vorel::test
