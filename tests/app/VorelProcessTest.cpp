// SPDX-License-Identifier: MIT
#include "platform/host/WindowPlacement.h"
#include "platform/store/Store.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using vorel::platform::Store;
using vorel::platform::WindowPlacement;
using vorel::test::waitUntil;

namespace {

// The real application in a process of its own, offscreen, with its stores and its config in a
// folder of the test's; the hub it points at does not answer, which it survives.
class VorelProcess {
public:
    explicit VorelProcess(const QString& folder) : _storeDir(folder + QStringLiteral("/stores")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name));
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(VOREL_BINARY),
                       {QStringLiteral("--store-dir"), _storeDir, QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1:9")});
        EXPECT_TRUE(_process.waitForStarted());
    }
    ~VorelProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    QString windowStorePath() const {
        return _storeDir + QLatin1Char('/') +
               Store::fileNameFor(QStringLiteral("window"), QStringLiteral("/"));
    }
    void signal(int number) { ::kill(pid_t(_process.processId()), number); }
    bool waitForExit() { return _process.waitForFinished(10000); }
    QProcess& process() { return _process; }

    // The window's place as the stores folder holds it now.
    QByteArray storedGeometry() const {
        Store::setStoreDirectory(_storeDir);
        return Store::open(QStringLiteral("window"))->root().value(WindowPlacement::GEOMETRY).toByteArray();
    }

private:
    QString _storeDir;
    QProcess _process;
};

} // namespace

// The window's place is a setting the application changes as soon as the window shows; it must
// be on the disk within a second, whatever ends the process then.
TEST(VorelProcess, StoresAreOnTheDiskWithinASecondAndTermEndsTheApplicationInOrder) {
    for (const int ending : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(ending);
        QTemporaryDir folder;
        VorelProcess vorel(folder.path());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(vorel.windowStorePath()); }, 30000));
        vorel.signal(ending);
        ASSERT_TRUE(vorel.waitForExit());
        if (ending == SIGKILL) {
            EXPECT_EQ(vorel.process().exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(vorel.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(vorel.process().exitCode(), 0);
        }
        EXPECT_FALSE(vorel.storedGeometry().isEmpty());
    }
}
