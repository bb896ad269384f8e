// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>

namespace vorel::platform {

// Misuse of the display tree: an index out of range, a node added into its own subtree.
class DisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vorel::platform
