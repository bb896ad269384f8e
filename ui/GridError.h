// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>

namespace vorel {

// Misuse of the anchor layout: the message names the anchor value that was refused.
class GridError : public std::runtime_error {
public:
    GridError(const QString& reason, const QString& value)
        : std::runtime_error((reason + value).toStdString()) {}
};

} // namespace vorel
