/*
 * Builds and runs the main task window: a splitter with the filtered task list and its tag-group
 * tabs above a task editor, plus a row of buttons, a list context menu and a tray menu.
 * ReloadTasks queries the database and fills TtasksListModel inside an update bracket. It keeps
 * each task in FTasksByNode (which owns it) and FTasksById, then hides the rows the current tag
 * tab filters out. Editing is a mode: SetEditMode clears the editor, and SaveTask writes the task
 * row and then its tag links before reloading. FSelectedIds follows the view's selection and
 * drives the due-date moves. Window geometry is read from settings when shown and written back on
 * destruction.
 */
#include "tasks_form_main.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "qor_version.h"
#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_errors.h"
#include "tasks_list_view.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_themes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

namespace {
// Tasks finished today stay listed; the finish time is local, so "today" must be the local date.
const QString SelectTasksSQL = QStringLiteral(
    "select ts.*, group_concat(tt.tagid) as tagsids from tasks ts left join tags_tasks tt on ts.taskid=tt.taskid "
    "where ts.finisheddt isnull or date(ts.finisheddt)=:today group by ts.taskid  order by case when ts.finisheddt "
    "is null then 0 else 1 end, ts.finisheddt asc, case when ts.duedt is null then 1 else 0 end, ts.duedt asc, case "
    "when ts.createddt is null then 1 else 0 end, ts.createddt desc");

// Icons come from the resource tree, e.g. "new_24" resolves to ":/icons/new_24.svg".
QIcon Glyph(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

// The object name is what stylesheets and settings-free lookups can address the panel by.
QFrame *MakePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    return panel;
}

// The client geometry that gives the window the outer geometry wanted, with the frame it has now.
QRect InnerGeometry(const QRect &outer, const QRect &frame, const QRect &client, const QSize &minimum)
{
    // The margins are the frame's thickness on each side. For a frame at (100,50)-(607,650) around
    // a client at (108,80)-(599,642), they come to 8, 30, 8 and 8.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // Continuing the example, an outer rect of (200,100) 500x600 becomes a client rect of
    // (208,130) 484x562.
    QRect inner = outer.marginsRemoved(margins);
    // Too small a stored size is raised to the minimum without moving the top-left corner.
    inner.setSize(inner.size().expandedTo(minimum));
    return inner;
}

// While the window is shown, calls back whenever its frame margins change once it is on the screen:
// an X11 window manager adds its frame only after mapping, sometimes after the first expose.
class TFrameWatch : public QObject
{
public:
    // The margins at construction are the baseline, so the first callback fires only when they
    // differ from what the window had then.
    TFrameWatch(QWindow *window, QObject *owner, std::function<void()> changed)
        : QObject(owner), FWindow(window), FMargins(window->frameMargins()), FChanged(std::move(changed))
    {
        window->installEventFilter(this);
    }

protected:
    // Always returns false, so the watched window still receives every event it filters.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FWindow)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            // Hiding ends the watch; deleteLater lets this call return before the object goes, and
            // the owner also deletes it if it lives that long.
            FWindow->removeEventFilter(this);
            deleteLater();
            break;
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            // Unexposed windows are skipped, because their margins are not yet the ones the window
            // manager applies.
            if (FWindow->isExposed() && FWindow->frameMargins() != FMargins) {
                FMargins = FWindow->frameMargins();
                FChanged();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWindow *FWindow;
    QMargins FMargins;
    std::function<void()> FChanged;
};

// Keeps a model reset bracket closed even when a step of the rebuild fails.
class UpdateBracket
{
public:
    // Pairs BeginUpdate here with EndUpdate in the destructor, so an exception thrown while rows
    // are filled still ends the model's update.
    explicit UpdateBracket(TtasksListModel *model) : FModel(model) { FModel->BeginUpdate(); }
    ~UpdateBracket() { FModel->EndUpdate(); }

private:
    TtasksListModel *FModel;
};
} // namespace

// The icons live in a static library; its resources must be registered by hand.
static void InitResources()
{
    // The macro must run at namespace scope outside any named namespace, hence the separate static
    // function.
    Q_INIT_RESOURCE(vrila);
}

QString ApplicationTitle()
{
    return QStringLiteral("Vrila - %1").arg(QStringLiteral(VRILA_TAGLINE));
}

// The order matters: CreateControls makes the widgets that CreateMenus' handlers and FormCreate
// use, and FormCreate then loads settings, tags and tasks into them.
TfrmTaskList::TfrmTaskList(QWidget *parent) : QWidget(parent)
{
    InitResources();
    setObjectName(QStringLiteral("frmTaskList"));
    // System menu and minimize only: the list is meant to sit in its corner, not fill the screen.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    CreateControls();
    CreateMenus();
    FormCreate();
}

TfrmTaskList::~TfrmTaskList()
{
    // Saves geometry while the child widgets still exist, since FormDestroy reads the editor
    // panel's height.
    FormDestroy();
}

// ---- construction of the window

QToolButton *TfrmTaskList::MakeButton(const QString &name, const QString &caption, const QString &glyph)
{
    // Every button takes strong focus so Enter in keyPressEvent can reach whichever button has the
    // focus.
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(Glyph(glyph));
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TfrmTaskList::CreateControls()
{
    // The designed size; PlaceWindow uses the resulting frame size as the default when no window
    // size is stored.
    resize(525, 551);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    splitterEditTask = new QSplitter(Qt::Vertical, this);
    splitterEditTask->setObjectName(QStringLiteral("splitterEditTask"));
    splitterEditTask->setHandleWidth(5);
    // Neither pane can be dragged to zero, so the list and editor both stay reachable.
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
    btnRefreshTasksList = MakeButton(QStringLiteral("btnRefreshTasksList"), QStringLiteral("Refresh"), QStringLiteral("refresh_24"));
    btnRefreshTasksList->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnRefreshTasksList->setIconSize(QSize(16, 16));
    btnRefreshTasksList->setFixedWidth(99);
    btnMarkAsRead = MakeButton(QStringLiteral("btnMarkAsRead"), QStringLiteral("Mark as Read"), QStringLiteral("cancel_24"));
    btnMarkAsRead->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnMarkAsRead->setIconSize(QSize(16, 16));
    btnMarkAsRead->setFixedWidth(140);
    titleLayout->addWidget(btnRefreshTasksList);
    titleLayout->addWidget(btnMarkAsRead);
    listLayout->addWidget(pnlTaskListTitle);

    treeTaskList = new TtasksTreeView(pnlTaskList);
    treeTaskList->setObjectName(QStringLiteral("treeTaskList"));
    treeTaskList->setAccessibleName(QStringLiteral("Task list"));
    FModel = new TtasksListModel(this, this);
    // The model takes the view's font as its base font.
    FModel->SetBaseFont(treeTaskList->font());
    treeTaskList->setModel(FModel);
    treeTaskList->setItemDelegate(new TtasksListDelegate(treeTaskList));
    treeTaskList->setHeaderHidden(true);
    treeTaskList->setRootIsDecorated(false);
    treeTaskList->setUniformRowHeights(true);
    treeTaskList->setItemsExpandable(false);
    // Ctrl and Shift selections of many rows are allowed; SelectionChanged mirrors them into
    // FSelectedIds for the due-date moves.
    treeTaskList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeTaskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are never edited in place; ticking a row's box reaches the window through the model's
    // NodeChecked signal.
    treeTaskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeTaskList->setContextMenuPolicy(Qt::CustomContextMenu);
    treeTaskList->setMouseTracking(true);
    treeTaskList->header()->setStretchLastSection(false);
    // Only the summary column stretches; the check and due-date columns keep fixed widths when the
    // window is resized.
    treeTaskList->header()->setSectionResizeMode(colCheckbox, QHeaderView::Fixed);
    treeTaskList->header()->setSectionResizeMode(colSummary, QHeaderView::Stretch);
    treeTaskList->header()->setSectionResizeMode(colDueDate, QHeaderView::Fixed);
    treeTaskList->header()->resizeSection(colCheckbox, 30);
    // Wide enough for the locale's longest date-time text, never narrower than designed.
    const QString sample = DateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)));
    // The width is padded by 16. For example, text 120 px wide gives max(130, 136) = 136, while
    // text 100 px wide keeps the 130.
    treeTaskList->header()->resizeSection(colDueDate, std::max(130, treeTaskList->fontMetrics().horizontalAdvance(sample) + 16));
    listLayout->addWidget(treeTaskList, 1);

    tabsGroups = new QTabBar(pnlTaskList);
    tabsGroups->setObjectName(QStringLiteral("tabsGroups"));
    tabsGroups->setAccessibleName(QStringLiteral("Tag groups"));
    // The tabs sit under the list with their rounded edges downwards.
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

    // The buddy link gives each caption's keyboard mnemonic a target, and screen readers hear the
    // caption as the control's name.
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
    addLabel(QStringLiteral("lblTaskSummary"), QStringLiteral("Summary"), edTaskSummary);
    edit->addWidget(edTaskSummary);

    edTaskNote = new QPlainTextEdit(pnlEditTask);
    edTaskNote->setObjectName(QStringLiteral("edTaskNote"));
    edTaskNote->setMinimumHeight(60);
    // Tab leaves the note instead of inserting a tab character.
    edTaskNote->setTabChangesFocus(true);
    // Lets eventFilter take Ctrl+A in the note before the editor does.
    edTaskNote->installEventFilter(this);
    addLabel(QStringLiteral("lblTaskNotes"), QStringLiteral("Note"), edTaskNote);
    edit->addWidget(edTaskNote, 1);

    vtTags = new QTreeView(pnlEditTask);
    vtTags->setObjectName(QStringLiteral("vtTags"));
    vtTags->setMinimumHeight(60);
    vtTags->setMaximumHeight(90);
    addLabel(QStringLiteral("lblTags"), QStringLiteral("Tags"), vtTags);
    edit->addWidget(vtTags);

    pnlDateTime = MakePanel(pnlEditTask, QStringLiteral("pnlDateTime"));
    pnlDateTime->setMinimumHeight(34);
    auto *dateLayout = new QHBoxLayout(pnlDateTime);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    // One label covers the whole date row, whichever of its two panels is shown.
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
    // The time editor shows seconds as the long time format does, matching the pickers, which
    // SetPickers fills with full times.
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
    // The group makes the five general choices mutually exclusive.
    FGeneralChoices = new QButtonGroup(this);
    auto addChoice = [&](const QString &name, const QString &caption) {
        auto *radio = new QRadioButton(caption, pnlGeneralDateTime);
        radio->setObjectName(name);
        FGeneralChoices->addButton(radio);
        general->addWidget(radio);
        return radio;
    };
    rbGeneralUnplanned = addChoice(QStringLiteral("rbGeneralUnplanned"), QStringLiteral("Unplanned"));
    rbGeneralHour = addChoice(QStringLiteral("rbGeneralHour"), QStringLiteral("Hour"));
    rbGeneral4Hours = addChoice(QStringLiteral("rbGeneral4Hours"), QStringLiteral("4 Hours"));
    rbGeneralTomorrow = addChoice(QStringLiteral("rbGeneralTomorrow"), QStringLiteral("Tomorrow"));
    rbGeneralExact = addChoice(QStringLiteral("rbGeneralExact"), QStringLiteral("Exact"));
    general->addStretch(1);
    dateLayout->addWidget(pnlGeneralDateTime);

    // Index 0 is the list and index 1 the editor; ShowEditPanel's setSizes relies on this order.
    splitterEditTask->addWidget(pnlTaskList);
    splitterEditTask->addWidget(pnlEditTask);
    // Extra height after a resize goes to the list only, so the editor keeps its height.
    splitterEditTask->setStretchFactor(0, 1);
    splitterEditTask->setStretchFactor(1, 0);

    // The button row
    pnlButtons = MakePanel(this, QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(60);
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(1, 1, 1, 1);
    buttons->setSpacing(1);
    btnNewTask = MakeButton(QStringLiteral("btnNewTask"), QStringLiteral("New"), QStringLiteral("new_24"));
    btnEdit = MakeButton(QStringLiteral("btnEdit"), QStringLiteral("Edit"), QStringLiteral("edit_24"));
    btnSaveTask = MakeButton(QStringLiteral("btnSaveTask"), QStringLiteral("Save"), QStringLiteral("save_24"));
    btnCancelEdit = MakeButton(QStringLiteral("btnCancelEdit"), QStringLiteral("Cancel"), QStringLiteral("cancel_24"));
    btnDeleteTask = MakeButton(QStringLiteral("btnDeleteTask"), QStringLiteral("Delete"), QStringLiteral("delete_24"));
    btnSettings = MakeButton(QStringLiteral("btnSettings"), QStringLiteral("Settings"), QStringLiteral("settings_24"));
    btnTasksPool = MakeButton(QStringLiteral("btnTasksPool"), QStringLiteral("Multi"), QStringLiteral("checklist_24"));
    btnTasksPool->setToolTip(QStringLiteral("Quickly create large number of tasks. Also good for importing tasks."));
    // Uniform size and style for every bottom-row button, in the order listed.
    for (QToolButton *button : {btnNewTask, btnEdit, btnSaveTask, btnCancelEdit, btnDeleteTask, btnSettings, btnTasksPool}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(70, 58);
        button->setAutoRaise(true);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // The settings window and the task pool arrive with their own windows.
    btnSettings->setEnabled(false);
    btnTasksPool->setEnabled(false);
    root->addWidget(pnlButtons);

    // Each button and menu action handler runs inside RunHandler with the window as parent.
    connect(btnNewTask, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnNewTaskClick(); }); });
    connect(btnEdit, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnEditClick(); }); });
    connect(btnSaveTask, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnSaveTaskClick(); }); });
    connect(btnCancelEdit, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnCancelEditClick(); }); });
    connect(btnDeleteTask, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnDeleteTaskClick(); }); });
    connect(btnRefreshTasksList, &QToolButton::clicked, this,
            [this] { RunHandler(this, [this] { btnRefreshTasksListClick(); }); });
    connect(btnMarkAsRead, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btnMarkAsReadClick(); }); });
    connect(tabsGroups, &QTabBar::currentChanged, this, [this] { RunHandler(this, [this] { tabsGroupsClick(); }); });
    connect(treeTaskList, &TtasksTreeView::Clicked, this, [this] { RunHandler(this, [this] { treeTaskListClick(); }); });
    connect(treeTaskList, &QTreeView::doubleClicked, this, [this] { RunHandler(this, [this] { treeTaskListDblClick(); }); });
    // Only refreshes enabling and repaints; focus changes never reload.
    connect(treeTaskList, &TtasksTreeView::FocusChanged, this, [this] { UpdateControls(); });
    connect(treeTaskList, &QWidget::customContextMenuRequested, this, &TfrmTaskList::tasklist_popupPopup);
    // The node comes from the model's signal; treeTaskListChecked maps it back to its task.
    connect(FModel, &TtasksListModel::NodeChecked, this,
            [this](TtasksNode *node) { RunHandler(this, [this, node] { treeTaskListChecked(node); }); });
    connect(treeTaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmTaskList::SelectionChanged);
    // clicked fires on user clicks only. FSettingMode also shields against clicks raised while
    // SetDueDateMode is switching panels.
    connect(cbxGeneralDatetime, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked && !FSettingMode)
            SetDueDateMode(TDueDateMode::General); // cbxGeneralDatetimeClick
    });
    // toggled fires on programmatic changes too, so FSettingMode keeps SetDueDateMode from
    // re-entering itself. reset=false keeps the picker values.
    connect(rbGeneralExact, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked && !FSettingMode)
            SetDueDateMode(TDueDateMode::Exact, false); // rbGeneralExactClick
    });
}

