/*
 * Builds the main window's widgets: a vertical splitter holds the task list panel above the editor
 * panel, and a fixed-height button row sits below it. The list panel has a title bar with Refresh
 * and Mark as Read, a hidden search field, the tree view over the given model, and tag tabs at the
 * bottom. SetupUi then adds the save, cancel and search shortcuts and the list's context menu with
 * its Import and Export submenu. It only creates, names and lays out widgets and stores them in
 * the TfrmTaskListUi members; it connects no signals, so the inheriting form wires the handlers
 * afterwards. The model must exist before the call, because the tree view takes it at once.
 */
#include "tasks_form_main_ui.h"

#include "tasks_dates.h"
#include "tasks_list_model.h"
#include "tasks_list_view.h"
#include "tasks_themes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {
// A named QFrame owned by the parent through Qt's parent-child rule; callers give it its layout
// and size limits.
QFrame *MakePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    return panel;
}
} // namespace

// The button is parented to the window, but adding it to a layout later reparents it to that
// layout's widget. The 24x24 icon size is a default that callers may lower; Refresh and Mark as
// Read use 16x16. StrongFocus lets the button take focus both by Tab and by click.
QToolButton *TfrmTaskListUi::MakeButton(QWidget *window, const QString &name, const QString &caption, const QString &glyph)
{
    auto *button = new QToolButton(window);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(Glyph(glyph));
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TfrmTaskListUi::SetupUi(QWidget *window, QAbstractItemModel *listModel)
{
    // The initial size only; zero margins and spacing on the root layout let the splitter and the
    // button row reach the window's edges.
    window->resize(525, 551);
    auto *root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Children cannot collapse, so neither the list nor the editor can be dragged down to zero
    // height. With stretch 1 in the root layout, the splitter takes all the height the 60-pixel
    // button row leaves.
    splitterEditTask = new QSplitter(Qt::Vertical, window);
    splitterEditTask->setObjectName(QStringLiteral("splitterEditTask"));
    splitterEditTask->setHandleWidth(5);
    splitterEditTask->setChildrenCollapsible(false);
    splitterEditTask->setOpaqueResize(true);
    root->addWidget(splitterEditTask, 1);

    // The list with its title bar and group tabs
    pnlTaskList = MakePanel(splitterEditTask, QStringLiteral("pnlTaskList"));
    auto *listLayout = new QVBoxLayout(pnlTaskList);
    listLayout->setContentsMargins(3, 3, 3, 3);
    listLayout->setSpacing(2);

    pnlTaskListTitle = MakePanel(pnlTaskList, QStringLiteral("pnlTaskListTitle"));
    pnlTaskListTitle->setMinimumHeight(24);
    auto *titleLayout = new QHBoxLayout(pnlTaskListTitle);
    titleLayout->setContentsMargins(2, 0, 0, 0);
    lblTaskListTitle = new QLabel(QStringLiteral("Task List"), pnlTaskListTitle);
    lblTaskListTitle->setObjectName(QStringLiteral("lblTaskListTitle"));
    QFont bold = lblTaskListTitle->font();
    bold.setBold(true);
    lblTaskListTitle->setFont(bold);
    titleLayout->addWidget(lblTaskListTitle);
    titleLayout->addStretch(1);
    // Both buttons show their text beside a 16-pixel icon. Fixed widths of 99 and 140 keep the two
    // title buttons from resizing with the window; the stretch before them pushes them to the
    // right edge.
    btnRefreshTasksList = MakeButton(window, QStringLiteral("btnRefreshTasksList"), QStringLiteral("Refresh"), QStringLiteral("refresh_24"));
    btnRefreshTasksList->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnRefreshTasksList->setIconSize(QSize(16, 16));
    btnRefreshTasksList->setFixedWidth(99);
    btnMarkAsRead = MakeButton(window, QStringLiteral("btnMarkAsRead"), QStringLiteral("Mark as Read"), QStringLiteral("cancel_24"));
    btnMarkAsRead->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnMarkAsRead->setIconSize(QSize(16, 16));
    btnMarkAsRead->setFixedWidth(140);
    titleLayout->addWidget(btnRefreshTasksList);
    titleLayout->addWidget(btnMarkAsRead);
    listLayout->addWidget(pnlTaskListTitle);

    // The search field starts hidden. The Ctrl+F shortcut belongs to the window, so it fires
    // wherever focus is inside the window, but nothing is connected to it here.
    edSearch = new TtasksSearchField(pnlTaskList);
    edSearch->hide();
    listLayout->addWidget(edSearch);
    scSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    scSearch->setObjectName(QStringLiteral("scSearch"));

    // A flat list shown in a tree view: there is no root decoration and no expanding. Whole rows
    // are selected, with Shift and Ctrl for many rows. No edit triggers means changes go through
    // the editor panel only. The custom context menu policy makes the view emit
    // customContextMenuRequested instead of showing a menu itself. Mouse tracking delivers moves
    // without a pressed button.
    treeTaskList = new TtasksTreeView(pnlTaskList);
    treeTaskList->setObjectName(QStringLiteral("treeTaskList"));
    treeTaskList->setAccessibleName(QStringLiteral("Task list"));
    treeTaskList->setModel(listModel);
    treeTaskList->setItemDelegate(new TtasksListDelegate(treeTaskList));
    treeTaskList->setHeaderHidden(true);
    treeTaskList->setRootIsDecorated(false);
    treeTaskList->setUniformRowHeights(true);
    treeTaskList->setItemsExpandable(false);
    treeTaskList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeTaskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeTaskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeTaskList->setContextMenuPolicy(Qt::CustomContextMenu);
    treeTaskList->setMouseTracking(true);
    // The header is hidden, but its section modes still set the column widths. The checkbox column
    // is fixed at 30 and the due column is fixed at what SizeDueColumn gives, for example D. With
    // the last section not stretched, the summary column takes the rest: in a 400-pixel view it
    // gets 370 - D.
    treeTaskList->header()->setStretchLastSection(false);
    treeTaskList->header()->setSectionResizeMode(colCheckbox, QHeaderView::Fixed);
    treeTaskList->header()->setSectionResizeMode(colSummary, QHeaderView::Stretch);
    treeTaskList->header()->setSectionResizeMode(colDueDate, QHeaderView::Fixed);
    treeTaskList->header()->resizeSection(colCheckbox, 30);
    treeTaskList->SizeDueColumn();
    listLayout->addWidget(treeTaskList, 1);

    tabsGroups = new QTabBar(pnlTaskList);
    tabsGroups->setObjectName(QStringLiteral("tabsGroups"));
    tabsGroups->setAccessibleName(QStringLiteral("Tag groups"));
    // The tabs sit under the list with their tips pointing down; not expanding keeps each tab at
    // its natural width instead of filling the bar.
    tabsGroups->setShape(QTabBar::RoundedSouth);
    tabsGroups->setExpanding(false);
    tabsGroups->setDrawBase(false);
    tabsGroups->setFocusPolicy(Qt::StrongFocus);
    listLayout->addWidget(tabsGroups);

    // The editor
    pnlEditTask = MakePanel(splitterEditTask, QStringLiteral("pnlEditTask"));
    pnlEditTask->setFrameShape(QFrame::StyledPanel);
    auto *edit = new QVBoxLayout(pnlEditTask);
    edit->setContentsMargins(6, 4, 6, 4);
    edit->setSpacing(3);
    lblEditStatus = new QLabel(pnlEditTask);
    lblEditStatus->setObjectName(QStringLiteral("lblEditStatus"));
    lblEditStatus->setFont(bold);
    edit->addWidget(lblEditStatus);

    // The label is added to the editor layout before the caller adds its field, so each caption
    // sits above its field. The caption also becomes the field's accessible name.
    auto addLabel = [&](const QString &name, const QString &caption, QWidget *buddy) {
        auto *label = new QLabel(caption, pnlEditTask);
        label->setObjectName(name);
        label->setBuddy(buddy);
        buddy->setAccessibleName(caption);
        edit->addWidget(label);
        return label;
    };
    edTaskSummary = new QLineEdit(pnlEditTask);
    edTaskSummary->setObjectName(QStringLiteral("edTaskSummary"));
    edTaskSummary->setMaxLength(std::numeric_limits<int>::max()); // nothing the user typed may be cut
    addLabel(QStringLiteral("lblTaskSummary"), QStringLiteral("Summary"), edTaskSummary);
    edit->addWidget(edTaskSummary);

    edTaskNote = new QPlainTextEdit(pnlEditTask);
    edTaskNote->setObjectName(QStringLiteral("edTaskNote"));
    edTaskNote->setMinimumHeight(60);
    // Tab leaves the note instead of inserting a tab character, so keyboard users can move on to
    // the tags.
    edTaskNote->setTabChangesFocus(true);
    addLabel(QStringLiteral("lblTaskNotes"), QStringLiteral("Note"), edTaskNote);
    // Stretch 1 gives the note all the editor's spare height; the tags tree stays between 60 and
    // 90 pixels.
    edit->addWidget(edTaskNote, 1);

    vtTags = new QTreeView(pnlEditTask);
    vtTags->setObjectName(QStringLiteral("vtTags"));
    vtTags->setMinimumHeight(60);
    vtTags->setMaximumHeight(90);
    addLabel(QStringLiteral("lblTags"), QStringLiteral("Tags"), vtTags);
    edit->addWidget(vtTags);

    // Two panels share this row: the exact date, time and General Date box, and the general radio
    // choices. Both are built and added here; nothing in SetupUi hides either one.
    pnlDateTime = MakePanel(pnlEditTask, QStringLiteral("pnlDateTime"));
    pnlDateTime->setMinimumHeight(34);
    auto *dateLayout = new QHBoxLayout(pnlDateTime);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    addLabel(QStringLiteral("lblTaskDueDatetime"), QStringLiteral("Due Date Time"), pnlDateTime);
    edit->addWidget(pnlDateTime);

    pnlExactDateTime = MakePanel(pnlDateTime, QStringLiteral("pnlExactDateTime"));
    auto *exact = new QHBoxLayout(pnlExactDateTime);
    exact->setContentsMargins(0, 0, 0, 0);
    edTaskDueDate = new QDateEdit(pnlExactDateTime);
    edTaskDueDate->setObjectName(QStringLiteral("edTaskDueDate"));
    edTaskDueDate->setAccessibleName(QStringLiteral("Due date"));
    edTaskDueDate->setCalendarPopup(true);
    edTaskDueDate->setMinimumWidth(119);
    edTaskDueTime = new QTimeEdit(pnlExactDateTime);
    edTaskDueTime->setObjectName(QStringLiteral("edTaskDueTime"));
    edTaskDueTime->setAccessibleName(QStringLiteral("Due time"));
    edTaskDueTime->setDisplayFormat(LongTimeFormat());
    edTaskDueTime->setMinimumWidth(98);
    cbxGeneralDatetime = new QCheckBox(QStringLiteral("General Date"), pnlExactDateTime);
    cbxGeneralDatetime->setObjectName(QStringLiteral("cbxGeneralDatetime"));
    exact->addWidget(edTaskDueDate);
    exact->addWidget(edTaskDueTime);
    exact->addWidget(cbxGeneralDatetime);
    exact->addStretch(1);
    dateLayout->addWidget(pnlExactDateTime);

    pnlGeneralDateTime = MakePanel(pnlDateTime, QStringLiteral("pnlGeneralDateTime"));
    auto *general = new QHBoxLayout(pnlGeneralDateTime);
    general->setContentsMargins(0, 0, 0, 0);
    // The group is owned by the window because QButtonGroup is not a widget. Each radio's id is
    // its TtasksDueChoice cast to int, so checkedId() casts straight back to the choice. A
    // QButtonGroup is exclusive by default, so only one choice can be checked at a time.
    FGeneralChoices = new QButtonGroup(window);
    auto addChoice = [&](const QString &name, const QString &caption, TtasksDueChoice choice) {
        auto *radio = new QRadioButton(caption, pnlGeneralDateTime);
        radio->setObjectName(name);
        FGeneralChoices->addButton(radio, static_cast<int>(choice));
        general->addWidget(radio);
        return radio;
    };
    rbGeneralUnplanned = addChoice(QStringLiteral("rbGeneralUnplanned"), QStringLiteral("Unplanned"), TtasksDueChoice::Unplanned);
    rbGeneralHour = addChoice(QStringLiteral("rbGeneralHour"), QStringLiteral("Hour"), TtasksDueChoice::Hour);
    rbGeneral4Hours = addChoice(QStringLiteral("rbGeneral4Hours"), QStringLiteral("4 Hours"), TtasksDueChoice::FourHours);
    rbGeneralTomorrow = addChoice(QStringLiteral("rbGeneralTomorrow"), QStringLiteral("Tomorrow"), TtasksDueChoice::Tomorrow);
    rbGeneralExact = addChoice(QStringLiteral("rbGeneralExact"), QStringLiteral("Exact"), TtasksDueChoice::Exact);
    general->addStretch(1);
    dateLayout->addWidget(pnlGeneralDateTime);

    pnlRepeat = MakePanel(pnlEditTask, QStringLiteral("pnlRepeat"));
    auto *repeat = new QHBoxLayout(pnlRepeat);
    repeat->setContentsMargins(0, 0, 0, 0);
    cbTaskRepeat = new QComboBox(pnlRepeat);
    cbTaskRepeat->setObjectName(QStringLiteral("cbTaskRepeat"));
    cbTaskRepeat->setAccessibleName(QStringLiteral("Repeat"));
    // The & makes Alt+R a mnemonic that moves focus to the combo, its buddy. The combo's entries
    // are not filled here.
    auto *repeatLabel = new QLabel(QStringLiteral("&Repeat"), pnlRepeat);
    repeatLabel->setObjectName(QStringLiteral("lblTaskRepeat"));
    repeatLabel->setBuddy(cbTaskRepeat);
    repeat->addWidget(repeatLabel);
    repeat->addWidget(cbTaskRepeat);
    repeat->addStretch(1);
    edit->addWidget(pnlRepeat);

    // The list is at index 0 and the editor at index 1. Stretch factors 1 and 0 give any growth of
    // the splitter to the list, while the editor keeps its height.
    splitterEditTask->addWidget(pnlTaskList);
    splitterEditTask->addWidget(pnlEditTask);
    splitterEditTask->setStretchFactor(0, 1);
    splitterEditTask->setStretchFactor(1, 0);

    // The button row
    pnlButtons = MakePanel(window, QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(60);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(1, 1, 1, 1);
    buttons->setSpacing(1);
    btnNewTask = MakeButton(window, QStringLiteral("btnNewTask"), QStringLiteral("New"), QStringLiteral("new_24"));
    btnEdit = MakeButton(window, QStringLiteral("btnEdit"), QStringLiteral("Edit"), QStringLiteral("edit_24"));
    btnSaveTask = MakeButton(window, QStringLiteral("btnSaveTask"), QStringLiteral("Save"), QStringLiteral("save_24"));
    btnCancelEdit = MakeButton(window, QStringLiteral("btnCancelEdit"), QStringLiteral("Cancel"), QStringLiteral("cancel_24"));
    btnDeleteTask = MakeButton(window, QStringLiteral("btnDeleteTask"), QStringLiteral("Delete"), QStringLiteral("delete_24"));
    btnSettings = MakeButton(window, QStringLiteral("btnSettings"), QStringLiteral("Settings"), QStringLiteral("settings_24"));
    btnTasksPool = MakeButton(window, QStringLiteral("btnTasksPool"), QStringLiteral("Multi"), QStringLiteral("checklist_24"));
    btnTasksPool->setToolTip(QStringLiteral("Quickly create large number of tasks. Also good for importing tasks."));
    // The seven buttons share one look: text under a 70x58 icon, drawn flat until hovered
    // (autoRaise). The stretch added after them keeps them packed to the left.
    for (QToolButton *button : {btnNewTask, btnEdit, btnSaveTask, btnCancelEdit, btnDeleteTask, btnSettings, btnTasksPool}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(70, 58);
        button->setAutoRaise(true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    root->addWidget(pnlButtons);

    // Ctrl+Enter is listed apart from Ctrl+Return because Qt gives the keypad Enter key its own
    // code. A window-level QShortcut fires from any child that has focus.
    scSaveTask = new QShortcut(window);
    scSaveTask->setObjectName(QStringLiteral("scSaveTask"));
    scSaveTask->setKeys({QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                         QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    scCancelEdit = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    scCancelEdit->setObjectName(QStringLiteral("scCancelEdit"));
    btnNewTask->setToolTip(QStringLiteral("New task (Ctrl+N, Ctrl+Shift+Q)"));
    btnSaveTask->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    btnCancelEdit->setToolTip(QStringLiteral("Cancel (Esc)"));

    // The list's context menu

    auto addItem = [](QMenu *menu, const QString &name, const QString &caption, const QString &glyph) {
        QAction *action = menu->addAction(Glyph(glyph), caption);
        action->setObjectName(name);
        return action;
    };
    tasklist_popup = new QMenu(window);
    tasklist_popup->setObjectName(QStringLiteral("tasklist_popup"));
    itTreeNewTask = addItem(tasklist_popup, QStringLiteral("itTreeNewTask"), QStringLiteral("New Task"), QStringLiteral("new_24"));
    // Shown in the menu; the keys themselves are the window's, which work while the menu is closed.
    itTreeNewTask->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)});
    // Some platforms hide shortcuts in context menus unless told to show them, so this line makes
    // the listed keys appear.
    itTreeNewTask->setShortcutVisibleInContextMenu(true);
    itTreeNewTask->setToolTip(QStringLiteral("New task (Ctrl+N, Ctrl+Shift+Q)"));
    itTreeEditTask = addItem(tasklist_popup, QStringLiteral("itTreeEditTask"), QStringLiteral("Edit Task"), QStringLiteral("edit_24"));
    itTreeDeleteTask =
        addItem(tasklist_popup, QStringLiteral("itTreeDeleteTask"), QStringLiteral("Delete Task"), QStringLiteral("delete_24"));
    itTreePDFExport =
        addItem(tasklist_popup, QStringLiteral("itTreePDFExport"), QStringLiteral("Export to PDF..."), QStringLiteral("export_pdf_24"));
    itTreePDFExport->setToolTip(QStringLiteral("Exports selected tasks to PDF file."));
    itTreeHTMLExport = addItem(tasklist_popup, QStringLiteral("itTreeHTMLExport"), QStringLiteral("Export to HTML..."),
                               QStringLiteral("export_html_24"));
    itTreeHTMLExport->setToolTip(QStringLiteral("Exports selected tasks to HTML file."));
    itTreeICalExport = addItem(tasklist_popup, QStringLiteral("itTreeICalExport"), QStringLiteral("Export to iCalendar..."),
                               QStringLiteral("export_csv_24"));
    itTreeICalExport->setToolTip(QStringLiteral("Exports selected tasks to an iCalendar (.ics) file."));
    itTreeTodoTxtExport = addItem(tasklist_popup, QStringLiteral("itTreeTodoTxtExport"), QStringLiteral("Export to todo.txt..."),
                                  QStringLiteral("export_csv_24"));
    itTreeTodoTxtExport->setToolTip(QStringLiteral("Exports selected tasks to a todo.txt file."));
    itPrintTasks = addItem(tasklist_popup, QStringLiteral("itPrintTasks"), QStringLiteral("Print Tasks..."), QStringLiteral("print_24"));
    itPrintTasks->setToolTip(QStringLiteral("Shows print preview of selected tasks."));
    // A QMenu shows its actions' tooltips only after setToolTipsVisible(true); the submenu below
    // repeats this for its own items.
    tasklist_popup->setToolTipsVisible(true);
    tasklist_popup->addSeparator();
    itDatemoveImmediately =
        addItem(tasklist_popup, QStringLiteral("itDatemoveImmediately"), QStringLiteral("Immediately"), QStringLiteral("1hour_24"));
    itDatemoveToday = addItem(tasklist_popup, QStringLiteral("itDatemoveToday"), QStringLiteral("Today"), QStringLiteral("4hour_24"));
    itDatemoveTomorrow =
        addItem(tasklist_popup, QStringLiteral("itDatemoveTomorrow"), QStringLiteral("Tomorrow"), QStringLiteral("24hour_24"));
    tasklist_popup->addSeparator();
    itDatemoveUnplanned = addItem(tasklist_popup, QStringLiteral("itDatemoveUnplanned"), QStringLiteral("Unplanned"),
                                  QStringLiteral("unplanned_hour_24"));
    // The tray's imports and exports, for desktops without a tray.
    tasklist_popup->addSeparator();
    // The submenu's own action gets a name too, so the Import and Export entry can be found like
    // the other items.
    mnuTreeTransfer = tasklist_popup->addMenu(Glyph(QStringLiteral("import_csv_24")), QStringLiteral("Import and Export"));
    mnuTreeTransfer->setObjectName(QStringLiteral("mnuTreeTransfer"));
    mnuTreeTransfer->menuAction()->setObjectName(QStringLiteral("itTreeTransfer"));
    itTreeImportCSV = addItem(mnuTreeTransfer, QStringLiteral("itTreeImportCSV"), QStringLiteral("Import CSV -> DB..."),
                              QStringLiteral("import_csv_24"));
    itTreeExportCSV = addItem(mnuTreeTransfer, QStringLiteral("itTreeExportCSV"), QStringLiteral("Export DB -> CSV..."),
                              QStringLiteral("export_csv_24"));
    mnuTreeTransfer->addSeparator();
    itTreeImportICal = addItem(mnuTreeTransfer, QStringLiteral("itTreeImportICal"), QStringLiteral("Import iCalendar (.ics)..."),
                               QStringLiteral("import_csv_24"));
    itTreeExportICal = addItem(mnuTreeTransfer, QStringLiteral("itTreeExportICal"), QStringLiteral("Export to iCalendar (.ics)..."),
                               QStringLiteral("export_csv_24"));
    itTreeExportICal->setToolTip(QStringLiteral("Exports every task to an iCalendar (.ics) file."));
    itTreeImportTodoTxt = addItem(mnuTreeTransfer, QStringLiteral("itTreeImportTodoTxt"), QStringLiteral("Import todo.txt..."),
                                  QStringLiteral("import_csv_24"));
    itTreeExportTodoTxt = addItem(mnuTreeTransfer, QStringLiteral("itTreeExportTodoTxt"), QStringLiteral("Export to todo.txt..."),
                                  QStringLiteral("export_csv_24"));
    itTreeExportTodoTxt->setToolTip(QStringLiteral("Exports every task to a todo.txt file."));
    mnuTreeTransfer->setToolTipsVisible(true);

    // The move items' tags: 1 to 3 are the general choices of the same number, 4 is "Unplanned".
    int tag = 1;
    // The tag rises after each use, giving Immediately 1, Today 2, Tomorrow 3 and Unplanned 4 as
    // int data. The order of this list fixes the numbers, so reordering it changes the number each
    // item carries.
    for (QAction *item : {itDatemoveImmediately, itDatemoveToday, itDatemoveTomorrow, itDatemoveUnplanned})
        item->setData(tag++);
}
