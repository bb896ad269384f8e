// SPDX-License-Identifier: MIT
#pragma once

#include "ui/GridItem.h"
#include "ui/Interface.h"

#include <vector>

namespace vorel {

// Makes a screen follow the window: each content is placed once at the design size with two
// anchors, and every update recomputes its position and logical size for the grid's current size.
class Grid : public Interface {
public:
    // Declared for completeness; neither addContent nor update accepts it.
    static inline const QString FREE = QStringLiteral("fromFree");
    static inline const QString TOP_LEFT = QStringLiteral("fromTopLeft");
    static inline const QString TOP_RIGHT = QStringLiteral("fromTopRight");
    static inline const QString BOTTOM_LEFT = QStringLiteral("fromBottomLeft");
    static inline const QString BOTTOM_RIGHT = QStringLiteral("fromBottomRight");

    // Adds content as the last child, then anchors it (the child stays even if anchoring fails).
    void appendWithGrid(const std::shared_ptr<Interface>& content, const QString& from, const QString& to);
    // Anchors a content that is already placed, wherever it lives in the tree; its coordinates
    // are taken as if its parent sat at the grid's origin. Throws GridError for an unknown anchor
    // and then records nothing.
    void addContent(const std::shared_ptr<Interface>& content, const QString& from, const QString& to);
    // Forgets the first item of content and returns it; none when it has no item. The child
    // stays in the tree.
    std::shared_ptr<Interface> removeContent(const std::shared_ptr<Interface>& content);
    // Forgets every item, then update.
    void refresh();
    // Lays the contents out in the order added; stops with GridError at a bad item, the items
    // before it keep their new layout.
    void update() override;
    void dispose() override;

    const std::vector<GridItem>& contentList() const { return _contentList; }

protected:
    std::vector<GridItem> _contentList;
};

} // namespace vorel