void TfrmTaskList::CreateMenus()
{
    // The object name set on each action lets it be looked up later.
    auto addItem = [this](QMenu *menu, const QString &name, const QString &caption, const QString &glyph) {
        QAction *action = menu->addAction(Glyph(glyph), caption);
        action->setObjectName(name);
        return action;
    };
    tasklist_popup = new QMenu(this);
    tasklist_popup->setObjectName(QStringLiteral("tasklist_popup"));
    itTreeNewTask = addItem(tasklist_popup, QStringLiteral("itTreeNewTask"), QStringLiteral("New Task"), QStringLiteral("new_24"));
    itTreeEditTask = addItem(tasklist_popup, QStringLiteral("itTreeEditTask"), QStringLiteral("Edit Task"), QStringLiteral("edit_24"));
    itTreeDeleteTask =
        addItem(tasklist_popup, QStringLiteral("itTreeDeleteTask"), QStringLiteral("Delete Task"), QStringLiteral("delete_24"));
    tasklist_popup->addSeparator();
    itDatemoveImmediately =
        addItem(tasklist_popup, QStringLiteral("itDatemoveImmediately"), QStringLiteral("Immediately"), QStringLiteral("1hour_24"));
    itDatemoveToday = addItem(tasklist_popup, QStringLiteral("itDatemoveToday"), QStringLiteral("Today"), QStringLiteral("4hour_24"));
    itDatemoveTomorrow =
        addItem(tasklist_popup, QStringLiteral("itDatemoveTomorrow"), QStringLiteral("Tomorrow"), QStringLiteral("24hour_24"));
    tasklist_popup->addSeparator();
    itDatemoveUnplanned = addItem(tasklist_popup, QStringLiteral("itDatemoveUnplanned"), QStringLiteral("Unplanned"),
                                  QStringLiteral("unplanned_hour_24"));
    // The data numbers 1 to 4 map, in list order, to the moves itDuedateMoveClick decodes: 1, 4 or
    // 24 hours, and anything else clears the due date.
    int tag = 1;
    for (QAction *item : {itDatemoveImmediately, itDatemoveToday, itDatemoveTomorrow, itDatemoveUnplanned}) {
        item->setData(tag++);
        // The action pointer is captured so one handler serves all four items.
        connect(item, &QAction::triggered, this, [this, item] { RunHandler(this, [this, item] { itDuedateMoveClick(item); }); });
    }
    connect(itTreeNewTask, &QAction::triggered, this, [this] { RunHandler(this, [this] { btnNewTaskClick(); }); });
    connect(itTreeEditTask, &QAction::triggered, this, [this] { RunHandler(this, [this] { btnEditClick(); }); });
    connect(itTreeDeleteTask, &QAction::triggered, this, [this] { RunHandler(this, [this] { btnDeleteTaskClick(); }); });

    tray_popup = new QMenu(this);
    tray_popup->setObjectName(QStringLiteral("tray_popup"));
    itTrayNewTask = addItem(tray_popup, QStringLiteral("itTrayNewTask"), QStringLiteral("New Task"), QStringLiteral("new_24"));
    itTrayShowList = addItem(tray_popup, QStringLiteral("itTrayShowList"), QStringLiteral("Show List"), QStringLiteral("list_24"));
    tray_popup->addSeparator();
    itExit = addItem(tray_popup, QStringLiteral("itExit"), QStringLiteral("Exit"), QStringLiteral("exit_24"));
    connect(itTrayNewTask, &QAction::triggered, this, [this] { RunHandler(this, [this] { btnNewTaskClick(); }); });
    connect(itTrayShowList, &QAction::triggered, this, &TfrmTaskList::itTrayShowListClick);
    connect(itExit, &QAction::triggered, this, &TfrmTaskList::itExitClick);
    // Refreshes enabling right before the tray menu opens, so New Task is greyed while editing.
    connect(tray_popup, &QMenu::aboutToShow, this, &TfrmTaskList::UpdateControls);

    // Falls back to the bundled "vrila" glyph when the application sets no window icon.
    tray = new QSystemTrayIcon(QApplication::windowIcon().isNull() ? Glyph(QStringLiteral("vrila")) : QApplication::windowIcon(), this);
    tray->setObjectName(QStringLiteral("tray"));
    tray->setToolTip(ApplicationTitle());
    tray->setContextMenu(tray_popup);
    // A single click or a double click on the tray icon brings the list forward; the context
    // reason opens the menu instead.
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            itTrayShowListClick();
    });
    // The icon stays hidden without a system tray; closeEvent checks this before hiding the
    // window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();
}

