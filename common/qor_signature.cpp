/*
 * Reads one value from the main section of update.ini and gives each package check result the
 * message shown to the user.
 */
#include "qor_signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace qor::platform {

// With an empty folder the file is looked for beside the program; a missing file and a missing key
// both give an empty string, and a found value comes trimmed.
QString UpdateIniValue(const QString &aKey, const QString &aFolder)
{
    const QString folder = aFolder.isEmpty() ? QCoreApplication::applicationDirPath() : aFolder;
    const QString file = QDir(folder).filePath(QStringLiteral("update.ini"));
    if (!QFile::exists(file))
        return QString();
    QSettings ini(file, QSettings::IniFormat);
    return ini.value(QStringLiteral("main/") + aKey).toString().trimmed();
}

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
    // Reached only by a value outside the listed cases, which gets an empty text.
    return QString();
}

} // namespace qor::platform
