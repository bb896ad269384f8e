// SPDX-License-Identifier: MIT
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

namespace vorel::test {

// Gives tests bounded waiting, free ports, file paths and a replaceable scheduler. Waiting pumps
// this thread's events between checks, so in-process servers and child process signals make
// progress meanwhile.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // One last check, since the events just handled may have fulfilled the condition.
        if (clock.elapsed() >= timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString artifactPath(const QString& fileName) {
    QString folder = qEnvironmentVariable("VOREL_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("artifacts"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(fileName);
}

QString sourcePath(const QString& relativePath) {
    const QString root = qEnvironmentVariable("VOREL_SOURCE_DIR", QStringLiteral(VOREL_SOURCE_DIR_DEFAULT));
    return QDir(root).filePath(relativePath);
}

// setCurrent() hands back the scheduler it replaces, which the destructor reinstates; nested
// objects must therefore end in reverse order.
VirtualTime::VirtualTime() : _previous(platform::Scheduler::setCurrent(&_scheduler)) {}

VirtualTime::~VirtualTime() {
    platform::Scheduler::setCurrent(_previous);
}

} // namespace vorel::test
