#pragma once

// What the task editor holds, as a value: to tell whether the user changed anything since it was
// filled, and to keep it in a file when the program is ended with the text still unsaved (the
// terminate command, a system end), so the next start can offer it again.

#include "tasks_repeat.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

struct TtasksDraft
{
    bool Creating = true;
    QString TaskId; // the edited task; empty for a new one
    QString Summary;
    QString Note;
    QStringList TagIds; // the ticked tags, in the checklist's order
    bool ExactDue = false;
    int GeneralChoice = 0; // the general due choice, when not exact
    QDate DueDate;         // the pickers, when exact
    QTime DueTime;
    TtasksRepeat Repeat;
    // The reminder offsets chosen; none in a draft kept before the editor had the choice.
    std::optional<QList<int>> RemindBefore;
    bool operator==(const TtasksDraft &other) const = default;
};

// The draft file beside the settings file.
QString DraftFile();
// Written whole or not at all; false when it could not be written.
bool WriteDraft(const QString &file, const TtasksDraft &draft);
// A draft is what one person typed: a file larger than this is no draft (it would take seconds to
// show), and one that would be larger is not kept.
constexpr qint64 MostDraftBytes = 2 * 1024 * 1024;
// None when there is no file, or it does not hold a draft (too large, or not a regular file: a
// FIFO there never holds up the start).
std::optional<TtasksDraft> ReadDraft(const QString &file);
