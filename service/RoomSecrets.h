// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace vorel::service {

// How costly one guess at a stored keyword or kick password is: the limits of libsodium's
// Argon2id (crypto_pwhash). The default is libsodium's interactive level, about 0.1 s and 64 MiB.
struct SecretHashCost {
    unsigned long long opsLimit = 2;
    std::size_t memLimit = std::size_t(64) << 20;
    // The cheapest the library allows, for tests that make many rooms.
    static SecretHashCost cheapest();
};

// The forms in which the database keeps secrets, so that a reader of the file learns none of them:
// a kick password as a slow salted hash, and a keyword room's key sealed under a key derived
// slowly from the keyword (only the keyword opens it, and opening it is how the keyword is
// checked). Earlier databases held salted SHA-256 digests ("salt$hex"); they are still understood,
// and replaced by the slow forms once the secret is given right.
class RoomSecrets {
public:
    explicit RoomSecrets(SecretHashCost cost);

    QString hashPassword(const QString& password) const;
    // False for an empty stored text (no password).
    bool passwordMatches(const QString& stored, const QString& given) const;
    // The stored text is of an earlier form or cost and should be made again from the secret.
    bool needsRehash(const QString& stored) const;

    QString sealKey(const QString& roomKey, const QString& keyword) const;
    // The room key, when the keyword is the one it was sealed with.
    std::optional<QString> unsealKey(const QString& sealed, const QString& keyword) const;
    // A stored salted SHA-256 digest of an earlier database matches.
    static bool legacyDigestMatches(const QString& stored, const QString& given);
    static bool isLegacy(const QString& stored);

    // What a room key is checked against. Keys are random and long, so a fast digest is enough.
    static QString keyDigest(const QString& roomKey);

private:
    SecretHashCost _cost;
};

} // namespace vorel::service
