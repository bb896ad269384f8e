// SPDX-License-Identifier: MIT
#include "platform/time/FrameListeners.h"

#include <vector>

namespace vorel::platform {

void FrameListeners::tick() {
    std::vector<TimerId> ids;
    ids.reserve(_listeners.size());
    for (const auto& [id, listener] : _listeners)
        ids.push_back(id);
    for (TimerId id : ids) {
        auto it = _listeners.find(id);
        if (it == _listeners.end())
            continue;
        // A copy: the listener may cancel itself while it runs.
        std::function<void()> listener = it->second;
        listener();
    }
}

} // namespace vorel::platform
