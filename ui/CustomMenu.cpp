// SPDX-License-Identifier: MIT
#include "ui/CustomMenu.h"

namespace vorel {

// Builds one context menu on the first call, hides its built-in items, and hands every caller that
// same instance.
const std::shared_ptr<platform::ContextMenu>& CustomMenu::contextMenu() {
    static const std::shared_ptr<platform::ContextMenu> menu = [] {
        auto created = std::make_shared<platform::ContextMenu>();
        created->hideBuiltInItems();
        return created;
    }();
    return menu;
}

} // namespace vorel
