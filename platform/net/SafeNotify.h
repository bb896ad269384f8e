// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <type_traits>

namespace vorel::platform {

// Calls a notification on behalf of a network event. The call goes through a copy, so the
// notification may reset itself or destroy its owner; an exception it throws is reported and
// stopped here, since it must not unwind through Qt's event loop.
template <class... Args>
void notifySafely(const char* source, std::function<void(Args...)> notification,
                  const std::type_identity_t<Args>&... args) {
    if (!notification)
        return;
    try {
        notification(args...);
    } catch (const std::exception& error) {
        qWarning("%s: a notification failed: %s", source, error.what());
    } catch (...) {
        qWarning("%s: a notification failed", source);
    }
}

} // namespace vorel::platform
