// SPDX-License-Identifier: MIT
#include "platform/host/RecordingHostServices.h"

namespace vorel::platform {

// Swaps itself in as the current services and puts the previous ones back at its end, so nested
// instances must end in reverse order; saveFile() answers before it returns.
RecordingHostServices::RecordingHostServices() : _previous(HostServices::setCurrent(this)) {}

RecordingHostServices::~RecordingHostServices() {
    HostServices::setCurrent(_previous);
}

void RecordingHostServices::saveFile(const QByteArray& bytes, const QString& suggestedName,
                                     std::function<void(bool)> done) {
    savedFiles.push_back({bytes, suggestedName});
    if (done)
        done(saveSucceeds);
}

} // namespace vorel::platform
