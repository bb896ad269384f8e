// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace vorel::platform {

// What a group is: its name and the services it runs. The text form is canonical (fixed field
// order), and the group's identity is a digest of the text without authorisations, so every peer
// that runs the same name the same way joins the same group and nobody learns a group's identity
// without knowing its name.
struct GroupDescriptor {
    QString groupName;
    int minGroupVersion = 1;
    bool multicastEnabled = false;
    bool postingEnabled = false;
    bool serverChannelEnabled = false;
    bool objectReplicationEnabled = false;
    bool routingEnabled = false;
    bool ipMulticastMemberUpdatesEnabled = false;
    // "224.0.0.255:30000": members on the local network announce themselves there; empty: none.
    QString ipMulticastAddress;

    // Authorisations carry the posting and publishing passwords; this runtime sets none, so the
    // text with authorisations only adds an empty authorisation section.
    QString toText(bool withAuthorizations) const;
    // Reads either text form; std::nullopt for anything that toText() did not write.
    static std::optional<GroupDescriptor> fromText(const QString& text);
    // 64 lower-case hexadecimal digits: SHA-256 of toText(false).
    QString groupID() const;

    bool operator==(const GroupDescriptor&) const = default;
};

} // namespace vorel::platform
