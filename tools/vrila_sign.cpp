// vrila-sign: the maker's tool for update packages.
//   vrila-sign keygen <secret key file> <public key file>
//   vrila-sign sign <secret key file> <version> <package>
//   vrila-sign verify <public key file or text> <package> [<version>]
// The secret key stays with the maker; the public key goes into update.ini as publisher_key.
#include "qor_package_sign.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Exit code 2 marks wrong usage, apart from 1 for a failed operation.
int Usage()
{
    std::fprintf(stderr, "usage: vrila-sign keygen <secret key file> <public key file>\n"
                         "       vrila-sign sign <secret key file> <version> <package>\n"
                         "       vrila-sign verify <public key file or text> <package> [<version>]\n");
    return 2;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "vrila-sign: %s\n", qPrintable(text));
    return 1;
}

// A key file holds one line of base64.
QByteArray ReadKey(const QString &aFileOrText, int aBytes)
{
    // An argument naming an existing regular file is read, at most 1024 bytes. Anything else is
    // decoded as the key text itself. Callers treat an empty result as no key.
    QFile file(aFileOrText);
    if (QFileInfo(aFileOrText).isFile() && file.open(QIODevice::ReadOnly))
        return qor::sign::DecodeKey(QString::fromLatin1(file.read(1024)), aBytes);
    return qor::sign::DecodeKey(aFileOrText, aBytes);
}

bool WriteNewFile(const QString &aPath, const QByteArray &aContent, QFileDevice::Permissions aPermissions)
{
    QFile file(aPath);
    // NewOnly makes the open fail when the file exists, and the permissions apply at creation.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, aPermissions))
        return false;
    // A short write or a failed flush counts as failure.
    return file.write(aContent) == aContent.size() && file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program name is dropped, so args.first() is the command.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    // Init runs before any key is made, read or used.
    if (!qor::sign::Init())
        return Fail(QStringLiteral("libsodium cannot start"));
    const QString command = args.first();

    // Each command also checks its argument count; a wrong count falls through to Usage.
    if (command == QLatin1String("keygen") && args.size() == 3) {
        const qor::sign::TqorKeyPair pair = qor::sign::MakeKeyPair();
        // Never over an existing key: a lost secret key cannot be made again.
        if (!WriteNewFile(args.at(1), qor::sign::EncodeKey(pair.secretKey).toLatin1() + '\n',
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return Fail(QStringLiteral("cannot create %1 (does it exist already?)").arg(args.at(1)));
        // Unlike the secret key, the public key is readable by group and others.
        if (!WriteNewFile(args.at(2), qor::sign::EncodeKey(pair.publicKey).toLatin1() + '\n',
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther)) {
            // The secret key is removed so no half pair stays behind, and a rerun is not refused
            // by NewOnly.
            QFile::remove(args.at(1));
            return Fail(QStringLiteral("cannot create %1 (does it exist already?)").arg(args.at(2)));
        }
        // Prints the line to paste into update.ini.
        std::printf("publisher_key=%s\n", qPrintable(qor::sign::EncodeKey(pair.publicKey)));
        return 0;
    }
    if (command == QLatin1String("sign") && args.size() == 4) {
        // For sign the version is the second argument and the package the third.
        const QByteArray secret = ReadKey(args.at(1), qor::sign::SECRET_KEY_BYTES);
        if (secret.isEmpty())
            return Fail(QStringLiteral("%1 holds no secret key").arg(args.at(1)));
        QString error;
        if (!qor::sign::SignPackageFile(args.at(3), secret, args.at(2), error))
            return Fail(error);
        return 0;
    }
    if (command == QLatin1String("verify") && (args.size() == 3 || args.size() == 4)) {
        const QByteArray key = ReadKey(args.at(1), qor::sign::PUBLIC_KEY_BYTES);
        if (key.isEmpty())
            return Fail(QStringLiteral("no public key in %1").arg(args.at(1)));
        QString version;
        // On Valid, version holds the version the package was signed for.
        switch (qor::sign::VerifyPackageFile(args.at(2), key, version)) {
        case qor::sign::TqorSignatureCheck::NoSignature:
            return Fail(QStringLiteral("%1 is not signed").arg(args.at(2)));
        case qor::sign::TqorSignatureCheck::BadSignature:
            return Fail(QStringLiteral("%1: bad signature").arg(args.at(2)));
        case qor::sign::TqorSignatureCheck::Valid:
            break;
        }
        // The optional expected version must match exactly.
        if (args.size() == 4 && version != args.at(3))
            return Fail(QStringLiteral("%1 is signed for version %2").arg(args.at(2), version));
        std::printf("valid signature, version %s\n", qPrintable(version));
        return 0;
    }
    return Usage();
}
