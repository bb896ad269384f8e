// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vorel {

// One neighbour in a group: where it sits on the group's address ring, and who it is.
struct Neighbor {
    QString groupAddress;
    QString peerID;

    bool operator==(const Neighbor&) const = default;
};

} // namespace vorel
