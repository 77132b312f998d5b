#pragma once

#include <QString>

// Whether a downloaded update package may be started: it must be signed by the publisher this
// installation trusts, and signed for the version the update service offered. What is trusted
// comes only from "update.ini" beside the programs, never from the user's files or the command
// line; aConfigFolder exists for the test suite.
namespace qor::platform {

enum class TqorPackageCheck {
    Valid,
    NoPublisher,   // update.ini names no (usable) publisher key or name
    NoSignature,   // the package carries none
    BadSignature,  // it does not hold, or is not the publisher's
    WrongVersion,  // signed, but for another version than the one offered
};

TqorPackageCheck VerifyUpdatePackage(const QString &aFile, const QString &aOfferedVersion,
                                     const QString &aConfigFolder = QString());

// Words for the log line of a refused package.
QString PackageCheckText(TqorPackageCheck aCheck);

} // namespace qor::platform
