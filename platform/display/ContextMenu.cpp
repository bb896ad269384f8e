// SPDX-License-Identifier: MIT
#include "platform/display/ContextMenu.h"

namespace vorel::platform {

void ContextMenuItem::select() const {
    // A missing handler is allowed and tested for here, since calling an empty std::function
    // throws std::bad_function_call.
    if (enabled && visible && onSelect)
        onSelect();
}

std::shared_ptr<ContextMenuItem> ContextMenu::addItem(const QString& caption, bool separatorBefore,
                                                      bool enabled, bool visible,
                                                      std::function<void()> onSelect) {
    auto item = std::make_shared<ContextMenuItem>(caption, separatorBefore, enabled, visible);
    item->onSelect = std::move(onSelect);
    customItems.push_back(item);
    return item;
}

std::shared_ptr<ContextMenu> ContextMenu::clone() const {
    auto copy = std::make_shared<ContextMenu>();
    copy->builtInItems = builtInItems;
    // Copying only the pointers would make both menus share entries, so disabling one in the clone
    // would disable it in the original. Entries must not be null.
    for (const auto& item : customItems)
        copy->customItems.push_back(std::make_shared<ContextMenuItem>(*item));
    return copy;
}

} // namespace vorel::platform
