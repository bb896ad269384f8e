// SPDX-License-Identifier: MIT
#pragma once

#include "ui/FlatButton.h"

#include <QStringList>

#include <vector>

namespace vorel {

// One row of a List: a flat button whose cells show texts side by side in columns of given
// widths, each cell outlined.
class ListItem : public FlatButton {
public:
    ListItem();

    // The data row it shows.
    quint32 index = 0;
    // The cell texts and widths, in column order.
    QStringList columns;
    std::vector<quint32> columnWidth;

    // The cell captions created so far (one per column shown).
    const std::vector<std::shared_ptr<Label>>& cells() const { return _cells; }

    void update() override;

private:
    std::vector<std::shared_ptr<Label>> _cells;
};

} // namespace vorel