// ---- life cycle

void TfrmTaskList::FormCreate()
{
    // A log is set up only when the settings loaded and no log exists yet; its file sits in the
    // settings folder.
    bool settingsLoaded = RunHandler(this, [] { getSettings(); });
    if (settingsLoaded && !getLog())
        setupLog(QDir(SettingsFolder()).filePath(QStringLiteral("vrila.log")), 4);
    FVersion = GetAppVersion();
    setWindowTitle(ApplicationTitle());
    // A missing theme is reported but does not stop start-up.
    ApplyTheme(tasks::theme);

    // The tag checklist needs vtTags to exist, so it is made after CreateControls and before any
    // tag loading.
    FTagsControler = std::make_shared<TtasksTagsChecklist>(vtTags);
    ClearEditor();
    ShowEditPanel(false);
    // When tags fail to load, no tasks are loaded either and the list stays empty.
    if (!RunHandler(this, [this] { ReloadTags(); }))
        return;
    // Loads the list for whichever tab ReloadTags left selected.
    RunHandler(this, [this] {
        ReloadTasks(CurrentGroupTag());
        UpdateControls();
    });
}

void TfrmTaskList::FormShow()
{
    // Runs before the window is exposed, so the geometry is set before the first paint.
    PlaceWindow();
    // The stored geometry is the outer one; the frame it includes may become known only later.
    if (QWindow *handle = windowHandle(); handle && !handle->isExposed())
        new TFrameWatch(handle, this, [this] { PlaceWindow(); });
    // The title gains the version only once the window is shown.
    setWindowTitle(QStringLiteral("%1 %2").arg(ApplicationTitle(), FVersion));
}

