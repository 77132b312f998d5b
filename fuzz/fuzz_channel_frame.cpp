// The channel's frame reader fed as a connection feeds it: the bytes arrive in pieces of
// changing size and are read again after each. Once bad, a connection stays bad; a message is
// never followed by more; and a message read once encodes back to what it decodes from.
#include "qor_channel.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void Check(bool aHolds)
{
    if (!aHolds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QByteArray received;
    TqorFrameRead last = TqorFrameRead::Incomplete;
    qsizetype at = 0;
    qsizetype piece = 1;
    while (at < bytes.size()) {
        const qsizetype take = std::min(piece, bytes.size() - at);
        received += bytes.mid(at, take);
        at += take;
        piece = piece % 7 + 1;
        TqorMessage message;
        const TqorFrameRead read = ReadFrame(received, message);
        Check(last != TqorFrameRead::Bad || read == TqorFrameRead::Bad);
        Check(last != TqorFrameRead::Message || read == TqorFrameRead::Bad);
        if (read == TqorFrameRead::Message) {
            const QByteArray encoded = message.Encode();
            const auto again = TqorMessage::Decode(encoded);
            Check(again.has_value() && again->Encode() == encoded);
            TextToList(message.Bytes(QStringLiteral("Params")));
            ListValue(TextToList(message.Bytes(QStringLiteral("Data"))), QStringLiteral("version"));
        }
        last = read;
    }
    return 0;
}
