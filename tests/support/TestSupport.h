// SPDX-License-Identifier: MIT
#pragma once

#include "platform/time/VirtualScheduler.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace vorel::test {

// Pumps the Qt event loop until condition() holds or timeoutMs pass; returns the last result.
// The one way tests wait on sockets and HTTP answers.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// A file path below the build's tests/artifacts/ folder (created on demand), for pictures that a
// person may want to look at after a run.
QString artifactPath(const QString& fileName);

// A port free on 127.0.0.1 just now (0 if none), for a program that must be told its port before
// it starts and cannot pick one itself.
quint16 freeLoopbackPort();

// Path of a file in the source tree, for fixtures.
QString sourcePath(const QString& relativePath);

// Installs a VirtualScheduler as the process-wide scheduler for the lifetime of the object.
class VirtualTime {
public:
    VirtualTime();
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    platform::VirtualScheduler& operator*() { return _scheduler; }
    platform::VirtualScheduler* operator->() { return &_scheduler; }

private:
    platform::VirtualScheduler _scheduler;
    platform::Scheduler* _previous = nullptr;
};

} // namespace vorel::test
