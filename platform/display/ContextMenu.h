// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::platform {

// One custom entry of a context menu.
class ContextMenuItem {
public:
    explicit ContextMenuItem(QString caption, bool separatorBefore = false, bool enabled = true,
                             bool visible = true)
        : caption(std::move(caption)), separatorBefore(separatorBefore), enabled(enabled), visible(visible) {}

    QString caption;
    bool separatorBefore = false;
    bool enabled = true;
    bool visible = true;
    // Called when the user chooses the entry.
    std::function<void()> onSelect;

    // The host calls this when the entry is chosen; a disabled or hidden entry does nothing.
    void select() const;
};

// The model of a context menu: which built-in entries of the host are offered, and the custom
// entries below them. The host presents it (Stage::contextMenuAt finds the one to show).
class ContextMenu {
public:
    struct BuiltInItems {
        bool forwardAndBack = true;
        bool loop = true;
        bool play = true;
        bool print = true;
        bool quality = true;
        bool rewind = true;
        bool save = true;
        bool zoom = true;

        bool operator==(const BuiltInItems&) const = default;
    };

    BuiltInItems builtInItems;
    std::vector<std::shared_ptr<ContextMenuItem>> customItems;

    void hideBuiltInItems() { builtInItems = {false, false, false, false, false, false, false, false}; }
    // Appends an entry and returns it.
    std::shared_ptr<ContextMenuItem> addItem(const QString& caption, bool separatorBefore = false,
                                             bool enabled = true, bool visible = true,
                                             std::function<void()> onSelect = nullptr);
    // A menu with the same built-in flags and copies of the entries (their handlers included).
    std::shared_ptr<ContextMenu> clone() const;
};

} // namespace vorel::platform
