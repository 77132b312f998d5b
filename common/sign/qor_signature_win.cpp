/*
 * Checks an update package on Windows by its Authenticode signature. The simple display name of
 * the signing certificate must equal publisher_name from update.ini, and the signature must pass
 * WinVerifyTrust. The file's version resource must also equal the offered version. SignerName
 * reads the signer's certificate from the embedded PKCS #7 message, and HasTrustedSignature asks
 * the system trust provider to verify the chain.
 */
#include "qor_signature.h"

#include "qor_utils.h"

#include <QDir>

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <vector>

namespace qor::platform {

namespace {

// The Authenticode signature of the file must chain to a trusted root and be neither revoked
// nor expired at signing time.
bool HasTrustedSignature(const std::wstring &aFile)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = aFile.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is checked for each certificate in the chain except the root.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG | WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves provider state in data. The second call, with the close action,
    // releases it, and its result is ignored.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status == ERROR_SUCCESS;
}

// The subject name of the certificate that signed the file; empty when there is none.
QString SignerName(const std::wstring &aFile)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    DWORD encoding = 0, contentType = 0, formatType = 0;
    // On failure nothing was opened, so there is nothing to close.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, aFile.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &store, &message,
                          nullptr))
        return QString();
    QString name;
    DWORD size = 0;
    // The first call asks only for the size of the signer info; the second fills a buffer of that
    // size.
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buffer(size);
        if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
            const auto *signer = reinterpret_cast<const CMSG_SIGNER_INFO *>(buffer.data());
            CERT_INFO certInfo = {};
            // The signer is matched to its certificate in the message's own store by issuer and
            // serial number.
            certInfo.Issuer = signer->Issuer;
            certInfo.SerialNumber = signer->SerialNumber;
            if (PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                                 CERT_FIND_SUBJECT_CERT, &certInfo, nullptr)) {
                wchar_t text[512] = {};
                // The returned count includes the terminating zero, so 1 means an empty name.
                // Names are cut to 511 characters.
                if (CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, 512) > 1)
                    name = QString::fromWCharArray(text);
                CertFreeCertificateContext(cert);
            }
        }
    }
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return name;
}

} // namespace

TqorPackageCheck VerifyUpdatePackage(const QString &aFile, const QString &aOfferedVersion, const QString &aConfigFolder)
{
    const QString publisher = UpdateIniValue(QStringLiteral("publisher_name"), aConfigFolder).value_or(QString());
    if (publisher.isEmpty())
        return TqorPackageCheck::NoPublisher;
    const std::wstring file = QDir::toNativeSeparators(aFile).toStdWString();
    const QString signer = SignerName(file);
    // The signer is read before the trust check, so an unsigned file is told apart from a badly
    // signed one.
    if (signer.isEmpty())
        return TqorPackageCheck::NoSignature;
    if (!HasTrustedSignature(file) || signer != publisher)
        return TqorPackageCheck::BadSignature;
    // The version resource lies inside what Authenticode covers.
    if (aOfferedVersion.isEmpty() || GetFileVersion(aFile) != aOfferedVersion)
        return TqorPackageCheck::WrongVersion;
    return TqorPackageCheck::Valid;
}

} // namespace qor::platform
