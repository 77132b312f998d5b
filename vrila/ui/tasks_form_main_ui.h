/*
 * Declares every widget, shortcut and popup action of the main window as a protected pointer, so a
 * derived window can reach them directly. Each pointer starts out null and gets its object only
 * from SetupUi. SetupUi takes the window to build into and the item model the task list shows.
 * MakeButton is the private helper SetupUi can use for the tool buttons.
 */
#pragma once

#include <QString>

class QAbstractItemModel;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QShortcut;
class QSplitter;
class QTabBar;
class QTimeEdit;
class QToolButton;
class QTreeView;
class QWidget;
class TtasksSearchField;
class TtasksTreeView;

// The main window's controls as designed, built in one place; the window only wires them.
class TfrmTaskListUi
{
public:
    // Must run before any member below is touched, since all of them are null until it builds them
    // into window and attaches listModel.
    void SetupUi(QWidget *window, QAbstractItemModel *listModel);

protected:
    QFrame *pnlTaskList = nullptr;
    QFrame *pnlTaskListTitle = nullptr;
    QLabel *lblTaskListTitle = nullptr;
    QToolButton *btnRefreshTasksList = nullptr;
    QToolButton *btnMarkAsRead = nullptr;
    TtasksTreeView *treeTaskList = nullptr;
    QTabBar *tabsGroups = nullptr;
    QSplitter *splitterEditTask = nullptr;
    QFrame *pnlEditTask = nullptr;
    QLabel *lblEditStatus = nullptr;
    QLineEdit *edTaskSummary = nullptr;
    QPlainTextEdit *edTaskNote = nullptr;
    QTreeView *vtTags = nullptr;
    QFrame *pnlDateTime = nullptr;
    QFrame *pnlExactDateTime = nullptr;
    QFrame *pnlGeneralDateTime = nullptr;
    QDateEdit *edTaskDueDate = nullptr;
    QTimeEdit *edTaskDueTime = nullptr;
    QCheckBox *cbxGeneralDatetime = nullptr;
    QRadioButton *rbGeneralUnplanned = nullptr;
    QRadioButton *rbGeneralHour = nullptr;
    QRadioButton *rbGeneral4Hours = nullptr;
    QRadioButton *rbGeneralTomorrow = nullptr;
    QRadioButton *rbGeneralExact = nullptr;
    QFrame *pnlRepeat = nullptr;
    QComboBox *cbTaskRepeat = nullptr;
    // A QButtonGroup, not a widget: it groups buttons but draws nothing.
    QButtonGroup *FGeneralChoices = nullptr;
    QFrame *pnlButtons = nullptr;
    QToolButton *btnNewTask = nullptr;
    QToolButton *btnEdit = nullptr;
    QToolButton *btnSaveTask = nullptr;
    QToolButton *btnCancelEdit = nullptr;
    QToolButton *btnDeleteTask = nullptr;
    QToolButton *btnSettings = nullptr;
    QToolButton *btnTasksPool = nullptr;
    // Keys of the editor: Ctrl+S and Ctrl+Enter save, Escape cancels.
    QShortcut *scSaveTask = nullptr;
    QShortcut *scCancelEdit = nullptr;
    // Ctrl+F style access to the search field goes through scSearch, declared next to it.
    TtasksSearchField *edSearch = nullptr;
    QShortcut *scSearch = nullptr;

    // The task list's context menu; the itTree*, itDatemove* and itPrintTasks actions and the
    // mnuTreeTransfer submenu all belong to this popup.
    QMenu *tasklist_popup = nullptr;
    QAction *itTreeNewTask = nullptr;
    QAction *itTreeEditTask = nullptr;
    QAction *itTreeDeleteTask = nullptr;
    QAction *itTreePDFExport = nullptr;
    QAction *itTreeHTMLExport = nullptr;
    QAction *itTreeICalExport = nullptr;
    QAction *itTreeTodoTxtExport = nullptr;
    QAction *itPrintTasks = nullptr;
    QAction *itDatemoveImmediately = nullptr;
    QAction *itDatemoveToday = nullptr;
    QAction *itDatemoveTomorrow = nullptr;
    QAction *itDatemoveUnplanned = nullptr;
    QMenu *mnuTreeTransfer = nullptr;
    QAction *itTreeImportCSV = nullptr;
    QAction *itTreeExportCSV = nullptr;
    QAction *itTreeImportICal = nullptr;
    QAction *itTreeExportICal = nullptr;
    QAction *itTreeImportTodoTxt = nullptr;
    QAction *itTreeExportTodoTxt = nullptr;


private:
    // Private, so only members of this class can call it; it builds one tool button from a caption
    // and a glyph name.
    QToolButton *MakeButton(QWidget *window, const QString &name, const QString &caption, const QString &glyph);
};
