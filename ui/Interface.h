// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/ContextMenu.h"
#include "platform/display/Sprite.h"
#include "platform/display/Stage.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorel {

// The base of every visible element: a container with a logical size of its own, independent of
// what it draws. Layout is explicit and top-down: the owner calls setGrid and then update; nothing
// relayouts by itself and a new logical size never scales the node. Create with std::make_shared.
class Interface : public platform::Sprite {
public:
    Interface();
    ~Interface() override;

    quint32 interfaceWidth = 100;
    quint32 interfaceHeight = 50;

    std::function<void()> onAddedStage;
    std::function<void()> onRemovedStage;
    // The element's context menu is about to open.
    std::function<void()> onContextMenu;

    // Position and logical size; fractions of the size are cut off. No relayout.
    void setGrid(double px, double py, double w, double h);
    // Relayout and redraw from the current logical size. Overrides call the base.
    virtual void update();
    // Drops the subscriptions and the menu, then removes the children front to back, disposing
    // each one that is an element itself.
    virtual void dispose();

    // Appends an entry to the element's menu; choosing it runs closure (bind the receiver and
    // arguments into it). None once the element is disposed.
    std::shared_ptr<platform::ContextMenuItem> addCustomeMenu(const QString& caption,
                                                              bool separatorBefore = true,
                                                              bool enabled = true, bool isVisible = true,
                                                              std::function<void()> closure = nullptr);

    // A logical size from a computed one: fraction cut off, and kept within 0..2^32-1 so a grid
    // smaller than the margins of its contents gives an empty element rather than a huge one.
    static quint32 toLogicalSize(double value);

protected:
    // Derived classes call the base first on the added side, last on the removed side.
    virtual void _onAddedStage();
    virtual void _onRemovedStage();
    virtual void _onMenuSelect();

    // The stage while the element is part of a displayed tree.
    std::weak_ptr<platform::Stage> _onStage;
    std::shared_ptr<platform::ContextMenu> _contextMenu;

private:
    platform::Listener _addedToStageListener;
    platform::Listener _removedFromStageListener;
    platform::Listener _menuSelectListener;
};

} // namespace vorel
