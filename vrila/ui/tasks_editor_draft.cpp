/*
 * Converts between the task editor's controls and a TtasksDraft, and carries unsaved input across
 * a restart. ReadEditor snapshots the controls. FillEditor writes a draft back, calling the
 * caller's setExact first so the mode switch happens before the pickers or choice are set.
 * AskToSaveChanges and OfferDraft turn Ask's buttons into enum answers, and any other result
 * counts as Cancel or Undecided. KeepDraft writes to DraftFile at the end. TakeKeptDraft reads
 * that file at start, asks the user, and removes it once answered.
 */
#include "tasks_editor_draft.h"

#include "tasks_dates.h"
#include "tasks_dialogs.h"
#include "tasks_log.h"
#include "tasks_tags.h"
#include "tasks_tags_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QWidget>

TtasksDraft ReadEditor(const TtasksEditorControls &editor, bool creating, const QString &taskId)
{
    TtasksDraft draft;
    draft.Creating = creating;
    draft.TaskId = taskId;
    draft.Summary = editor.Summary->text();
    draft.Note = editor.Note->toPlainText();
    draft.TagIds = CheckedTagIds(*editor.Tags);
    // The mode is read from the general panel's visibility: hidden means the exact pickers are in
    // use.
    draft.ExactDue = editor.GeneralPanel->isHidden();
    // Only what the save would read counts: the pickers in general mode, the choice in exact mode
    // do not.
    if (draft.ExactDue) {
        draft.DueDate = editor.Date->date();
        draft.DueTime = editor.Time->time();
    } else {
        // checkedId is -1 when no choice is ticked. FillEditor then finds no button for -1 and
        // ticks nothing.
        draft.GeneralChoice = editor.Choices->checkedId();
    }
    return draft;
}

void FillEditor(const TtasksEditorControls &editor, const TtasksDraft &draft, const std::function<void(bool exact)> &setExact)
{
    editor.Summary->setText(draft.Summary);
    editor.Note->setPlainText(draft.Note);
    // CheckTagsOf takes one comma-joined string, so {"a","b"} is passed as "a,b".
    CheckTagsOf(*editor.Tags, draft.TagIds.join(QLatin1Char(',')));
    // Switching to general mode ticks the default choice, so the draft's own values are written
    // after it and win.
    setExact(draft.ExactDue);
    if (draft.ExactDue) {
        // An invalid date or time leaves whatever the picker already shows.
        if (draft.DueDate.isValid())
            editor.Date->setDate(draft.DueDate);
        if (draft.DueTime.isValid())
            editor.Time->setTime(draft.DueTime);
        return;
    }
    // "Exact" is no general choice: ticking it would switch the mode.
    if (draft.GeneralChoice != static_cast<int>(TtasksDueChoice::Exact))
        if (QAbstractButton *choice = editor.Choices->button(draft.GeneralChoice))
            choice->setChecked(true);
}

TtasksUnsavedAnswer AskToSaveChanges(QWidget *parent)
{
    // The box takes its title from the parent window, and has no title when there is no parent.
    switch (tasks::dialogs::Ask(parent, QMessageBox::Question, parent ? parent->windowTitle() : QString(),
                                QStringLiteral("Save changes to this task?"),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save)) {
    case QMessageBox::Save:
        return TtasksUnsavedAnswer::Save;
    case QMessageBox::Discard:
        return TtasksUnsavedAnswer::Discard;
    // Cancel, and a box that ends with no button, both fall here.
    default:
        return TtasksUnsavedAnswer::Cancel;
    }
}

TtasksDraftAnswer OfferDraft(QWidget *parent, const TtasksDraft &draft)
{
    QString summary = draft.Summary.simplified();
    // A 100-character summary becomes 79 characters plus an ellipsis, 80 in all.
    if (summary.size() > 80)
        summary = summary.left(79) + QChar(0x2026);
    const QString text =
        QStringLiteral("Vrila was ended while a task was being typed and not yet saved%1. Open it in the editor again?")
            .arg(summary.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(summary));
    switch (tasks::dialogs::Ask(parent, QMessageBox::Question, parent ? parent->windowTitle() : QString(), text,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return TtasksDraftAnswer::Restore;
    case QMessageBox::No:
        return TtasksDraftAnswer::Drop;
    default:
        return TtasksDraftAnswer::Undecided;
    }
}

void KeepDraft(const TtasksDraft &draft)
{
    // A failed write is only noted when a log exists; otherwise it goes unreported.
    if (!WriteDraft(DraftFile(), draft))
        if (TtasksLog *log = getLog())
            log->Log(QStringLiteral("Cannot keep the unsaved task in \"%1\"").arg(DraftFile()));
}

std::optional<TtasksDraft> TakeKeptDraft(QWidget *parent)
{
    const std::optional<TtasksDraft> draft = ReadDraft(DraftFile());
    if (!draft)
        return std::nullopt;
    const TtasksDraftAnswer answer = OfferDraft(parent, *draft);
    // The file is left in place, so the draft is offered again at the next start.
    if (answer == TtasksDraftAnswer::Undecided)
        return std::nullopt;
    // The file is removed for both Restore and Drop, so an answered draft is not offered again.
    QFile::remove(DraftFile());
    return answer == TtasksDraftAnswer::Restore ? draft : std::nullopt;
}
