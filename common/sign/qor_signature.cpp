/*
 * Turns each package check result into the short reason written to the log; a value outside the
 * enum gives an empty text.
 */
#include "qor_signature.h"

namespace qor::platform {

QString PackageCheckText(TqorPackageCheck aCheck)
{
    switch (aCheck) {
    case TqorPackageCheck::Valid:
        return QStringLiteral("signature valid");
    case TqorPackageCheck::NoPublisher:
        return QStringLiteral("no publisher is configured in update.ini");
    case TqorPackageCheck::NoSignature:
        return QStringLiteral("the package is not signed");
    case TqorPackageCheck::BadSignature:
        return QStringLiteral("the signature is not valid for the configured publisher");
    case TqorPackageCheck::WrongVersion:
        return QStringLiteral("the package is signed for another version than the one offered");
    }
    return QString();
}

} // namespace qor::platform
