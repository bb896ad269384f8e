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

// Runs the built vorel-tool with input on its stdin and waits for it, up to waitMs.
inline ToolRun runTool(const QStringList& arguments, const QByteArray& input = {}, int waitMs = 60000) {
    QProcess process;
    process.start(QStringLiteral(VOREL_TOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(waitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace vorel::test
