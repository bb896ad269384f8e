// SPDX-License-Identifier: MIT
#include "tests/service/ClusterScript.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

namespace vorel::test {

namespace {
// Runs the cluster script as a child process and learns from its output lines where the proxy, the
// nodes and the database are. The constructor blocks and hands each line to take(), which fills
// the fields until "ready" comes. The cluster counts as ready only if every piece was announced
// before that line, including this number of nodes. Ending the object ends the script.
constexpr int NODES = 3;
// The script prints its lines once everything is up; starting PostgreSQL, the nodes and HAProxy
// takes a few seconds, longer on a loaded machine.
constexpr int SILENCE_TIMEOUT_MS = 60'000;
} // namespace

ClusterScript::ClusterScript(const QString& script, const QString& service) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VOREL_SERVICE"), service);
    _process.setProcessEnvironment(environment);
    _process.start(script, {});
    bool reading = true;
    // Lines already buffered are taken before waiting, since a wait needs new output. The timeout
    // covers each silence, not the whole start.
    while (reading && (_process.canReadLine() || _process.waitForReadyRead(SILENCE_TIMEOUT_MS)))
        while (reading && _process.canReadLine())
            reading = take(QString::fromUtf8(_process.readLine()).trimmed());
    if (!_ready)
        failure = QString::fromUtf8(_process.readAllStandardError()).trimmed();
}

ClusterScript::~ClusterScript() {
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    // The script gets 20 seconds to stop what it started; only then is it killed.
    if (!_process.waitForFinished(20'000)) {
        _process.kill();
        _process.waitForFinished();
    }
}

void ClusterScript::stop() {
    _process.terminate();
    _process.waitForFinished(20'000);
}

bool ClusterScript::take(const QString& line) {
    static const QRegularExpression node(QStringLiteral("^node \\d+ http (\\d+) room (\\d+) pid (\\d+)$"));
    if (line == QLatin1String("ready")) {
        // A port that cannot be parsed is 0 and so prevents readiness, just as a missing line
        // does.
        _ready = httpPort && roomPort && nodes.size() == NODES && !databaseAddress.isEmpty();
        return false;
    }
    if (line.startsWith(QLatin1String("http ")))
        httpPort = line.mid(5).toUShort();
    else if (line.startsWith(QLatin1String("room ")))
        roomPort = line.mid(5).toUShort();
    else if (line.startsWith(QLatin1String("database ")))
        databaseAddress = line.mid(9);
    else if (const auto match = node.match(line); match.hasMatch())
        nodes.push_back(
            {match.captured(1).toUShort(), match.captured(2).toUShort(), match.captured(3).toLongLong()});
    return true;
}

} // namespace vorel::test
