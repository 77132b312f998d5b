#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QDateTime>
#include <QString>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// A reading of the local wall clock, as the database stores it. Building a local QDateTime asks the
// system for the zone's offset, which costs more than the rest of a list row together; so the list
// keeps the reading and makes the QDateTime only when one is asked for (a painted row, a hint).
class TtasksDateTime
{
public:
    TtasksDateTime() = default;
    TtasksDateTime(const QDateTime &value); // NOLINT: stands in for a QDateTime
    // The stored text (ParseDbDateTime), without a QDateTime; null when it is none.
    static TtasksDateTime FromDbText(QByteArrayView utf8);

    bool IsNull() const { return FMsecs == NullValue; }
    operator QDateTime() const { return ToDateTime(); } // NOLINT
    QDateTime ToDateTime() const;
    // Milliseconds of the wall clock from the start of the Julian day count; compares without zones.
    qint64 WallMsecs() const { return FMsecs; }
    friend bool operator==(const TtasksDateTime &a, const TtasksDateTime &b) { return a.FMsecs == b.FMsecs; }

private:
    static constexpr qint64 NullValue = std::numeric_limits<qint64>::min();
    qint64 FMsecs = NullValue;
};

qint64 WallMsecsOf(const QDateTime &value);

class TtasksTextPool;

// A text kept as UTF-8. A list of years of tasks holds most of its memory in their ids, summaries
// and notes; as QStrings each costs a header and two bytes a letter in a heap block, plus 24 bytes
// in the record. The QString is made when a text is asked for. A text either owns a small block
// or lies in a TtasksTextPool, which must outlive it; a copy always owns its block.
class TtasksText
{
public:
    TtasksText() = default;
    TtasksText(const QString &text); // NOLINT: stands in for a QString
    static TtasksText FromUtf8(QByteArrayView utf8);
    TtasksText(const TtasksText &other);
    TtasksText(TtasksText &&other) noexcept : FBits(std::exchange(other.FBits, 0)) {}
    TtasksText &operator=(const TtasksText &other);
    TtasksText &operator=(TtasksText &&other) noexcept;
    ~TtasksText();

    bool IsEmpty() const { return !FBits; }
    QByteArrayView Utf8() const;
    QString ToString() const;
    operator QString() const { return ToString(); } // NOLINT
    friend bool operator==(const TtasksText &a, const TtasksText &b) { return a.Utf8() == b.Utf8(); }

private:
    friend class TtasksTextPool;
    static constexpr quintptr PooledBit = 1;
    const char *Block() const { return reinterpret_cast<const char *>(FBits & ~PooledBit); }
    // The block's address, its lowest bit set when the pool owns it; 0 for the empty text. A block
    // holds the length (a quint32) and then the bytes.
    quintptr FBits = 0;
};

// Holds the texts of one list load in a few large blocks, so a row's texts cost their bytes and
// no heap header each. Clear it only after every text taken from it is gone.
class TtasksTextPool
{
public:
    TtasksTextPool() = default;
    TtasksTextPool(const TtasksTextPool &) = delete;
    TtasksTextPool &operator=(const TtasksTextPool &) = delete;

    TtasksText Add(QByteArrayView utf8);
    // Equal texts share one copy: for values that repeat across rows, such as tag lists.
    TtasksText Shared(QByteArrayView utf8);
    void Clear();

private:
    std::vector<std::unique_ptr<char[]>> FChunks;
    char *FCurrent = nullptr; // the chunk that takes short texts
    size_t FUsed = 0;
    size_t FCapacity = 0;
    QHash<QByteArrayView, quintptr> FShared; // keys view the pool's own bytes
};

// One task in memory. Date-times are null for "none" (no due date, not finished).
class TtasksTask
{
public:
    bool Done() const { return FDone; }
    void SetDone(bool value) { FDone = value; }

    TtasksText Id;
    TtasksText Summary;
    TtasksText Note;
    TtasksDateTime Created;
    TtasksDateTime Due;
    TtasksDateTime Finished;
    TtasksText TagIds; // comma-separated

    bool Notified = false;
    bool Repeats = false; // has a repeat rule (TtasksTaskList::RepeatOf tells which)

private:
    bool FDone = false;
};