void TfrmTaskList::PlaceWindow()
{
    // Falls back to the primary screen, then to a fixed 1024x768 area when there is no screen at
    // all.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect frame = frameGeometry();
    // The defaults put the window in the bottom-right corner above the taskbar. For example, a
    // 1920x1080 screen, a 535x600 frame and a 40 px taskbar give left 1385 and top 440.
    const int left = full.width() - frame.width();
    const int top = full.height() - frame.height() - TaskbarHeight();
    RunHandler(this, [&] {
        TtasksSettings &settings = getSettings();
        // Stored values replace each default separately; the stored rect is the outer frame, as
        // FormDestroy writes it.
        const QRect outer(settings.ReadInteger(QStringLiteral("window_left"), left),
                          settings.ReadInteger(QStringLiteral("window_top"), top),
                          settings.ReadInteger(QStringLiteral("window_width"), frame.width()),
                          settings.ReadInteger(QStringLiteral("window_height"), frame.height()));
        // Read here so ShowEditPanel, and EditPanelHeight while the editor is hidden, use the
        // stored height.
        FEditTaskHeight = settings.ReadInteger(QStringLiteral("edittask_height"), EditPanelHeight());
        // Converts the stored outer rect to a client rect using the current frame, then applies a
        // 200x200 minimum.
        setGeometry(InnerGeometry(outer, frame, geometry(), QSize(200, 200)));
        // Until the frame is known, the window manager puts the frame's corner there (X11 gravity).
        if (QWindow *handle = windowHandle(); handle && !handle->isExposed())
            handle->setFramePosition(outer.topLeft());
        // An editor already showing is re-sized to the height just read.
        if (!pnlEditTask->isHidden())
            ShowEditPanel(true);
    });
}

void TfrmTaskList::FormDestroy()
{
    // Writes the outer frame geometry, the form PlaceWindow reads back, then flushes the settings
    // to the file.
    RunHandler(this, [this] {
        TtasksSettings &settings = getSettings();
        const QRect frame = frameGeometry();
        settings.WriteStrings({
            {QStringLiteral("window_left"), TqorSettings::IntegerText(frame.left())},
            {QStringLiteral("window_top"), TqorSettings::IntegerText(frame.top())},
            {QStringLiteral("window_width"), TqorSettings::IntegerText(frame.width())},
            {QStringLiteral("window_height"), TqorSettings::IntegerText(frame.height())},
            {QStringLiteral("edittask_height"), TqorSettings::IntegerText(EditPanelHeight())},
        });
        settings.UpdateFile();
    });
    // Clears the tag controller before the task maps; FTasksByNode owns the task objects, so they
    // are freed here.
    FTagsControler.reset();
    FTasksById.clear();
    FTasksByNode.clear();
    FNotifiedIds.clear();
    FSelectedIds.clear();
}

int TfrmTaskList::EditPanelHeight() const
{
    // While hidden, the editor's height is the last one remembered, so saving settings never
    // records a zero height.
    return pnlEditTask->isVisible() ? pnlEditTask->height() : FEditTaskHeight;
}

void TfrmTaskList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring from minimized; only
    // shows the program asks for re-place the window.
    if (!event->spontaneous())
        FormShow();
}

