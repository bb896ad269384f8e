// SPDX-License-Identifier: MIT
#include "service/RoomSecrets.h"

#include "service/ServiceDatabase.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>

#include <sodium.h>

namespace vorel::service {

namespace {

// Hashes and checks passwords, and encrypts room keys under a keyword, using libsodium. Each
// stored text carries its own salt and cost, so it can be checked after the configured cost
// changes, and needsRehash() tells when it differs from the current form. Three layouts are told
// apart by shape: this prefix for sealed keys, a "$" at position 32 for the older digests, and
// otherwise libsodium's own password string. Library failures are thrown as ServiceDatabaseError,
// while a wrong secret is an ordinary false or nullopt.
const QLatin1StringView SEALED_PREFIX("sealed1");

void requireSodium() {
    // sodium_init() returns 1 when the library is already running, so making several RoomSecrets
    // is fine; only a negative result is a failure.
    if (sodium_init() < 0)
        throw ServiceDatabaseError("secrets: libsodium cannot start");
}

// The same keyword, salt and limits give the same key again, which is what lets unsealKey()
// rebuild it. The salt goes in as a bare pointer, so it must be exactly crypto_pwhash_SALTBYTES
// long.
QByteArray derivedKey(const QByteArray& keyword, const QByteArray& salt, unsigned long long opsLimit,
                      std::size_t memLimit) {
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(key.data()), key.size(), keyword.constData(),
                      keyword.size(), reinterpret_cast<const unsigned char*>(salt.constData()), opsLimit,
                      memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw ServiceDatabaseError("secrets: out of memory for the keyword hash");
    return key;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), std::size_t(size));
    return bytes;
}

} // namespace

SecretHashCost SecretHashCost::cheapest() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

RoomSecrets::RoomSecrets(SecretHashCost cost) : _cost(cost) {
    requireSodium();
}

QString RoomSecrets::hashPassword(const QString& password) const {
    if (password.isEmpty())
        return QStringLiteral("");
    const QByteArray utf8 = password.toUtf8();
    char stored[crypto_pwhash_STRBYTES];
    // The result is a terminated ASCII string that includes the algorithm, a random salt and the
    // limits, so verifying needs nothing else.
    if (crypto_pwhash_str(stored, utf8.constData(), utf8.size(), _cost.opsLimit, _cost.memLimit) != 0)
        throw ServiceDatabaseError("secrets: out of memory for the password hash");
    return QString::fromLatin1(stored);
}

bool RoomSecrets::passwordMatches(const QString& stored, const QString& given) const {
    if (stored.isEmpty())
        return false;
    // Older digests must be sorted out first, as libsodium cannot parse them.
    if (isLegacy(stored))
        return legacyDigestMatches(stored, given);
    const QByteArray utf8 = given.toUtf8();
    return crypto_pwhash_str_verify(stored.toLatin1().constData(), utf8.constData(), utf8.size()) == 0;
}

bool RoomSecrets::needsRehash(const QString& stored) const {
    if (stored.startsWith(SEALED_PREFIX)) {
        const QStringList parts = stored.split(QLatin1Char('$'));
        // Any difference counts, so lowering the configured cost asks for a new seal just as
        // raising it does.
        return parts.size() != 5 || parts[1].toULongLong() != _cost.opsLimit ||
               parts[2].toULongLong() != _cost.memLimit;
    }
    // libsodium also returns nonzero for a string it cannot parse, so such a text counts as due
    // for a rehash.
    return isLegacy(stored) ||
           crypto_pwhash_str_needs_rehash(stored.toLatin1().constData(), _cost.opsLimit, _cost.memLimit) != 0;
}

QString RoomSecrets::sealKey(const QString& roomKey, const QString& keyword) const {
    // Fresh salt and nonce make two seals of the same key differ, so sealed texts cannot be
    // compared with each other.
    const QByteArray salt = randomBytes(crypto_pwhash_SALTBYTES);
    const QByteArray nonce = randomBytes(crypto_secretbox_NONCEBYTES);
    const QByteArray key = derivedKey(keyword.toUtf8(), salt, _cost.opsLimit, _cost.memLimit);
    const QByteArray plain = roomKey.toUtf8();
    QByteArray sealed(crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                          reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                          reinterpret_cast<const unsigned char*>(nonce.constData()),
                          reinterpret_cast<const unsigned char*>(key.constData()));
    // Five fields joined by "$", a character Base64 does not use, so splitting is unambiguous. The
    // nonce is not secret and is stored in front of the ciphertext because opening needs it.
    return QStringList{SEALED_PREFIX, QString::number(_cost.opsLimit), QString::number(_cost.memLimit),
                       QString::fromLatin1(salt.toBase64()), QString::fromLatin1((nonce + sealed).toBase64())}
        .join(QLatin1Char('$'));
}

std::optional<QString> RoomSecrets::unsealKey(const QString& sealed, const QString& keyword) const {
    const QStringList parts = sealed.split(QLatin1Char('$'));
    if (parts.size() != 5 || parts[0] != SEALED_PREFIX)
        return std::nullopt;
    const QByteArray salt = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray box = QByteArray::fromBase64(parts[4].toLatin1());
    // The limits come from the text and not from _cost: a key sealed under an earlier cost would
    // otherwise derive differently and not open.
    const unsigned long long opsLimit = parts[1].toULongLong();
    const std::size_t memLimit = parts[2].toULongLong();
    // These checks keep the reads below in bounds and the plain size from going negative; a box of
    // just nonce and tag is allowed and holds an empty key.
    if (salt.size() != crypto_pwhash_SALTBYTES ||
        box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) ||
        opsLimit < crypto_pwhash_OPSLIMIT_MIN || memLimit < crypto_pwhash_MEMLIMIT_MIN)
        return std::nullopt;
    const QByteArray key = derivedKey(keyword.toUtf8(), salt, opsLimit, memLimit);
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    // The box is a 24-byte nonce, a 16-byte tag and the encrypted key. A box of 50 bytes thus
    // leaves a cipher size of 26 and a plain text of 10.
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The tag is verified before anything is decrypted, so a wrong keyword or an altered box fails
    // here instead of yielding garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(box.constData()) +
                                       crypto_secretbox_NONCEBYTES,
                                   cipherSize, reinterpret_cast<const unsigned char*>(box.constData()),
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

bool RoomSecrets::isLegacy(const QString& stored) {
    const qsizetype separator = stored.indexOf(QLatin1Char('$'));
    // 32 salt characters, "$" and 64 hex digits make 97. A libsodium string begins with "$" and a
    // sealed key has its first one at 7, so neither is mistaken for this form.
    return separator == 32 && stored.size() == 32 + 1 + 64;
}

bool RoomSecrets::legacyDigestMatches(const QString& stored, const QString& given) {
    if (!isLegacy(stored))
        return false;
    const QByteArray expected = stored.mid(33).toLatin1();
    // The salt is hashed as the 32 characters stored, not decoded first, followed by the given
    // secret. toHex() writes lower case, so the stored digest must too.
    const QByteArray actual =
        QCryptographicHash::hash((stored.left(32) + given).toUtf8(), QCryptographicHash::Sha256).toHex();
    return constantTimeEquals(expected, actual);
}

// Unsalted, so the same key gives the same 64 lower-case hex digits each time.
QString RoomSecrets::keyDigest(const QString& roomKey) {
    return QString::fromLatin1(
        QCryptographicHash::hash(roomKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace vorel::service
