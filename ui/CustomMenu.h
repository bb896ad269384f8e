// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/ContextMenu.h"

#include <memory>

namespace vorel {

// The shared base context menu that every element copies: no built-in entries of the host.
class CustomMenu {
public:
    static const std::shared_ptr<platform::ContextMenu>& contextMenu();
};

} // namespace vorel
