#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <limits>

// One row of the task list as the view sees it: its check mark and whether it is shown.
struct TtasksNode
{
    bool Checked = false;
    bool Visible = true;
    int Row = -1; // its place in the list, kept by the list
};

// A reading of the local wall clock, as the database stores it. Building a local QDateTime asks the
// system for the zone's offset, which costs more than the rest of a list row together; so the list
// keeps the reading and makes the QDateTime only when one is asked for (a painted row, a hint).
class TtasksDateTime
{
public:
    TtasksDateTime() = default;
    TtasksDateTime(const QDateTime &value); // NOLINT: stands in for a QDateTime
    // The stored text, read as DbTextToDateTime reads it; null when it is none.
    static TtasksDateTime FromDbText(QByteArrayView utf8);

    bool isNull() const { return FMsecs == NullValue; }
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

// One task in memory. Date-times are null for "none" (no due date, not finished).
class TtasksTask
{
public:
    bool Done() const { return FDone; }
    // Keeps the row's check mark in step; the caller repaints.
    void SetDone(bool value);
    // Sets the row's visible flag only; the list applies it when its update block ends.
    void SetVisible(bool value);

    QString Id;
    QString Summary;
    QString Note;
    TtasksDateTime Created;
    TtasksDateTime Due;
    TtasksDateTime Finished;
    bool Notified = false;
    TtasksNode *Node = nullptr;
    QString TagIds;

private:
    bool FDone = false;
};
