// SPDX-License-Identifier: MIT
#pragma once

#include "room/JVorel2.h"

namespace vorel {

// The room client the screens create. It will carry the room's peer group for voice and camera;
// until that exists it is the plain room client, and the screens use only its operations.
class MulticastJVorel2 : public JVorel2 {
public:
    using JVorel2::JVorel2;
};

} // namespace vorel
