#pragma once

#include "tasks_draft.h"
#include "tasks_form_main_ui.h"
#include "tasks_list_model.h"
#include "tasks_tags.h"
#include "tasks_task_list.h"
#include "tasks_tasks.h"
#include "tasks_transfer.h"
#include "tasks_undo.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>


QString ApplicationTitle(); // "Vrila - <tagline>"

class TtasksTray;
class TtasksReminderRun;
class TtasksUndoControls;
struct TtasksEditorControls;

class TfrmTaskList : public QWidget, private TfrmTaskListUi
{
    Q_OBJECT
public:
    enum class TDueDateMode { General, Exact };

    explicit TfrmTaskList(QWidget *parent = nullptr);
    ~TfrmTaskList() override;

    // The task list
    void ReloadTags();
    void ReloadTasks(TtasksTag *filter);
    TtasksTag *CurrentGroupTag() const;
    const TtasksTaskList &TaskList() const { return FList; }
    const TtasksTask *SelectedTask() const;
    bool IsNotified(const QString &id) const { return FList.IsNotified(id); }
    QList<QColor> TagColors(const TtasksTask &task) const;
    void MarkNotified(const QString &id);
    void CheckReminders(bool woke = false);
    void ShowReminder(const TtasksTask &task);
    void UpdateControls();
    bool ApplyTheme(const QString &name);
    // Ends the program as "Exit" does, whether the window is shown, hidden or minimized.
    static void Terminate();

    // The editor
    void SetEditMode(bool on);
    void ShowEditPanel(bool shown);
    void ClearEditor();
    void EditTask(const TtasksTask *task);
    void SaveTask();
    void PresetNewTaskTags();
    void CheckTagsOfTask(const TtasksTask &task);
    void SetDueDateMode(TDueDateMode mode, bool reset = false);
    QDateTime EditorDueDate() const;
    // The editor is open and holds input that differs from what it was opened with.
    bool EditorHoldsChanges() const;

    // Finishing, moving and deleting
    void ToggleTaskFinished(const TtasksTask *task);
    // "Done" on a reminder: finishes the task as its tick does, when it is still open.
    void FinishFromReminder(const QString &id);
    void MoveDueDates(const QStringList &ids, const QDateTime &due);
    void DeleteTask(const TtasksTask *task);
    void DeleteTasks(const QStringList &ids);

    const QStringList &SelectedIds() const { return FList.SelectedIds(); }
    const QStringList &NotifiedIds() const { return FList.NotifiedIds(); }
    bool Editing() const { return FEditing; }
    bool Creating() const { return FCreating; }
    QString EditedTaskId() const { return FEditedTaskId; }
    ItasksTagsControlerRef TagsControler() const { return FTagsControler; }
    TtasksListModel *ListModel() const { return FModel; }
    int TaskCount() const { return FList.Count(); }

public slots:
    void btnNewTaskClick();
    void btnEditClick();
    void btnSaveTaskClick();
    void btnCancelEditClick();
    void btnDeleteTaskClick();
    void btnRefreshTasksListClick();
    void btnMarkAsReadClick();
    void tabsGroupsClick();
    void treeTaskListClick();
    void treeTaskListDblClick();
    void itDuedateMoveClick(QAction *item);
    void itTrayShowListClick();
    void itExitClick();
    void notificationsTimer();
    void itPrintTasksClick();
    void itTreePDFExportClick();
    void itTreeHTMLExportClick();
    void itTrayExportCSVClick();
    void itTrayImportCSVClick();
    void ImportFile(TtasksFileFormat format);

    // Many tasks at once; the tray item "New Tasks..." runs the same.
    void btnTasksPoolClick();
    void itTrayTasksPoolClick();
    // The settings window; the tray item "Settings" runs the same.
    void btnSettingsClick();
    void itTraySettingsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void PlaceWindow();
    void FormDestroy();
    // The frame the user sees, window manager's frame included.
    QRect OuterGeometry() const;
    void StoreGeometry(const QRect &outer);
    void ConnectHandlers();
    void eventsShortCut(const QKeyEvent &key);
    struct TtasksReportLayout PrepareChecklist();
    void treeTaskListChecked(int row);
    void SelectionChanged(const class QItemSelection &selected, const class QItemSelection &deselected);
    // After a write, as after the reload it once was: nothing selected.
    void EndSelection();
    void tasklist_popupPopup(const QPoint &pos);
    void SetPickers(const QDateTime &value);
    void SetPickersToRoundedNow();
    // The keyboard focus back in the list, on the task's row when it is listed.
    void FocusListRow(const QString &id);
    int EditPanelHeight() const;
    TtasksEditorControls EditorControls() const;
    // Before the editor's input would be dropped: asks whether to save it. False when the user
    // cancels (or the program is ending meanwhile); else the editor is closed, saved or not.
    bool SettleUnsavedEdit();
    void OfferKeptDraft();
    void AfterUndo(const TtasksUndoOutcome &outcome);

    // The steps that can be undone; declared before the list that records into it.
    TtasksUndoHistory FUndo;
    // The loaded tasks; declared before the model that reads them.
    TtasksTaskList FList;
    TtasksListModel *FModel = nullptr;
    TtasksTray *FTray = nullptr;
    TtasksReminderRun *FReminders = nullptr;
    TtasksUndoControls *FUndoControls = nullptr;

    // State
    bool FEditing = false;
    QString FEditedTaskId;
    bool FCreating = false;
    ItasksTagsControlerRef FTagsControler;
    QString FVersion;
    int FEditTaskHeight = 300;
    bool FPlaced = false; // shown at least once
    QRect FLeftPlace;     // outer geometry when the window last went to the tray
    bool FSettingMode = false;
    // What the editor held when it was opened; none for a draft brought back, which is unsaved.
    std::optional<TtasksDraft> FEditorOpened;
};
