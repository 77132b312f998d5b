// The update service's answer as it comes off the wire: the SOAP envelope, then the answer text
// split into its items. Whatever the bytes, the reader returns a text or throws EqorSoapError.
#include "qor_soap.h"
#include "qor_update_check.h"
#include "qor_utils.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const QStringList items = SplitUpdateAnswer(ReadSoapResponse(body));
        if (items.size() >= 3)
            IsNewerVersion(QStringLiteral("1.2.0.0"), items.at(1));
    } catch (const EqorSoapError &) {
    }
    return 0;
}
