/*
 * Appends and checks an Ed25519 signature block at the end of a package file, using libsodium's
 * multi-part signing so the file is streamed in pieces rather than loaded whole. SignPackageFile
 * and VerifyPackageFile build the same signed message: the package bytes fed through HashPrefix,
 * then the version text, its 4-byte big-endian length and the magic. Init must succeed before keys
 * are made or files are signed or checked.
 */
#include "qor_package_sign.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <sodium.h>

namespace qor::sign {

namespace {

constexpr qint64 MagicBytes = 8;
constexpr qint64 LengthBytes = 4;
constexpr qint64 ChunkBytes = 1 << 20;

// Feeds the first aCount bytes of aFile into the signing state.
bool HashPrefix(QFile &aFile, qint64 aCount, crypto_sign_state &aState)
{
    // Hashing starts at byte 0 whatever the file position was. A read that comes back empty before
    // aCount bytes were fed means the file ended early or failed, and the hash is refused.
    if (!aFile.seek(0))
        return false;
    qint64 left = aCount;
    while (left > 0) {
        const QByteArray chunk = aFile.read(std::min(left, ChunkBytes));
        if (chunk.isEmpty())
            return false;
        crypto_sign_update(&aState, reinterpret_cast<const unsigned char *>(chunk.constData()),
                           static_cast<unsigned long long>(chunk.size()));
        left -= chunk.size();
    }
    return true;
}

bool IsVersionText(const QByteArray &aVersion)
{
    static const QRegularExpression valid(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    return !aVersion.isEmpty() && aVersion.size() <= MAX_VERSION_BYTES
           && valid.match(QString::fromLatin1(aVersion)).hasMatch();
}

} // namespace

bool Init()
{
    return sodium_init() >= 0;
}

TqorKeyPair MakeKeyPair()
{
    TqorKeyPair pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray DecodeKey(const QString &aText, int aBytes)
{
    const QByteArray text = aText.trimmed().toLatin1();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    // Hex is tried only at exactly two characters a byte. A 32-byte key is 64 hex characters but
    // 44 base64 ones, so the two forms do not clash at that size. Any other text must be strict
    // base64 of exactly aBytes.
    if (text.size() == 2 * aBytes && hex.match(QString::fromLatin1(text)).hasMatch())
        return QByteArray::fromHex(text);
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == aBytes)
        return decoded.decoded;
    return QByteArray();
}

QString EncodeKey(const QByteArray &aKey)
{
    return QString::fromLatin1(aKey.toBase64());
}

bool SignPackageFile(const QString &aFile, const QByteArray &aSecretKey, const QString &aVersion, QString &aError)
{
    const QByteArray version = aVersion.toLatin1();
    if (aSecretKey.size() != crypto_sign_SECRETKEYBYTES) {
        aError = QStringLiteral("not a secret key");
        return false;
    }
    // Characters outside ASCII encode differently in UTF-8 than in Latin-1, so this keeps the
    // version to plain ASCII bytes.
    if (!IsVersionText(version) || aVersion.toLatin1() != aVersion.toUtf8()) {
        aError = QStringLiteral("the version must be up to four numbers joined by \".\"");
        return false;
    }
    QFile file(aFile);
    if (!file.open(QIODevice::ReadWrite)) {
        aError = file.errorString();
        return false;
    }
    const qint64 packageSize = file.size();
    // For version "1.2.3" the tail is 5 version bytes, the length 00 00 00 05 and 8 magic bytes,
    // 17 in all. The 64-byte signature follows it, so the file grows by 81 bytes.
    QByteArray tail = version;
    QByteArray length(LengthBytes, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(version.size()), length.data());
    tail += length;
    tail += QByteArray(BLOCK_MAGIC, MagicBytes);

    crypto_sign_state state;
    crypto_sign_init(&state);
    // The size was taken before anything is appended, so only the original bytes are hashed.
    if (!HashPrefix(file, packageSize, state)) {
        aError = QStringLiteral("cannot read %1").arg(aFile);
        return false;
    }
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(tail.constData()),
                       static_cast<unsigned long long>(tail.size()));
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(aSecretKey.constData()));
    // On a failed write or flush, the file is cut back to its size before signing.
    if (!file.seek(packageSize) || file.write(tail + signature) != tail.size() + signature.size() || !file.flush()) {
        aError = file.errorString();
        file.resize(packageSize);
        return false;
    }
    return true;
}

TqorSignatureCheck VerifyPackageFile(const QString &aFile, const QByteArray &aPublicKey, QString &aVersion)
{
    aVersion.clear();
    // A key of the wrong size is reported as a bad signature rather than as no signature.
    if (aPublicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return TqorSignatureCheck::BadSignature;
    QFile file(aFile);
    if (!file.open(QIODevice::ReadOnly))
        return TqorSignatureCheck::NoSignature;
    const qint64 size = file.size();
    // The fixed-size end part is 4 + 8 + 64 = 76 bytes. A shorter file, or one without the magic
    // at its place, counts as unsigned.
    const qint64 fixed = LengthBytes + MagicBytes + crypto_sign_BYTES;
    if (size < fixed || !file.seek(size - fixed))
        return TqorSignatureCheck::NoSignature;
    const QByteArray trailer = file.read(fixed);
    if (trailer.size() != fixed || trailer.mid(LengthBytes, MagicBytes) != QByteArray(BLOCK_MAGIC, MagicBytes))
        return TqorSignatureCheck::NoSignature;
    const quint32 versionBytes = qFromBigEndian<quint32>(trailer.constData());
    // A zero or oversized length, or one reaching before the file start, means a damaged block.
    // For example, a 1000-byte file with length 5 gives a package of 1000 - 76 - 5 = 919 bytes.
    if (versionBytes == 0 || versionBytes > MAX_VERSION_BYTES || size < fixed + versionBytes)
        return TqorSignatureCheck::BadSignature;
    // The version is taken from the very bytes that go into the check, not read again after it.
    const qint64 packageSize = size - fixed - versionBytes;
    if (!file.seek(packageSize))
        return TqorSignatureCheck::BadSignature;
    const QByteArray version = file.read(versionBytes);
    const QByteArray signedTail = version + trailer.left(LengthBytes + MagicBytes);
    const QByteArray signature = trailer.right(crypto_sign_BYTES);

    crypto_sign_state state;
    crypto_sign_init(&state);
    if (version.size() != qsizetype(versionBytes) || !HashPrefix(file, packageSize, state))
        return TqorSignatureCheck::BadSignature;
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(signedTail.constData()),
                       static_cast<unsigned long long>(signedTail.size()));
    if (crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char *>(signature.constData()),
                                 reinterpret_cast<const unsigned char *>(aPublicKey.constData()))
        != 0)
        return TqorSignatureCheck::BadSignature;
    // The version text is judged only after the signature holds, so a validly signed but malformed
    // version is still refused.
    if (!IsVersionText(version))
        return TqorSignatureCheck::BadSignature;
    aVersion = QString::fromLatin1(version);
    return TqorSignatureCheck::Valid;
}

} // namespace qor::sign
