// SPDX-License-Identifier: MIT
#pragma once

namespace vorel {

// The partner of a direct peer connection, as the connection's owner sees it.
class IClient {
public:
    virtual ~IClient() = default;
};

} // namespace vorel
