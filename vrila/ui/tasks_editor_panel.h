#pragma once

// The task editor under the list: opened on a new or a stored task, its two due modes, the save
// into the loaded list, and the input it holds unsaved (asked about, or kept for the next start).

#include "tasks_draft.h"
#include "tasks_repeat.h"
#include "tasks_tags.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QTimeEdit;
class QWidget;
class TtasksTask;
class TtasksTaskList;
class TtasksTag;
struct TtasksEditorControls;

class TtasksEditorPanel : public QObject
{
    Q_OBJECT
public:
    enum class TDueDateMode { General, Exact };

    // The editor's controls, built with the window.
    struct TWidgets
    {
        QSplitter *Splitter = nullptr; // the list above, the editor below
        QFrame *Panel = nullptr;
        QLabel *Status = nullptr;
        QLineEdit *Summary = nullptr;
        QPlainTextEdit *Note = nullptr;
        QFrame *ExactPanel = nullptr;
        QFrame *GeneralPanel = nullptr;
        QDateEdit *Date = nullptr;
        QTimeEdit *Time = nullptr;
        QCheckBox *GeneralBox = nullptr;
        QRadioButton *GeneralExact = nullptr;
        QButtonGroup *Choices = nullptr;
        QComboBox *Repeat = nullptr; // the TtasksRepeatPreset choices; Custom opens the dialog
    };

    // `tags` is the window's tag checklist, made and dropped by the window. `showWindow` brings the
    // window up before a question about unsaved input.
    TtasksEditorPanel(const TWidgets &widgets, TtasksTaskList &list, const ItasksTagsControlerRef &tags,
                      std::function<void()> showWindow, QWidget *window);

    bool Editing() const { return FEditing; }
    bool Creating() const { return FCreating; }
    QString EditedTaskId() const { return FEditedTaskId; }

    // Opens the editor empty for a new task, the tags preset to the tab shown.
    void OpenNew(TtasksTag *groupTag);
    // Opens the editor on the stored task.
    void OpenTask(const TtasksTask &task);
    // Leaves edit mode, dropping what the editor holds; the editor is then empty and hidden.
    void Close();
    // Stores the editor's task; a refused save raises and leaves the editor as it is. Emits Saved.
    void Save();
    // The editor is open and holds input that differs from what it was opened with.
    bool HoldsChanges() const;
    // Before the editor's input would be dropped: asks whether to save it. False when the user
    // cancels (or the program is ending meanwhile); else the editor is closed, saved or not.
    bool Settle();
    // Brings back a draft kept at the last end, when the user takes it.
    void OfferKeptDraft();
    // At the end with unsaved input: kept beside the settings for the next start.
    void KeepUnsaved();

    void SetDueDateMode(TDueDateMode mode, bool reset = false);
    QDateTime DueDate() const;
    // The repeat rule the editor holds (null: none) and shows in its Repeat choice.
    TtasksRepeat Repeat() const { return FRepeat; }
    void SetRepeat(const TtasksRepeat &repeat);

    // The open editor keeps its ticks when the tags are loaded anew.
    void RetickTags(const QStringList &tagIds);

    // The editor's height in the splitter, kept while it is hidden.
    int Height() const;
    void SetHeight(int height) { FHeight = height; }
    // Shows the editor at its height again, as after the window was placed.
    void Reshow();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Edit mode or its kind changed.
    void StateChanged();
    // A task was stored from the editor.
    void Saved(const QString &id);

private:
    void SetEditMode(bool on);
    void Changed();
    void Show(bool shown);
    void Clear();
    void SetPickers(const QDateTime &value);
    void SetPickersToRoundedNow();
    TtasksEditorControls Controls() const;
    // Every field the editor holds, Repeat and Remind with them.
    TtasksDraft Held() const;
    void RememberOpened();
    // The user took a Repeat choice; Custom asks the dialog, and a cancelled one changes nothing.
    void RepeatChosen(int index);

    // Fills the "Remind" choice with the offsets and keeps them as opened.
    void SetRemind(const QList<int> &offsets);

    TWidgets W;
    // The "Remind" choice, made here beside the due date: when the task is announced.
    QComboBox *FRemind = nullptr;
    TtasksTaskList &FList;
    const ItasksTagsControlerRef &FTags;
    std::function<void()> FShowWindow;
    QWidget *FWindow;
    bool FEditing = false;
    bool FCreating = false;
    QString FEditedTaskId;
    int FHeight = 300;
    bool FSettingMode = false;
    // What the editor held when it was opened; none for a draft brought back, which is unsaved.
    std::optional<TtasksDraft> FOpened;
    TtasksRepeat FRepeat;
};