void TfrmTaskList::closeEvent(QCloseEvent *event)
{
    // With close_minimizes off, closing ends the program; quit is queued so this close event
    // finishes first.
    if (!tasks::close_minimizes) {
        event->accept();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    // The window stays open; any edit in progress is dropped without saving.
    event->ignore();
    SetEditMode(false);
    // Without a tray there would be no way back to a hidden window.
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TfrmTaskList::keyPressEvent(QKeyEvent *event)
{
    // "New" is the window's default button: Enter reaches it when the focused control leaves Enter alone.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only buttons in this window count; a focused button elsewhere, or a disabled one, falls
        // through to New.
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        if (focused && focused != btnNewTask && focused->isEnabled() && focused->window() == this) {
            focused->click();
        } else if (btnNewTask->isEnabled()) {
            // Checking isEnabled here keeps Enter from creating a task while one is being edited.
            RunHandler(this, [this] { btnNewTaskClick(); });
        }
        // Enter is consumed either way and never passes to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmTaskList::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+A in the note selects all its text and is swallowed; every other key goes on as usual.
    if (watched == edTaskNote && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_A && key->modifiers().testFlag(Qt::ControlModifier)) {
            edTaskNote->selectAll(); // edTaskNoteKeyDown
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmTaskList::ApplyTheme(const QString &name)
{
    // Returns whether the theme exists; when it does not, the user sees an error box naming the
    // theme.
    if (SwitchTheme(name))
        return true;
    ShowErrorBox(this, QStringLiteral("Style '%1' not found").arg(name));
    return false;
}

void TfrmTaskList::UpdateControls()
{
    // SelectedTask is the lowest selected row, so any selection enables Edit, Delete and the
    // moves.
    const bool selected = SelectedTask() != nullptr;
    // Save and Cancel are offered only while editing, and New only when not editing, both on the
    // buttons and in both menus.
    btnSaveTask->setEnabled(FEditing);
    btnCancelEdit->setEnabled(FEditing);
    btnNewTask->setEnabled(!FEditing);
    itTreeNewTask->setEnabled(!FEditing);
    itTrayNewTask->setEnabled(!FEditing);
    for (QWidget *w : std::initializer_list<QWidget *>{btnEdit, btnDeleteTask})
        w->setEnabled(selected);
    for (QAction *a : {itTreeEditTask, itTreeDeleteTask, itDatemoveImmediately, itDatemoveToday, itDatemoveTomorrow,
                       itDatemoveUnplanned})
        a->setEnabled(selected);
    // The button shows only while some task ids are marked as notified.
    btnMarkAsRead->setVisible(!FNotifiedIds.isEmpty());
    // The status label is left alone outside edit mode, since the editor is hidden then.
    if (FEditing)
        lblEditStatus->setText(FCreating ? QStringLiteral("Creating Task") : QStringLiteral("Editing Task"));
    // Repaints rows whose look depends on this state without resetting the model.
    treeTaskList->viewport()->update();
}

// ---- the list

TtasksTask *TfrmTaskList::TaskOfNode(const TtasksNode *node) const
{
    // Unknown or stale nodes give nullptr rather than throwing.
    auto it = FTasksByNode.find(node);
    return it == FTasksByNode.end() ? nullptr : it->second.get();
}

TtasksTask *TfrmTaskList::SelectedTask() const
{
    // The lowest row number wins, not the current or first-clicked row. For example, with rows 5
    // and 2 selected, row 2's task is returned.
    int first = -1;
    for (const QModelIndex &index : treeTaskList->selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first < 0 ? nullptr : TaskOfNode(FModel->NodeAt(first));
}

bool TfrmTaskList::IsNotified(const QString &id) const
{
    // Ids compare case-insensitively.
    return FNotifiedIds.contains(id, Qt::CaseInsensitive);
}

void TfrmTaskList::MarkNotified(const QString &id)
{
    // Adds an id only once, so marking the same task twice keeps a single entry.
    if (!IsNotified(id))
        FNotifiedIds << id;
}

QList<QColor> TfrmTaskList::TagColors(const TtasksTask &task) const
{
    QList<QColor> colors;
    // No tags, or no tag controller yet, gives an empty list.
    if (task.TagIds.isEmpty() || !FTagsControler)
        return colors;
    // One colour per id in the stored order; an unknown id gives an invalid QColor at its place.
    // For example, "2,9" with tag 9 missing yields {colour of 2, QColor()}.
    for (const QString &id : task.TagIds.split(QLatin1Char(','))) {
        const TtasksTag *tag = FTagsControler->GetTag(id);
        colors << (tag ? ColorFromCode(tag->color, treeTaskList->palette()) : QColor());
    }
    return colors;
}

TtasksTag *TfrmTaskList::CurrentGroupTag() const
{
    // The "ALL" tab carries no data, so its empty id means no filter.
    const int index = tabsGroups->currentIndex();
    if (index < 0 || !FTagsControler)
        return nullptr;
    const QString id = tabsGroups->tabData(index).toString();
    return id.isEmpty() ? nullptr : FTagsControler->GetTag(id);
}

TtasksTask *TfrmTaskList::AddTaskNode(const QString &id)
{
    // The model node is created first so both maps can key on it.
    auto task = std::make_unique<TtasksTask>();
    task->Id = id;
    task->Node = FModel->AddNode();
    TtasksTask *result = task.get();
    // FTasksById keeps a raw pointer while FTasksByNode owns the task; a repeated id points the id
    // map at the newest task.
    FTasksById[id] = result;
    FTasksByNode.emplace(task->Node, std::move(task));
    return result;
}

void TfrmTaskList::ClearTaskList()
{
    // Clearing the tree ends every selection; the model reset itself reports none.
    treeTaskList->selectionModel()->clear();
    FSelectedIds.clear();
    FModel->Clear();
    FTasksById.clear();
    FTasksByNode.clear();
}

void TfrmTaskList::ReloadTags()
{
    // The index is kept so that reloading the tags keeps the same tab position when it still
    // exists.
    const int remembered = tabsGroups->currentIndex();
    {
        // Blocking stops currentChanged from reloading the tasks once per removed or added tab.
        const QSignalBlocker blocker(tabsGroups);
        while (tabsGroups->count() > 0)
            tabsGroups->removeTab(0);
        tabsGroups->addTab(QStringLiteral("ALL"));
        LoadTags(*FTagsControler, [this](TtasksTag *tag) {
            QString caption = tag->title;
            // A single '&' in a title would turn into a mnemonic underline, so each one is doubled
            // to show literally.
            const int index = tabsGroups->addTab(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
            tabsGroups->setTabData(index, tag->tagid);
        });
        // Falls back to "ALL" when the remembered position is past the new tab count.
        tabsGroups->setCurrentIndex(remembered >= 0 && remembered < tabsGroups->count() ? remembered : 0);
    }
    // A hidden tab bar does not tell its layout that it grew.
    tabsGroups->updateGeometry();
    // Tabs are matched by position; re-selecting one always counts as choosing it.
    tabsGroupsClick();
    UpdateControls();
}

void TfrmTaskList::ReloadTasks(TtasksTag *filter)
{
    // Only tasks unfinished, or finished on the given local date, are returned, with their tag ids
    // joined by commas.
    auto query = getDB().NewQuery();
    // Formatted as yyyy-MM-dd to compare with SQLite's date() of the finish time.
    query->SetParam(QStringLiteral("today"), qor::Now().date().toString(QStringLiteral("yyyy-MM-dd")));
    getDB().RunQuery(SelectTasksSQL, query.get());
    // A null filter gives an empty id, which matches every task.
    const QString filterId = filter ? filter->tagid : QString();
    {
        // The bracket closes at the end of this block, before ApplyRowVisibility, which needs the
        // reset to have finished.
        UpdateBracket bracket(FModel);
        ClearTaskList();
        // Rows are added in the query's order, which becomes the list order.
        for (query->First(); !query->Eof(); query->Next()) {
            const QString tagsIds = query->FieldAsString(QStringLiteral("tagsids"));
            const QStringList tagIds = tagsIds.isEmpty() ? QStringList() : tagsIds.split(QLatin1Char(','));
            TtasksTask *task = AddTaskNode(query->FieldAsString(QStringLiteral("taskid")));
            task->Summary = query->FieldAsString(QStringLiteral("summary"));
            task->Note = query->FieldAsString(QStringLiteral("note"));
            task->TagIds = tagsIds;
            task->Due = query->FieldAsDateTime(QStringLiteral("duedt"));
            task->Created = query->FieldAsDateTime(QStringLiteral("createddt"));
            task->Finished = query->FieldAsDateTime(QStringLiteral("finisheddt"));
            // A task is done exactly when its finish time is not null.
            task->SetDone(!query->FieldIsNull(QStringLiteral("finisheddt")));
            // Tag ids compare case-insensitively. For example, tagsids "3,7" with filter "7" stays
            // visible, while filter "5" hides the row.
            task->SetVisible(filterId.isEmpty() || tagIds.contains(filterId, Qt::CaseInsensitive));
        }
    }
    // Must come after EndUpdate, because the reset un-hides every row.
    ApplyRowVisibility();
    UpdateControls();
}

void TfrmTaskList::ApplyRowVisibility()
{
    // A model reset shows every row again; only the filtered ones need hiding.
    for (int row = 0; row < FModel->NodeCount(); ++row)
        if (!FModel->NodeAt(row)->Visible)
            treeTaskList->setRowHidden(row, QModelIndex(), true);
}

void TfrmTaskList::tabsGroupsClick()
{
    // Any tab change, including the ones ReloadTags makes itself, reloads from the database.
    ReloadTasks(CurrentGroupTag());
}

void TfrmTaskList::btnRefreshTasksListClick()
{
    // Reloads for the current tab, picking up database changes and the current local date.
    ReloadTasks(CurrentGroupTag());
}

void TfrmTaskList::SelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // A selection holds one index per column, so rows are de-duplicated and then sorted.
    auto rowsOf = [](const QItemSelection &selection) {
        QList<int> rows;
        for (const QModelIndex &index : selection.indexes())
            if (!rows.contains(index.row()))
                rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Deselections go first, so a row moved within one change is not dropped from the list.
    for (int row : rowsOf(deselected)) { // treeTaskListRemoveFromSelection
        if (const TtasksTask *task = TaskOfNode(FModel->NodeAt(row))) {
            // Removes only the first matching id, compared case-insensitively.
            for (int i = 0; i < FSelectedIds.size(); ++i) {
                if (FSelectedIds[i].compare(task->Id, Qt::CaseInsensitive) == 0) {
                    FSelectedIds.removeAt(i);
                    break;
                }
            }
        }
    }
    // Appended without a duplicate check, following the view's own reports.
    for (int row : rowsOf(selected)) { // treeTaskListAddToSelection
        if (const TtasksTask *task = TaskOfNode(FModel->NodeAt(row)))
            FSelectedIds << task->Id;
    }
    UpdateControls();
}

void TfrmTaskList::tasklist_popupPopup(const QPoint &pos)
{
    // Enabling is refreshed first so the menu matches the selection under the cursor.
    UpdateControls();
    tasklist_popup->popup(treeTaskList->viewport()->mapToGlobal(pos));
}

// ---- the editor

void TfrmTaskList::SetEditMode(bool on)
{
    // Repeated calls with the same state do nothing, so the editor is not cleared twice.
    if (on == FEditing)
        return;
    // Leaving edit mode ends creation; entering keeps the FCreating value the caller set
    // beforehand.
    if (!on)
        FCreating = false;
    FEditing = on;
    // The id is always cleared; EditTask sets it after this call, and SaveTask makes a new one
    // when it is still empty.
    FEditedTaskId.clear();
    ClearEditor();
    ShowEditPanel(on);
    UpdateControls();
}

void TfrmTaskList::ShowEditPanel(bool shown)
{
    // The height is remembered only while visible, so hiding twice does not overwrite it with
    // zero.
    if (!shown) {
        if (pnlEditTask->isVisible())
            FEditTaskHeight = pnlEditTask->height();
        pnlEditTask->hide();
        return;
    }
    pnlEditTask->show();
    // Before the splitter has a height, the editor appears at the splitter's own sizing.
    const int total = splitterEditTask->height();
    if (total > 0) {
        // The editor keeps at least 100 px and leaves at least 100 px for the list. For example, a
        // total of 500 and a stored 450 give 400, so sizes become {95, 400} with a 5 px handle.
        const int edit = std::clamp(FEditTaskHeight, 100, std::max(100, total - 100));
        splitterEditTask->setSizes({total - edit - splitterEditTask->handleWidth(), edit});
    }
    // Typing starts in the summary whenever the editor opens.
    edTaskSummary->setFocus();
}

void TfrmTaskList::ClearEditor()
{
    edTaskSummary->clear();
    edTaskNote->clear();
    // Clearing also resets the date and time pickers, while tags are left to the caller.
    SetPickersToRoundedNow();
}

void TfrmTaskList::SetPickers(const QDateTime &value)
{
    edTaskDueDate->setDate(value.date());
    edTaskDueTime->setTime(value.time());
}

void TfrmTaskList::SetPickersToRoundedNow()
{
    // RoundDateTime rounds the current time in minutes, using the current night rule's
    // Granularity.
    SetPickers(RoundDateTime(TqorDateUnit::Minutes, CurrentNightRule().Granularity, qor::Now()));
}

void TfrmTaskList::btnNewTaskClick()
{
    // Keeps Enter, the tray and the context menu from starting a new task while one is being
    // edited.
    if (!btnNewTask->isEnabled())
        return;
    // Brings the window back first, since the tray menu can start a task while the window is
    // hidden.
    itTrayShowListClick();
    // Set before SetEditMode so UpdateControls shows "Creating Task" and SaveTask inserts rather
    // than updates.
    FCreating = true;
    SetEditMode(true);
    PresetNewTaskTags();
    // Setting 4 starts in exact mode with the pickers set to now; other values pick a general
    // choice.
    if (tasks::default_duedatetime == 4)
        SetDueDateMode(TDueDateMode::Exact, true);
    else
        SetDueDateMode(TDueDateMode::General);
    UpdateControls();
}

void TfrmTaskList::PresetNewTaskTags()
{
    // A new task starts tagged with the current tab's tag, or with none under "ALL".
    FTagsControler->UncheckAll();
    if (TtasksTag *tag = CurrentGroupTag())
        tag->SetChecked(true);
}

void TfrmTaskList::CheckTagsOfTask(const TtasksTask &task)
{
    FTagsControler->UncheckAll();
    // Empty parts are skipped, so an empty TagIds leaves every tag unchecked.
    const QStringList ids = task.TagIds.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < FTagsControler->Count(); ++i) {
        TtasksTag *tag = FTagsControler->GetTagByIndex(i);
        tag->SetChecked(ids.contains(tag->tagid, Qt::CaseInsensitive));
    }
}

void TfrmTaskList::btnEditClick()
{
    // Edits the lowest selected task; nothing happens when no row is selected.
    EditTask(SelectedTask());
}

void TfrmTaskList::treeTaskListDblClick()
{
    btnEditClick();
}

void TfrmTaskList::EditTask(TtasksTask *task)
{
    if (!task)
        return;
    // The task object goes away with the next reload; keep what is needed.
    const TtasksTask copy = *task;
    // Cleared before SetEditMode so a save updates rather than inserts.
    FCreating = false;
    SetEditMode(true);
    // The editor is filled from the database row, not from the cached task.
    auto query = getDB().NewQuery();
    query->SetParam(QStringLiteral("taskid"), copy.Id);
    getDB().RunQuery(QStringLiteral("select * from tasks where taskid=:taskid"), query.get());
    query->First();
    bool hasDue = false;
    // When the task was deleted meanwhile, the editor stays empty, with no due date.
    if (!query->Eof()) {
        edTaskSummary->setText(query->FieldAsString(QStringLiteral("summary")));
        edTaskNote->setPlainText(query->FieldAsString(QStringLiteral("note")));
        const QDateTime due = query->FieldAsDateTime(QStringLiteral("duedt"));
        hasDue = !due.isNull();
        if (hasDue)
            SetPickers(due);
    }
    // Exact mode shows today and the current time rounded, never another task's values.
    if (!hasDue)
        SetPickersToRoundedNow();
    // Tags come from the list's cached ids, not from the database.
    CheckTagsOfTask(copy);
    // A task with a due date opens in exact mode showing it; one without opens on the general
    // choices.
    SetDueDateMode(hasDue ? TDueDateMode::Exact : TDueDateMode::General, false);
    // Set last, because SetEditMode above clears it.
    FEditedTaskId = copy.Id;
    UpdateControls();
}

void TfrmTaskList::SetDueDateMode(TDueDateMode mode, bool reset)
{
    // Guards the checkbox and radio handlers while setChecked calls below emit signals.
    FSettingMode = true;
    if (mode == TDueDateMode::General) {
        pnlExactDateTime->hide();
        pnlGeneralDateTime->show();
        // The setting picks the default choice: 1, 2 and 3 pick Hour, 4 Hours and Tomorrow, and
        // any other value picks Unplanned.
        switch (tasks::default_duedatetime) {
        case 1: rbGeneralHour->setChecked(true); break;
        case 2: rbGeneral4Hours->setChecked(true); break;
        case 3: rbGeneralTomorrow->setChecked(true); break;
        default: rbGeneralUnplanned->setChecked(true); break;
        }
    } else {
        // Unchecked silently, so returning to general mode later takes a fresh click.
        cbxGeneralDatetime->setChecked(false);
        pnlGeneralDateTime->hide();
        pnlExactDateTime->show();
        // Without reset the pickers keep what they showed, such as the rounded time from
        // ClearEditor.
        if (reset)
            SetPickers(qor::Now());
    }
    FSettingMode = false;
}

QDateTime TfrmTaskList::EditorDueDate() const
{
    // isHidden is tested rather than isVisible, so the result is right even while the window
    // itself is hidden.
    if (!pnlGeneralDateTime->isHidden()) {
        // The general choices count from the time of saving, not from when the editor opened.
        if (rbGeneralHour->isChecked())
            return DueDateFromNow(1);
        if (rbGeneral4Hours->isChecked())
            return DueDateFromNow(4);
        if (rbGeneralTomorrow->isChecked())
            return DueDateFromNow(24);
        // Unplanned, or no checked choice, stores no due date.
        return QDateTime();
    }
    // The exact date and time are combined in local time.
    return QDateTime(edTaskDueDate->date(), edTaskDueTime->time());
}

void TfrmTaskList::SaveTask()
{
    // Outside edit mode there is nothing to write.
    if (!FEditing)
        return;
    auto query = getDB().NewQuery();
    // New rows get their creation time from the database's clock; updates never touch createddt.
    const QString statement =
        FCreating ? QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt) values (:taskid, :summary, "
                                   ":note, datetime(\"now\"), :duedt)")
                  : QStringLiteral("update tasks set summary=:summary, note=:note, duedt=:duedt where taskid=:taskid");
    query->ClearParams();
    // A new task receives its id here, and that id is kept for the tag links below.
    if (FEditedTaskId.isEmpty())
        FEditedTaskId = NewId();
    query->SetParam(QStringLiteral("taskid"), FEditedTaskId);
    query->SetParam(QStringLiteral("summary"), edTaskSummary->text());
    query->SetParam(QStringLiteral("note"), edTaskNote->toPlainText());
    // A null due date is passed as it is; SetDateTimeParam decides how it is stored.
    query->SetDateTimeParam(QStringLiteral("duedt"), EditorDueDate());
    getDB().RunQuery(statement, query.get());

    query->ClearParams();
    query->SetParam(QStringLiteral("taskid"), FEditedTaskId);
    // Tag links are replaced whole: every old link is deleted, then one is inserted per checked
    // tag.
    getDB().RunQuery(QStringLiteral("delete from tags_tasks where taskid=:taskid"), query.get());

    query->ClearParams();
    for (int i = 0; i < FTagsControler->Count(); ++i) {
        const TtasksTag *tag = FTagsControler->GetTagByIndex(i);
        if (!tag->Checked())
            continue;
        // Both parameters are set again on each pass, since the statement is re-run with the same
        // query.
        query->SetParam(QStringLiteral("taskid"), FEditedTaskId);
        query->SetParam(QStringLiteral("tagid"), tag->tagid);
        getDB().RunQuery(QStringLiteral("insert into tags_tasks (taskid, tagid) values (:taskid, :tagid)"), query.get());
    }
    // The list is reloaded so the saved task shows with its new values and under the current
    // filter.
    ReloadTasks(CurrentGroupTag());
    UpdateControls();
}

void TfrmTaskList::btnSaveTaskClick()
{
    // Saving comes before leaving edit mode, because SetEditMode(false) clears the editor and the
    // task id.
    SaveTask();
    SetEditMode(false);
    UpdateControls();
}

void TfrmTaskList::btnCancelEditClick()
{
    // Discards the editor's contents without writing.
    SetEditMode(false);
}

void TfrmTaskList::treeTaskListClick()
{
    // Clicking the list ends any edit without saving.
    SetEditMode(false);
    UpdateControls();
}

// ---- finishing, moving, deleting

void TfrmTaskList::treeTaskListChecked(TtasksNode *node)
{
    // Unknown nodes are ignored by ToggleTaskFinished.
    ToggleTaskFinished(TaskOfNode(node));
}

void TfrmTaskList::ToggleTaskFinished(TtasksTask *task)
{
    if (!task)
        return;
    auto query = getDB().NewQuery();
    query->ClearParams();
    query->SetParam(QStringLiteral("taskid"), task->Id);
    // Finishing stores the current time and un-finishing stores null; the choice rests on the
    // task's cached state.
    query->SetDateTimeParam(QStringLiteral("finisheddt"), task->Done() ? QDateTime() : qor::Now());
    getDB().RunQuery(QStringLiteral("update tasks set finisheddt=:finisheddt where taskid=:taskid"), query.get());
    // The row is updated in place with no reload, so a task finished now stays listed until it
    // drops out on a later day.
    task->SetDone(!task->Done());
    // Tells the model this node's data changed so its row is redrawn.
    FModel->NodeChanged(task->Node);
    treeTaskList->viewport()->update();
}

void TfrmTaskList::itDuedateMoveClick(QAction *item)
{
    // The item's data picks the hours: 1, 2 and 3 give 1, 4 and 24 hours. For example, "Today" (2)
    // moves the due date to 4 hours from now, while "Unplanned" (4) and a null item clear it.
    int hours = -1;
    switch (item ? item->data().toInt() : 0) {
    case 1: hours = 1; break;
    case 2: hours = 4; break;
    case 3: hours = 24; break;
    default: break;
    }
    MoveDueDates(FSelectedIds, hours < 0 ? QDateTime() : DueDateFromNow(hours));
}

void TfrmTaskList::MoveDueDates(const QStringList &ids, const QDateTime &due)
{
    const QStringList moving = ids; // the reload below empties the selection
    auto query = getDB().NewQuery();
    query->ClearParams();
    // Every id gets the same due date; an empty list only reloads.
    for (const QString &id : moving) {
        query->SetParam(QStringLiteral("taskid"), id);
        query->SetDateTimeParam(QStringLiteral("duedt"), due);
        getDB().RunQuery(QStringLiteral("update tasks set duedt=:duedt where taskid=:taskid"), query.get());
    }
    // The reload rebuilds the rows and clears the selection ids, which is why the ids were copied
    // first.
    ReloadTasks(CurrentGroupTag());
    UpdateControls();
}

void TfrmTaskList::btnDeleteTaskClick()
{
    // Only the lowest selected task is deleted, even when several rows are selected.
    DeleteTask(SelectedTask());
}

void TfrmTaskList::DeleteTask(TtasksTask *task)
{
    if (!task)
        return;
    auto query = getDB().NewQuery();
    query->SetParam(QStringLiteral("taskid"), task->Id);
    // Deletes the task row by its id; the list is then rebuilt from the database.
    getDB().RunQuery(QStringLiteral("delete from tasks where taskid=:taskid"), query.get());
    // The query is released before the reload, which opens its own.
    query.reset();
    ReloadTasks(CurrentGroupTag());
    UpdateControls();
}

void TfrmTaskList::btnMarkAsReadClick()
{
    // Forgets every notified id, which hides the button through UpdateControls.
    FNotifiedIds.clear();
    UpdateControls();
}

// ---- tray

void TfrmTaskList::itTrayShowListClick()
{
    // A minimized window is restored; a hidden one, as left by closeEvent, is shown again.
    if (isMinimized())
        showNormal();
    else
        show();
    // Raising and activating bring it above other windows when it is already shown.
    raise();
    activateWindow();
}

void TfrmTaskList::itExitClick()
{
    // Quits directly, unlike the close button, so close_minimizes does not apply.
    QCoreApplication::quit();
}
