#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Our own signature block at the end of an update package (the self-extracting ".run" of the
// POSIX desktops):
//
//   [package bytes][version text][version length: u32 BE][magic "QORSIG01"][signature: 64 bytes]
//
// The signature is Ed25519 (libsodium's pre-hashed form, so large packages are read in pieces)
// over every byte before it: the package, the version and its length. Signing the length keeps
// a signed package from being re-read with its boundary between package and version shifted.
namespace qor::sign {

inline constexpr char BLOCK_MAGIC[] = "QORSIG01";
inline constexpr int PUBLIC_KEY_BYTES = 32;
inline constexpr int SECRET_KEY_BYTES = 64;
inline constexpr int SIGNATURE_BYTES = 64;
inline constexpr int MAX_VERSION_BYTES = 64;

struct TqorKeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

// False only when libsodium cannot start.
bool Init();
TqorKeyPair MakeKeyPair();

// Key texts as they stand in update.ini and in the maker's key file: base64 (hex is accepted
// too when reading). Empty when the text is no key of the right size.
QByteArray DecodeKey(const QString &aText, int aBytes);
QString EncodeKey(const QByteArray &aKey);

// Appends the signature block to aFile. False (and the file as it was) on any failure, with the
// reason in aError.
bool SignPackageFile(const QString &aFile, const QByteArray &aSecretKey, const QString &aVersion, QString &aError);

enum class TqorSignatureCheck { Valid, NoSignature, BadSignature };

// Checks the block at the end of the open file against aPublicKey; the signed version goes to
// aVersion when the signature holds.
TqorSignatureCheck VerifyPackageFile(const QString &aFile, const QByteArray &aPublicKey, QString &aVersion);

} // namespace qor::sign
