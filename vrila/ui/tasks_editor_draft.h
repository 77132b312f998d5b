#pragma once

// The task editor's input as a draft: read from its controls and put back into them, the question
// before unsaved input would be dropped, and the offer of a draft kept at the last end.

#include "tasks_draft.h"

#include <functional>

class ItasksTagsControler;
class QButtonGroup;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;
class QWidget;

struct TtasksEditorControls
{
    QLineEdit *Summary = nullptr;
    QPlainTextEdit *Note = nullptr;
    ItasksTagsControler *Tags = nullptr;
    QWidget *GeneralPanel = nullptr; // shown: a general due choice; hidden: the exact pickers
    QButtonGroup *Choices = nullptr;
    QDateEdit *Date = nullptr;
    QTimeEdit *Time = nullptr;
};

TtasksDraft ReadEditor(const TtasksEditorControls &editor, bool creating, const QString &taskId);
// `setExact` switches the due mode as the editor does it; the draft's choice or pickers follow.
void FillEditor(const TtasksEditorControls &editor, const TtasksDraft &draft, const std::function<void(bool exact)> &setExact);


enum class TtasksUnsavedAnswer { Save, Discard, Cancel };
// "Save changes to this task?" with Save, Discard and Cancel; a box that goes without an answer
// (closed, or the program ending) cancels.
TtasksUnsavedAnswer AskToSaveChanges(QWidget *parent);
enum class TtasksDraftAnswer { Restore, Drop, Undecided };
// Offers the draft kept at the last end. Undecided when the box went without an answer (the
// program was asked to end meanwhile).
TtasksDraftAnswer OfferDraft(QWidget *parent, const TtasksDraft &draft);

// Keeps unsaved input for the next start (DraftFile); a failure is logged.
void KeepDraft(const TtasksDraft &draft);
// The draft kept at the last end, when there is one and the user takes it; the file goes once
// the user has answered either way, and stays when the box went without an answer.
std::optional<TtasksDraft> TakeKeptDraft(QWidget *parent);
