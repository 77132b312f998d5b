/*
 * Keeps task texts as length-prefixed UTF-8 blocks and task date-times as milliseconds of the
 * local wall clock. A TtasksText holds one address in FBits. Its lowest bit says whether the text
 * owns a malloc'd block or points into a TtasksTextPool chunk. Copying always makes an owned block
 * through FromUtf8, and moving swaps the address. The pool carves four-aligned blocks out of 64
 * KiB chunks, and its Shared method dedups equal texts through a hash whose keys view the pool's
 * own bytes. TtasksDateTime stores Julian day times 86400000 plus the milliseconds into the day,
 * and builds a QDateTime only in ToDateTime.
 */
#include "tasks_tasks.h"

#include "qor_utils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr qint64 MsecsPerDay = 86400000;

qint64 WallMsecsFromParts(const QDate &date, const QTime &time)
{
    // Example: Julian day 2451545 at 12:00 gives 2451545 * 86400000 + 43200000 = 211813531200000.
    return date.toJulianDay() * MsecsPerDay + time.msecsSinceStartOfDay();
}
} // namespace

qint64 WallMsecsOf(const QDateTime &value)
{
    // Takes the date and time fields as they stand, with no zone conversion; callers convert to
    // local time first.
    return WallMsecsFromParts(value.date(), value.time());
}

namespace {
quint32 BlockSize(const char *block)
{
    quint32 size;
    // Copies the four length bytes rather than casting, so the read needs no alignment.
    std::memcpy(&size, block, sizeof size);
    return size;
}

// Room for a block: the length and the bytes.
size_t BlockBytes(QByteArrayView utf8)
{
    return sizeof(quint32) + static_cast<size_t>(utf8.size());
}

void WriteBlock(char *block, QByteArrayView utf8)
{
    const auto size = static_cast<quint32>(utf8.size());
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, utf8.data(), size);
}
} // namespace

TtasksText::TtasksText(const QString &text)
{
    // An empty QString leaves FBits at 0, so empty texts never allocate.
    if (!text.isEmpty())
        *this = FromUtf8(text.toUtf8());
}

TtasksText TtasksText::FromUtf8(QByteArrayView utf8)
{
    TtasksText result;
    if (utf8.isEmpty())
        return result;
    // One malloc holds both the length and the bytes, and the destructor releases it with
    // std::free.
    char *block = static_cast<char *>(std::malloc(BlockBytes(utf8)));
    if (!block)
        throw std::bad_alloc();
    WriteBlock(block, utf8);
    // malloc's alignment leaves the lowest bit clear, so the text counts as owning its block.
    result.FBits = reinterpret_cast<quintptr>(block);
    return result;
}

// Even a pooled text is copied into a fresh owned block, so the copy does not depend on the pool.
TtasksText::TtasksText(const TtasksText &other) : TtasksText(FromUtf8(other.Utf8())) {}

TtasksText &TtasksText::operator=(const TtasksText &other)
{
    // Builds the new block first; the move assignment then hands the old block to a temporary,
    // which frees it.
    if (this != &other)
        *this = FromUtf8(other.Utf8());
    return *this;
}

TtasksText &TtasksText::operator=(TtasksText &&other) noexcept
{
    // The old block goes to `other`, whose destructor releases it.
    std::swap(FBits, other.FBits);
    return *this;
}

TtasksText::~TtasksText()
{
    // Pooled blocks belong to the pool's chunks and are never freed here; for the empty text, free
    // gets a null pointer and does nothing.
    if (!(FBits & PooledBit))
        std::free(reinterpret_cast<char *>(FBits));
}

QByteArrayView TtasksText::Utf8() const
{
    const char *block = Block();
    if (!block)
        return {};
    // The view points into the block and stays valid only while this text, and for a pooled text
    // the pool, lives.
    return QByteArrayView(block + sizeof(quint32), BlockSize(block));
}

QString TtasksText::ToString() const
{
    const QByteArrayView utf8 = Utf8();
    return QString::fromUtf8(utf8.data(), utf8.size());
}

TtasksText TtasksTextPool::Add(QByteArrayView utf8)
{
    TtasksText result;
    if (utf8.isEmpty())
        return result;
    // Blocks start at multiples of four: the length reads aligned and the lowest address bit is free.
    const size_t needed = (BlockBytes(utf8) + 3) & ~size_t(3);
    char *block;
    constexpr size_t ChunkSize = 64 * 1024;
    // The threshold is 16384 bytes.
    if (needed > ChunkSize / 4) {
        // A long text gets a chunk of its own, so the current one is not left mostly empty.
        FChunks.push_back(std::make_unique<char[]>(needed));
        block = FChunks.back().get();
    } else {
        // On the first call FCapacity is 0, so any text opens a chunk; whatever tail the old chunk
        // still has is left unused.
        if (FUsed + needed > FCapacity) {
            FChunks.push_back(std::make_unique<char[]>(ChunkSize));
            FCurrent = FChunks.back().get();
            FUsed = 0;
            FCapacity = ChunkSize;
        }
        block = FCurrent + FUsed;
        FUsed += needed;
    }
    WriteBlock(block, utf8);
    // Chunk starts plus offsets that are multiples of four keep the lowest bit free for PooledBit.
    result.FBits = reinterpret_cast<quintptr>(block) | TtasksText::PooledBit;
    return result;
}

TtasksText TtasksTextPool::Shared(QByteArrayView utf8)
{
    TtasksText result;
    if (utf8.isEmpty())
        return result;
    auto found = FShared.constFind(utf8);
    if (found == FShared.constEnd()) {
        TtasksText added = Add(utf8);
        // The key views the pool's copy, not the caller's bytes, so it stays valid after the
        // caller's buffer is gone.
        const QByteArrayView key = added.Utf8();
        // The hash keeps the pooled address with its bit set; zeroing `added` leaves its
        // destructor nothing to do.
        found = FShared.insert(key, std::exchange(added.FBits, 0));
    }
    result.FBits = *found;
    return result;
}

void TtasksTextPool::Clear()
{
    // The hash goes first because its keys view chunk bytes; any text still taken from the pool
    // dangles after this.
    FShared.clear();
    FChunks.clear();
    FCurrent = nullptr;
    FUsed = FCapacity = 0;
}

TtasksDateTime::TtasksDateTime(const QDateTime &value)
{
    if (value.isNull())
        return;
    // Converts other zones to local time first, so a UTC value and the local value of the same
    // instant store the same reading.
    FMsecs = value.timeSpec() == Qt::LocalTime ? WallMsecsOf(value) : WallMsecsOf(value.toLocalTime());
}

QDateTime TtasksDateTime::ToDateTime() const
{
    if (IsNull())
        return QDateTime();
    qint64 day = FMsecs / MsecsPerDay;
    qint64 msecs = FMsecs % MsecsPerDay;
    // Floors instead of truncating: FMsecs = -1 gives day 0 and msecs -1 from the division,
    // corrected to day -1 and 86399999.
    if (msecs < 0) {
        msecs += MsecsPerDay;
        --day;
    }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

TtasksDateTime TtasksDateTime::FromDbText(QByteArrayView utf8)
{
    TtasksDateTime result;
    // Text that does not parse leaves the result null.
    if (const std::optional<TqorWallClock> read = ParseDbDateTime(utf8))
        result.FMsecs = WallMsecsFromParts(read->Date, read->Time);
    return result;
}
