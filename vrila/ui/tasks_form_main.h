#pragma once

#include "tasks_editor_panel.h"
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


QString ApplicationTitle(); // "Vrila - <tagline>"

class TtasksTray;
namespace tasks::sync {
class TtasksSyncRunner;
}
class TtasksReminderRun;
class TtasksUndoControls;

class TfrmTaskList : public QWidget, private TfrmTaskListUi
{
    Q_OBJECT
public:
    explicit TfrmTaskList(QWidget *parent = nullptr);
    ~TfrmTaskList() override;

    // The task list
    void ReloadTags();
    void ReloadTasks(TtasksTag *filter);
    TtasksTag *CurrentGroupTag() const;
    // Shows only the listed rows whose summary, note or tag names hold each word of the text.
    void Search(const QString &text);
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
    // The program ends without the window going (the display was lost): keeps what its
    // destruction would keep.
    void KeepAtAbruptEnd();

    // The editor
    TtasksEditorPanel &Editor() const { return *FEditor; }
    void EditTask(const TtasksTask *task);
    void SaveTask();
    QDateTime EditorDueDate() const;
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
    bool Editing() const;
    bool Creating() const;
    QString EditedTaskId() const;
    ItasksTagsControlerRef TagsControler() const { return FTagsControler; }
    TtasksListModel *ListModel() const { return FModel; }
    int TaskCount() const { return FList.Count(); }
    // The sync with the CalDAV server: its status line (Status, StatusChanged) and "Sync now" (SyncNow).
    tasks::sync::TtasksSyncRunner *SyncRunner() const { return FSync; }

public slots:
    void btnNewTaskClick();
    void btnEditClick();
    void btnSaveTaskClick();
    void btnCancelEditClick();
    // Escape in the editor: asks before unsaved input goes.
    void scCancelEditActivated();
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
    void itTraySyncNowClick();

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
    // The keyboard focus back in the list, on the task's row when it is listed.
    void FocusListRow(const QString &id);
    // Around a tag tab's or a search's change of the shown rows: the selection, the current row and
    // the row at the top, by list row, put back where they are still shown.
    void KeepListPlace();
    void RestoreListPlace();
    void AfterUndo(const TtasksUndoOutcome &outcome);
    // The task of the list's current row; empty when there is none.
    QString CurrentTaskId() const;
    // Selects the rows of these tasks that are shown, and makes the task's row current.
    void SelectTasks(const QStringList &ids, const QString &currentId);
    // Space: the boxes of the rows Delete deletes, the selected ones.
    void TickSelectedRows();
    // The sync wrote tasks: the list is read again, keeping the selection and the editor.
    void ReloadAfterSync();

    // The steps that can be undone; declared before the list that records into it.
    TtasksUndoHistory FUndo;
    // The loaded tasks; declared before the model that reads them.
    TtasksTaskList FList;
    TtasksListModel *FModel = nullptr;
    struct TListPlace
    {
        QList<int> Selected;
        int Current = -1, Top = -1;
    };
    TListPlace FListPlace;
    TtasksTray *FTray = nullptr;
    TtasksReminderRun *FReminders = nullptr;
    TtasksUndoControls *FUndoControls = nullptr;
    TtasksEditorPanel *FEditor = nullptr;
    tasks::sync::TtasksSyncRunner *FSync = nullptr;

    // State
    ItasksTagsControlerRef FTagsControler;
    QString FVersion;
    bool FPlaced = false; // shown at least once
    QRect FLeftPlace;     // outer geometry when the window last went to the tray
};
