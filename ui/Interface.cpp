// SPDX-License-Identifier: MIT
#include "ui/Interface.h"

#include "platform/display/ContextMenuEvent.h"
#include "ui/CustomMenu.h"

#include <cmath>
#include <limits>

namespace vorel {

// Connects an element to the display tree: the constructor subscribes to stage and menu events,
// and each handler passes them on to an optional callback. The stage is held weakly, set before
// onAddedStage runs and released after onRemovedStage, so both callbacks can use it. setGrid only
// stores geometry, and drawing waits for update. dispose ends the subscriptions before it empties
// the element.
Interface::Interface() {
    // Stage notifications reach every node of an attached subtree; only our own concerns us.
    _addedToStageListener = on(platform::Event::ADDED_TO_STAGE, [this](platform::Event& event) {
        if (event.target().get() == this)
            _onAddedStage();
    });
    _removedFromStageListener = on(platform::Event::REMOVED_FROM_STAGE, [this](platform::Event& event) {
        if (event.target().get() == this)
            _onRemovedStage();
    });
    _contextMenu = CustomMenu::contextMenu()->clone();
    _contextMenu->hideBuiltInItems();
    setContextMenu(_contextMenu);
    _menuSelectListener = on(platform::ContextMenuEvent::MENU_SELECT, [this] { _onMenuSelect(); });
}

Interface::~Interface() = default;

// Written as a negated test so that NaN, which fails every comparison, also gives 0. For example
// -3.5 gives 0 and 99.9 gives 99.
quint32 Interface::toLogicalSize(double value) {
    if (!(value > 0))
        return 0;
    // The limit is checked before the cast, because converting a double outside the range of
    // quint32 is undefined behaviour.
    if (value >= static_cast<double>(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(std::trunc(value));
}

void Interface::setGrid(double px, double py, double w, double h) {
    setPosition(px, py);
    interfaceWidth = toLogicalSize(w);
    interfaceHeight = toLogicalSize(h);
}

void Interface::update() {}

void Interface::dispose() {
    _addedToStageListener.reset();
    _removedFromStageListener.reset();
    _menuSelectListener.reset();
    setContextMenu(nullptr);
    _contextMenu.reset();
    // Index 0 stays valid while the list shrinks, and the local pointer keeps the child alive
    // through its own dispose. A child is removed first, so its own subscriptions are still in
    // place when it leaves the tree.
    while (numChildren() > 0) {
        const auto child = removeChildAt(0);
        if (const auto element = std::dynamic_pointer_cast<Interface>(child))
            element->dispose();
    }
}

std::shared_ptr<platform::ContextMenuItem> Interface::addCustomeMenu(const QString& caption,
                                                                     bool separatorBefore, bool enabled,
                                                                     bool isVisible,
                                                                     std::function<void()> closure) {
    if (!_contextMenu)
        return nullptr;
    return _contextMenu->addItem(caption, separatorBefore, enabled, isVisible, std::move(closure));
}

void Interface::_onAddedStage() {
    _onStage = stage();
    if (onAddedStage)
        onAddedStage();
}

void Interface::_onRemovedStage() {
    if (onRemovedStage)
        onRemovedStage();
    _onStage.reset();
}

void Interface::_onMenuSelect() {
    if (onContextMenu)
        onContextMenu();
}

} // namespace vorel
