// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace vorel::test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun finishedRun(QProcess& process, int waitMs) {
    EXPECT_TRUE(process.waitForFinished(waitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Runs the built vorel-tool with input on its stdin and waits for it, up to waitMs.
inline ToolRun runTool(const QStringList& arguments, const QByteArray& input = {}, int waitMs = 60000) {
    QProcess process;
    process.start(QStringLiteral(VOREL_TOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    return finishedRun(process, waitMs);
}

// The same with the file inputPath as its stdin, as a shell's "< file" gives it.
inline ToolRun runToolOnFile(const QStringList& arguments, const QString& inputPath, int waitMs = 60000) {
    QProcess process;
    process.setStandardInputFile(inputPath);
    process.start(QStringLiteral(VOREL_TOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    return finishedRun(process, waitMs);
}

} // namespace vorel::test
