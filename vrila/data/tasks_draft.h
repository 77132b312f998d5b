#pragma once

// What the task editor holds, as a value: to tell whether the user changed anything since it was
// filled, and to keep it in a file when the program is ended with the text still unsaved (the
// terminate command, a system end), so the next start can offer it again.

#include <QDate>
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
    bool operator==(const TtasksDraft &other) const = default;
};

// The draft file beside the settings file.
QString DraftFile();
// Written whole or not at all; false when it could not be written.
bool WriteDraft(const QString &file, const TtasksDraft &draft);
// None when there is no file, or it does not hold a draft.
std::optional<TtasksDraft> ReadDraft(const QString &file);
