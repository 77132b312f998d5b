#include "qor_package_sign.h"
#include "qor_signature.h"
#include "qor_utils.h"

namespace qor::platform {

TqorPackageCheck VerifyUpdatePackage(const QString &aFile, const QString &aOfferedVersion, const QString &aConfigFolder)
{
    // If libsodium cannot start, the package is refused as badly signed.
    if (!qor::sign::Init())
        return TqorPackageCheck::BadSignature;
    // A missing key, or one that is not 32 bytes in base64 or hex, gives NoPublisher.
    const QByteArray key = qor::sign::DecodeKey(UpdateIniValue(QStringLiteral("publisher_key"), aConfigFolder).value_or(QString()),
                                                qor::sign::PUBLIC_KEY_BYTES);
    if (key.isEmpty())
        return TqorPackageCheck::NoPublisher;
    // This is filled only when the signature holds. It is compared as plain text with the offered
    // version, so "1.2" does not match "1.2.0".
    QString signedVersion;
    switch (qor::sign::VerifyPackageFile(aFile, key, signedVersion)) {
    case qor::sign::TqorSignatureCheck::NoSignature:
        return TqorPackageCheck::NoSignature;
    case qor::sign::TqorSignatureCheck::BadSignature:
        return TqorPackageCheck::BadSignature;
    case qor::sign::TqorSignatureCheck::Valid:
        break;
    }
    // An older package, however well signed, must not be passed off as the new version.
    if (aOfferedVersion.isEmpty() || signedVersion != aOfferedVersion)
        return TqorPackageCheck::WrongVersion;
    return TqorPackageCheck::Valid;
}

} // namespace qor::platform
