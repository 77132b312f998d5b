#include "tasks_form_main.h"

#include "qor_clock.h"
#include "qor_commands.h"
#include "qor_platform.h"
#include "qor_services.h"
#include "qor_utils.h"
#include "qor_version.h"
#include "tasks_backups.h"
#include "tasks_backups_view.h"
#include "tasks_cli_channel.h"
#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_errors.h"
#include "tasks_form_pool.h"
#include "tasks_form_settings.h"
#include "tasks_list_view.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_sync_page.h"
#include "tasks_sync_runner.h"
#include "tasks_tags_view.h"
#include "tasks_themes.h"
#include "tasks_tray.h"
#include "tasks_undo_ui.h"
#include "tasks_dialogs.h"
#include "tasks_editor_draft.h"
#include "tasks_exports.h"
#include "tasks_imports.h"
#include "tasks_remind.h"
#include "tasks_reminders.h"
#include "tasks_report_preview.h"
#include "tasks_report_rows.h"
#include "tasks_window_place.h"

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
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <limits>

// The icons live in a static library; its resources must be registered by hand.
static void InitResources()
{
    Q_INIT_RESOURCE(vrila);
}

QString ApplicationTitle()
{
    return QStringLiteral("Vrila - %1").arg(QStringLiteral(VRILA_TAGLINE));
}

TfrmTaskList::TfrmTaskList(QWidget *parent) : QWidget(parent)
{
    InitResources();
    // The database's check runs on a thread of its own while the window is built; its outcome
    // comes once the window shows.
    StartDatabaseCheck();
    setObjectName(QStringLiteral("frmTaskList"));
    // System menu and minimize only: the list is meant to sit in its corner, not fill the screen.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    FModel = new TtasksListModel(FList, [this](const TtasksTask &task) { return TagColors(task); }, this);
    FList.SetObserver(FModel);
    FList.SetRecorder(&FUndo);
    SetupUi(this, FModel);
    FUndoControls = new TtasksUndoControls(FUndo, this, tasklist_popup, treeTaskList,
                                           [this](const TtasksUndoOutcome &outcome) { AfterUndo(outcome); });
    FModel->SetBaseFont(treeTaskList->font());
    FTagsControler = std::make_shared<TtasksTagsChecklist>(vtTags);
    FEditor = new TtasksEditorPanel({splitterEditTask, pnlEditTask, lblEditStatus, edTaskSummary, edTaskNote, pnlExactDateTime,
                                     pnlGeneralDateTime, edTaskDueDate, edTaskDueTime, cbxGeneralDatetime, rbGeneralExact,
                                     FGeneralChoices, cbTaskRepeat},
                                    FList, FTagsControler, [this] { itTrayShowListClick(); }, this);
    FTray = new TtasksTray(this, QApplication::windowIcon().isNull() ? Glyph(QStringLiteral("vrila")) : QApplication::windowIcon(),
                           ApplicationTitle());
    FReminders = new TtasksReminderRun(FList, FTray->Icon(), this);
    ConnectHandlers();
    FormCreate();
}

TfrmTaskList::~TfrmTaskList()
{
    SetProgramWorkerHandler({});
    SetProgramCommandHandler(nullptr, {});
    TfrmSyncPage::SetOpenHook({});
    // Ended with unsaved input (the terminate command, a system end): nothing half-typed is stored,
    // it is kept beside the settings for the next start to offer.
    FEditor->KeepUnsaved();
    FormDestroy();
    delete FUndoControls; // it watches the history, which goes before the window's children
    FUndoControls = nullptr;
    // The model reads the list, which goes before the window's children.
    FList.SetObserver(nullptr);
    delete FModel;
    FModel = nullptr;
}

void TfrmTaskList::KeepAtAbruptEnd()
{
    // As at an end by request: the unsaved input and the window's place stay for the next start.
    FEditor->KeepUnsaved();
    if (FPlaced)
        StoreGeometry(isVisible() || FLeftPlace.isNull() ? OuterGeometry() : FLeftPlace);
}

// ---- construction of the window

void TfrmTaskList::ConnectHandlers()
{
    ConnectHandler(btnNewTask, &QToolButton::clicked, this, &TfrmTaskList::btnNewTaskClick);
    ConnectHandler(btnEdit, &QToolButton::clicked, this, &TfrmTaskList::btnEditClick);
    ConnectHandler(btnSaveTask, &QToolButton::clicked, this, &TfrmTaskList::btnSaveTaskClick);
    ConnectHandler(btnCancelEdit, &QToolButton::clicked, this, &TfrmTaskList::btnCancelEditClick);
    ConnectHandler(btnDeleteTask, &QToolButton::clicked, this, &TfrmTaskList::btnDeleteTaskClick);
    ConnectHandler(btnRefreshTasksList, &QToolButton::clicked, this, &TfrmTaskList::btnRefreshTasksListClick);
    ConnectHandler(btnMarkAsRead, &QToolButton::clicked, this, &TfrmTaskList::btnMarkAsReadClick);
    ConnectHandler(tabsGroups, &QTabBar::currentChanged, this, &TfrmTaskList::tabsGroupsClick);
    ConnectHandler(treeTaskList, &TtasksTreeView::Clicked, this, &TfrmTaskList::treeTaskListClick);
    ConnectHandler(treeTaskList, &QTreeView::doubleClicked, this, &TfrmTaskList::treeTaskListDblClick);
    connect(treeTaskList, &TtasksTreeView::FocusChanged, this, &TfrmTaskList::UpdateControls);
    connect(treeTaskList, &QWidget::customContextMenuRequested, this, &TfrmTaskList::tasklist_popupPopup);
    connect(treeTaskList, &TtasksTreeView::EditRequested, this, [this](int modelRow) {
        if (const int row = FModel->ListRow(modelRow); row >= 0 && row < FList.Count())
            RunHandler(this, [this, row] { EditTask(&FList.TaskAt(row)); });
    });
    connect(treeTaskList, &TtasksTreeView::DeleteRequested, this, [this] {
        if (btnDeleteTask->isEnabled())
            RunHandler(this, [this] { btnDeleteTaskClick(); });
    });
    connect(treeTaskList, &TtasksTreeView::TickRequested, this, [this] { RunHandler(this, [this] { TickSelectedRows(); }); });
    connect(treeTaskList, &TtasksTreeView::EscapePressed, this, [this] {
        if (edSearch->isVisible()) {
            edSearch->clear();
            edSearch->hide();
        }
    });
    ConnectHandler(scSaveTask, &QShortcut::activated, this, &TfrmTaskList::btnSaveTaskClick);
    ConnectHandler(scCancelEdit, &QShortcut::activated, this, &TfrmTaskList::scCancelEditActivated);
    connect(FModel, &TtasksListModel::RowChecked, this,
            [this](int row) { RunHandler(this, [this, row] { treeTaskListChecked(row); }); });
    connect(FModel, &TtasksListModel::ShownRowsAboutToChange, this, &TfrmTaskList::KeepListPlace);
    connect(FModel, &TtasksListModel::ShownRowsChanged, this, &TfrmTaskList::RestoreListPlace);
    connect(treeTaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmTaskList::SelectionChanged);
    connect(scSearch, &QShortcut::activated, this, [this] {
        edSearch->show();
        edSearch->setFocus(Qt::ShortcutFocusReason);
        edSearch->selectAll();
    });
    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString &text) { RunHandler(this, [this, text] { Search(text); }); });
    connect(edSearch, &TtasksSearchField::Dismissed, this, [this] { FocusListRow(QString()); });
    connect(edSearch, &TtasksSearchField::ResultsRequested, this, [this] {
        treeTaskList->setFocus(Qt::OtherFocusReason);
        const QModelIndex current = treeTaskList->currentIndex();
        if (FModel->rowCount() > 0 && !(current.isValid() && treeTaskList->selectionModel()->isRowSelected(current.row(), {})))
            treeTaskList->selectionModel()->setCurrentIndex(FModel->index(0, colSummary),
                                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    connect(FEditor, &TtasksEditorPanel::StateChanged, this, &TfrmTaskList::UpdateControls);
    connect(FEditor, &TtasksEditorPanel::Saved, this, [this] {
        EndSelection();
        UpdateControls();
    });

    for (QAction *item : {itDatemoveImmediately, itDatemoveToday, itDatemoveTomorrow, itDatemoveUnplanned})
        connect(item, &QAction::triggered, this, [this, item] { RunHandler(this, [this, item] { itDuedateMoveClick(item); }); });
    ConnectHandler(itTreeNewTask, &QAction::triggered, this, &TfrmTaskList::btnNewTaskClick);
    ConnectHandler(itTreeEditTask, &QAction::triggered, this, &TfrmTaskList::btnEditClick);
    ConnectHandler(itTreeDeleteTask, &QAction::triggered, this, &TfrmTaskList::btnDeleteTaskClick);

    ConnectHandler(FTray, &TtasksTray::NewTaskRequested, this, &TfrmTaskList::btnNewTaskClick);
    ConnectHandler(FTray, &TtasksTray::ShowListRequested, this, &TfrmTaskList::itTrayShowListClick);
    ConnectHandler(FTray, &TtasksTray::TasksPoolRequested, this, &TfrmTaskList::itTrayTasksPoolClick);
    ConnectHandler(FTray, &TtasksTray::SettingsRequested, this, &TfrmTaskList::itTraySettingsClick);
    ConnectHandler(FTray, &TtasksTray::SyncNowRequested, this, &TfrmTaskList::itTraySyncNowClick);
    ConnectHandler(FTray, &TtasksTray::ImportCsvRequested, this, &TfrmTaskList::itTrayImportCSVClick);
    ConnectHandler(FTray, &TtasksTray::ExportCsvRequested, this, &TfrmTaskList::itTrayExportCSVClick);
    ConnectHandler(FTray, &TtasksTray::ReminderTick, this, &TfrmTaskList::notificationsTimer);
    connect(FTray, &TtasksTray::Woke, this, [this] { RunHandler(this, [this] { CheckReminders(true); }); });
    ConnectHandler(FReminders, &TtasksReminderRun::ListRequested, this, &TfrmTaskList::itTrayShowListClick);
    connect(FReminders, &TtasksReminderRun::DoneRequested, this,
            [this](const QString &id) { RunHandler(this, [this, id] { FinishFromReminder(id); }); });
    connect(FReminders, &TtasksReminderRun::SnoozeRequested, this, [this](const QString &id, TtasksDueChoice choice) {
        RunHandler(this, [this, id, choice] {
            // The reminder is put off, not the task: its due time stays, and it stays overdue.
            const TtasksTask *task = FList.TaskById(id);
            if (!task || task->Done())
                return;
            FList.Snooze(getDB(), id, SnoozeUntil(choice, qor::Now(), task->Due.ToDateTime()));
            UpdateControls();
        });
    });
    connect(FReminders, &TtasksReminderRun::OpenRequested, this, [this](const QString &id) {
        RunHandler(this, [this, id] {
            itTrayShowListClick();
            FocusListRow(id);
        });
    });
    ConnectHandler(itPrintTasks, &QAction::triggered, this, &TfrmTaskList::itPrintTasksClick);
    ConnectHandler(itTreePDFExport, &QAction::triggered, this, &TfrmTaskList::itTreePDFExportClick);
    ConnectHandler(itTreeHTMLExport, &QAction::triggered, this, &TfrmTaskList::itTreeHTMLExportClick);
    // Other programs' formats: the list's items take the selected tasks, the tray's every task.
    for (auto [item, format] : {std::pair{itTreeICalExport, TtasksFileFormat::Icalendar},
                                std::pair{itTreeTodoTxtExport, TtasksFileFormat::TodoTxt}})
        connect(item, &QAction::triggered, this,
                [this, format] { RunHandler(this, [&] { ExportTasksToFile(this, format, FList.SelectedIds()); }); });
    connect(FTray, &TtasksTray::ExportFileRequested, this,
            [this](TtasksFileFormat format) { RunHandler(this, [&] { ExportTasksToFile(this, format, {}); }); });
    connect(FTray, &TtasksTray::ImportFileRequested, this,
            [this](TtasksFileFormat format) { RunHandler(this, [&] { ImportFile(format); }); });
    // The same from the list's menu: without a tray there is no other way to them.
    ConnectHandler(itTreeImportCSV, &QAction::triggered, this, &TfrmTaskList::itTrayImportCSVClick);
    ConnectHandler(itTreeExportCSV, &QAction::triggered, this, &TfrmTaskList::itTrayExportCSVClick);
    for (auto [item, format] : {std::pair{itTreeImportICal, TtasksFileFormat::Icalendar},
                                std::pair{itTreeImportTodoTxt, TtasksFileFormat::TodoTxt}})
        connect(item, &QAction::triggered, this, [this, format] { RunHandler(this, [&] { ImportFile(format); }); });
    for (auto [item, format] : {std::pair{itTreeExportICal, TtasksFileFormat::Icalendar},
                                std::pair{itTreeExportTodoTxt, TtasksFileFormat::TodoTxt}})
        connect(item, &QAction::triggered, this, [this, format] { RunHandler(this, [&] { ExportTasksToFile(this, format, {}); }); });
    // The shortcut works in every window of the program, so it listens to the whole application.
    qApp->installEventFilter(this);
    ConnectHandler(FTray, &TtasksTray::ExitRequested, this, &TfrmTaskList::itExitClick);
    connect(FTray, &TtasksTray::MenuAboutToShow, this, &TfrmTaskList::UpdateControls);

    ConnectHandler(btnTasksPool, &QToolButton::clicked, this, &TfrmTaskList::btnTasksPoolClick);
    ConnectHandler(btnSettings, &QToolButton::clicked, this, &TfrmTaskList::btnSettingsClick);
}

// ---- life cycle

void TfrmTaskList::FormCreate()
{
    bool settingsLoaded = RunHandler(this, [] { getSettings(); });
    // What the settings name, or what they held when the file could not be loaded.
    getDB().SetFile(tasks::db_file);
    if (settingsLoaded && !getLog())
        setupLog(QDir(SettingsFolder()).filePath(QStringLiteral("vrila.log")), 4);
    FVersion = GetAppVersion();
    // The sync runs on a thread of its own; `vrila sync` waits for it on the channel's worker thread,
    // ready before the channel listens.
    tasks::sync::TtasksSyncRunnerOptions sync;
    // The sync writes through a connection of its own: a database the program does not write to
    // (damaged, opened read-only) is not synced, and a check, copy or restore is let finish first.
    sync.Hold = [] {
        tasks::sync::TtasksSyncHold hold;
        if (!getDB().ReadOnlyReason().isEmpty())
            hold.Refused = getDB().ReadOnlyReason();
        else if (getBackups().Damaged())
            hold.Refused = QStringLiteral("the database did not pass its check; nothing is written to it");
        else
            hold.Wait = getBackups().Busy();
        return hold;
    };
    FSync = new tasks::sync::TtasksSyncRunner(getDB().FilePath(), sync, this);
    connect(FSync, &tasks::sync::TtasksSyncRunner::StatusChanged, FTray, &TtasksTray::ShowSyncStatus);
    connect(FSync, &tasks::sync::TtasksSyncRunner::TasksChanged, this,
            [this] { RunHandler(this, [this] { ReloadAfterSync(); }); });
    // The settings' Sync page shows this runner's outcome as it comes and asks it for a sync.
    TfrmSyncPage::SetOpenHook([runner = FSync](TfrmSyncPage &page) {
        page.SetStatus(runner->Status());
        connect(runner, &tasks::sync::TtasksSyncRunner::StatusChanged, &page, &TfrmSyncPage::SetStatus);
        connect(&page, &TfrmSyncPage::SyncNowRequested, runner, &tasks::sync::TtasksSyncRunner::SyncNow);
        connect(&page, &TfrmSyncPage::AccountChanged, runner, &tasks::sync::TtasksSyncRunner::SyncNow);
    });
    SetProgramWorkerHandler([waiter = FSync->Waiter()](const TqorMessage &request) {
        return AnswerSyncCommand(request, [&waiter] {
            // A caller that left (Ctrl+C) frees this worker; the sync itself goes on.
            const std::optional<tasks::sync::TtasksSyncResult> result =
                waiter(SyncAnswerWaitMs, [] { return ProgramCommandsClosing() || ChannelCallerLeft(); });
            if (!result)
                return TtasksSyncOutcome{};
            return TtasksSyncOutcome{true, result->Ok, result->Ok ? tasks::sync::SyncSummaryText(*result) : result->Error};
        });
    });
    createServices(QString::fromLatin1(VRILA_CHANNEL), FVersion);
    // A second start and the command line reach this program here: writes go through the list, so
    // the window shows them at once and can undo them.
    SetProgramCommandHandler(this, [this](const TqorMessage &request, TqorMessage &response) {
        return AnswerProgramCommand(
            request, response, getDB(), FList,
            [this] {
                EndSelection();
                UpdateControls();
                FSync->LocalChange();
            },
            [this] { itTrayShowListClick(); }, [this] { ReloadTags(); });
    });
    setWindowTitle(ApplicationTitle());
    ApplyTheme(tasks::theme);

    // Before the first write: until the check's outcome is in, writes wait for it.
    CheckDatabaseAtStart(this);
    connect(&getBackups(), &TtasksBackups::Restored, this, [this] { RunHandler(this, [this] { ReloadTags(); }); });
    connect(&getBackups(), &TtasksBackups::Reopened, this, [this] { RunHandler(this, [this] { ReloadTags(); }); });
    FEditor->Close();
    // Loads the list once, for the tab shown.
    RunHandler(this, [this] { ReloadTags(); });
    RunHandler(this, [this] {
        FReminders->Start();
        UpdateControls();
        FEditor->OfferKeptDraft();
    });
    // The keys work on the list from the start; a draft brought back keeps the editor's focus.
    if (!FEditor->Editing())
        treeTaskList->setFocus(Qt::OtherFocusReason);
}

void TfrmTaskList::FormShow()
{
    FPlaced = true;
    FLeftPlace = QRect();
    PlaceWindow();
    // The stored geometry is the outer one; the frame it includes may become known only later.
    if (QWindow *handle = windowHandle(); handle && !handle->isExposed())
        new TFrameWatch(handle, this, [this] { PlaceWindow(); });
    setWindowTitle(QStringLiteral("%1 %2").arg(ApplicationTitle(), FVersion));
}

void TfrmTaskList::PlaceWindow()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect frame = OuterGeometry();
    const QRect client = geometry();
    const int left = full.x() + full.width() - frame.width();
    const int top = full.y() + full.height() - frame.height() - TaskbarHeight();
    // A stored place from a larger screen, another scale or a hand-edited file still shows the whole window.
    const QList<QRect> areas = AvailableAreas(full);
    const QSize innerMinimum = minimumSize().expandedTo(QSize(200, 200));
    const QSize outerMinimum = innerMinimum + (frame.size() - client.size());
    RunHandler(this, [&] {
        const TtasksWindowPlace place = ReadWindowPlace({left, top, frame.width(), frame.height(), FEditor->Height()});
        const QRect outer = PlaceOnScreens({place.Left, place.Top, place.Width, place.Height}, areas, outerMinimum);
        FEditor->SetHeight(place.EditTaskHeight);
        setGeometry(InnerGeometry(outer, frame, client, innerMinimum));
        // Until the frame is known, the window manager puts the frame's corner there (X11 gravity).
        if (QWindow *handle = windowHandle(); handle && !handle->isExposed())
            handle->setFramePosition(outer.topLeft());
        FEditor->Reshow();
    });
}

void TfrmTaskList::FormDestroy()
{
    // A window never shown has no place of its own to keep; a hidden one stored its place as it went.
    if (FPlaced)
        StoreGeometry(isVisible() || FLeftPlace.isNull() ? OuterGeometry() : FLeftPlace);
    FReminders->Stop();
    FTagsControler.reset();
    FList.Clear();
}

QRect TfrmTaskList::OuterGeometry() const
{
    // The widget keeps the frame margins it last read: shown again from the tray, it can still hold
    // those of the moment before the window manager framed it again. The native window's are current.
    if (const QWindow *handle = windowHandle(); handle && handle->isExposed())
        return geometry().marginsAdded(handle->frameMargins());
    return frameGeometry();
}

void TfrmTaskList::StoreGeometry(const QRect &outer)
{
    RunHandler(this, [&] { StoreWindowPlace({outer.left(), outer.top(), outer.width(), outer.height(), FEditor->Height()}); });
}

void TfrmTaskList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmTaskList::closeEvent(QCloseEvent *event)
{
    if (!tasks::close_minimizes) {
        bool settled = false;
        RunHandler(this, [&] { settled = FEditor->Settle(); });
        if (!settled)
            return event->ignore();
        event->accept();
        Terminate();
        return;
    }
    event->ignore();
    // Input not yet saved stays in the editor, and shows again with the window.
    if (!FEditor->HoldsChanges())
        FEditor->Close();
    // Shown again, the window takes its stored place: the one the user leaves it in now. Read before
    // hiding, while the window manager's frame is still around it.
    FLeftPlace = OuterGeometry();
    StoreGeometry(FLeftPlace);
    // Without a tray there would be no way back to a hidden window.
    if (FTray->Available())
        hide();
    else
        showMinimized();
}

void TfrmTaskList::keyPressEvent(QKeyEvent *event)
{
    // "New" is the window's default button: Enter reaches it when the focused control leaves Enter alone.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // In the editor "New" is off; Enter in the summary saves, as a one-line form's Enter does.
        if (FEditor->Editing() && QApplication::focusWidget() == edTaskSummary) {
            RunHandler(this, [this] { btnSaveTaskClick(); });
            event->accept();
            return;
        }
        // A focused push button takes Enter itself; a check box or radio button is no button to press.
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        const bool pushLike = focused && !qobject_cast<QCheckBox *>(focused) && !qobject_cast<QRadioButton *>(focused);
        if (pushLike && focused != btnNewTask && focused->isEnabled() && focused->window() == this) {
            focused->click();
        } else if (!FEditor->Editing() && btnNewTask->isEnabled()) {
            RunHandler(this, [this] { btnNewTaskClick(); });
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmTaskList::eventFilter(QObject *watched, QEvent *event)
{
    // The tag checklist takes Space and the arrows at its first row, not at none.
    if (watched == vtTags && event->type() == QEvent::FocusIn && vtTags->model() && vtTags->model()->rowCount() > 0
        && !vtTags->currentIndex().isValid())
        vtTags->selectionModel()->setCurrentIndex(vtTags->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // A key press travels up through the parents; it counts once, where it first arrives.
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        if (widget == focus || (!focus && widget->isWindow()))
            eventsShortCut(*static_cast<QKeyEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmTaskList::ApplyTheme(const QString &name)
{
    if (SwitchTheme(name, tasks::theme_chosen))
        return true;
    ShowErrorBox(this, QStringLiteral("Style '%1' not found").arg(name));
    return false;
}

void TfrmTaskList::UpdateControls()
{
    const bool selected = SelectedTask() != nullptr;
    const bool editing = FEditor->Editing();
    btnSaveTask->setEnabled(editing);
    btnCancelEdit->setEnabled(editing);
    scSaveTask->setEnabled(editing);
    scCancelEdit->setEnabled(editing);
    // "New" also while editing: it asks first when the editor holds unsaved input.
    btnNewTask->setEnabled(true);
    itTreeNewTask->setEnabled(true);
    FTray->Item(QStringLiteral("itTrayNewTask"))->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{btnEdit, btnDeleteTask})
        w->setEnabled(selected);
    for (QAction *a : {itTreeEditTask, itTreeDeleteTask, itDatemoveImmediately, itDatemoveToday, itDatemoveTomorrow,
                       itDatemoveUnplanned, itTreeICalExport, itTreeTodoTxtExport})
        a->setEnabled(selected);
    btnMarkAsRead->setVisible(!FList.NotifiedIds().isEmpty());
    FTray->ShowUnread(FList.NotifiedSummaries());
    if (FReminders)
        FReminders->CloseSettled();
    FUndoControls->SetAllowed(!editing);
    treeTaskList->viewport()->update();
}

// ---- the list

const TtasksTask *TfrmTaskList::SelectedTask() const
{
    int first = -1;
    for (const QModelIndex &index : treeTaskList->selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    const int row = FModel->ListRow(first);
    return row < 0 || row >= FList.Count() ? nullptr : &FList.TaskAt(row);
}

void TfrmTaskList::MarkNotified(const QString &id)
{
    FList.MarkNotified(id);
}

QList<QColor> TfrmTaskList::TagColors(const TtasksTask &task) const
{
    return FTagsControler ? TagColorsOf(*FTagsControler, task.TagIds, treeTaskList->palette()) : QList<QColor>();
}

TtasksTag *TfrmTaskList::CurrentGroupTag() const
{
    return ShownTabTag(*tabsGroups, FTagsControler.get());
}

void TfrmTaskList::ReloadTags()
{
    const QStringList ticked = CheckedTagIds(*FTagsControler);
    FillTagTabs(*tabsGroups, *FTagsControler);
    // The tags were loaded anew: the open editor keeps its ticks.
    FEditor->RetickTags(ticked);
    // Tags may have changed with their links: the list is read again, for the tab shown.
    ReloadTasks(CurrentGroupTag());
}

void TfrmTaskList::ReloadTasks(TtasksTag *filter)
{
    // A failed statement leaves the list empty and ends the handler.
    FList.Reload(getDB(), qor::Now().date(), filter ? filter->tagid : QString());
    UpdateControls();
}

void TfrmTaskList::tabsGroupsClick()
{
    // Each task's tags are loaded with it: a tab only shows and hides rows.
    const TtasksTag *tag = CurrentGroupTag();
    if (!FList.Day().isValid())
        return ReloadTasks(CurrentGroupTag());
    // Rows the tab hides leave the selection; the rest keep it (KeepListPlace).
    FList.SetFilter(tag ? tag->tagid : QString());
    UpdateControls();
}

void TfrmTaskList::Search(const QString &text)
{
    // Rows the search hides leave the selection, as rows of another tab do (KeepListPlace).
    FList.SetSearch(text, [this](const QString &ids) { return FTagsControler->TagIdsToTitles(ids); });
    UpdateControls();
}

void TfrmTaskList::btnRefreshTasksListClick()
{
    ReloadTasks(CurrentGroupTag());
}

QString TfrmTaskList::CurrentTaskId() const
{
    const int row = FModel->ListRow(treeTaskList->currentIndex());
    return row >= 0 && row < FList.Count() ? FList.TaskAt(row).Id.ToString() : QString();
}

void TfrmTaskList::ReloadAfterSync()
{
    const QStringList selected = FList.SelectedIds();
    const QString currentId = CurrentTaskId();
    // New tags may have come with the tasks, as after a restore.
    ReloadTags();
    SelectTasks(selected, currentId);
}

void TfrmTaskList::SelectTasks(const QStringList &selected, const QString &currentId)
{
    const int column = std::max(0, treeTaskList->currentIndex().column());
    QItemSelection selection;
    QModelIndex again;
    for (int row = 0; row < FList.Count(); ++row) {
        const int shown = FModel->ModelRow(row);
        if (shown < 0)
            continue;
        const QString id = FList.TaskAt(row).Id.ToString();
        if (selected.contains(id, Qt::CaseInsensitive))
            selection.select(FModel->index(shown, 0), FModel->index(shown, FModel->columnCount() - 1));
        if (id == currentId)
            again = FModel->index(shown, column);
    }
    QItemSelectionModel *model = treeTaskList->selectionModel();
    if (again.isValid())
        model->setCurrentIndex(again, QItemSelectionModel::NoUpdate);
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    UpdateControls();
}

void TfrmTaskList::TickSelectedRows()
{
    // One state for all of them, the opposite of the row with the focus.
    const QStringList selected = FList.SelectedIds();
    const QString currentId = CurrentTaskId();
    const TtasksTask *lead = FList.TaskById(selected.contains(currentId) ? currentId : selected.value(0));
    if (!lead)
        return;
    const bool finish = !lead->Done();
    for (const QString &id : selected)
        if (const TtasksTask *task = FList.TaskById(id); task && task->Done() != finish)
            ToggleTaskFinished(task);
}

void TfrmTaskList::itTraySyncNowClick()
{
    FSync->SyncNow();
}

void TfrmTaskList::EndSelection()
{
    // Reported to the list as deselected rows, so both forget it.
    treeTaskList->selectionModel()->clear();
}

void TfrmTaskList::SelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    FList.ChangeSelection(FModel->ListRows(selected), FModel->ListRows(deselected));
    UpdateControls();
}

void TfrmTaskList::KeepListPlace()
{
    const QItemSelectionModel *selection = treeTaskList->selectionModel();
    FListPlace.Selected = FModel->ListRows(selection->selection());
    FListPlace.Current = FModel->ListRow(selection->currentIndex());
    FListPlace.Top = FModel->ListRow(treeTaskList->indexAt(QPoint(0, 0)));
}

void TfrmTaskList::RestoreListPlace()
{
    // The model was reset: the view forgot its selection without telling; the list is told only of
    // the rows that left it.
    QList<int> dropped;
    const QItemSelection kept = FModel->SelectionOf(FListPlace.Selected, dropped);
    QItemSelectionModel *selection = treeTaskList->selectionModel();
    {
        const QSignalBlocker quiet(selection);
        selection->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int current = FModel->ModelRow(FListPlace.Current);
        selection->setCurrentIndex(current < 0 ? QModelIndex() : FModel->index(current, colSummary), QItemSelectionModel::NoUpdate);
    }
    FList.ChangeSelection(QList<int>(), dropped);
    // The row at the top stays there; gone, the next one shown takes its place.
    if (FListPlace.Top >= 0 && FModel->rowCount() > 0) {
        const int top = std::min(FModel->ModelRowFrom(FListPlace.Top), FModel->rowCount() - 1);
        treeTaskList->scrollTo(FModel->index(top, colSummary), QAbstractItemView::PositionAtTop);
    }
    FListPlace = TListPlace();
    treeTaskList->viewport()->update();
}

void TfrmTaskList::tasklist_popupPopup(const QPoint &pos)
{
    UpdateControls();
    tasklist_popup->popup(treeTaskList->viewport()->mapToGlobal(pos));
}

// ---- the editor

bool TfrmTaskList::Editing() const
{
    return FEditor->Editing();
}

bool TfrmTaskList::Creating() const
{
    return FEditor->Creating();
}

QString TfrmTaskList::EditedTaskId() const
{
    return FEditor->EditedTaskId();
}

QDateTime TfrmTaskList::EditorDueDate() const
{
    return FEditor->DueDate();
}

bool TfrmTaskList::EditorHoldsChanges() const
{
    return FEditor->HoldsChanges();
}

void TfrmTaskList::btnNewTaskClick()
{
    if (!btnNewTask->isEnabled())
        return;
    itTrayShowListClick();
    FEditor->OpenNew(CurrentGroupTag());
}

void TfrmTaskList::btnEditClick()
{
    EditTask(SelectedTask());
}

void TfrmTaskList::treeTaskListDblClick()
{
    btnEditClick();
}

void TfrmTaskList::EditTask(const TtasksTask *task)
{
    if (task)
        FEditor->OpenTask(*task);
}

void TfrmTaskList::SaveTask()
{
    FEditor->Save();
}

void TfrmTaskList::btnSaveTaskClick()
{
    FEditor->Save();
    const QString saved = FEditor->EditedTaskId(); // leaving edit mode forgets it
    FEditor->Close();
    FocusListRow(saved);
}

void TfrmTaskList::btnCancelEditClick()
{
    FEditor->Close();
    FocusListRow(QString());
}

void TfrmTaskList::scCancelEditActivated()
{
    // Escape is pressed in passing far more often than Cancel is clicked: typed input is asked
    // about first, as New and Exit ask.
    QString saved;
    const QMetaObject::Connection watch = connect(FEditor, &TtasksEditorPanel::Saved, this, [&saved](const QString &id) { saved = id; });
    bool settled = false;
    try {
        settled = FEditor->Settle();
    } catch (...) {
        disconnect(watch);
        throw;
    }
    disconnect(watch);
    if (!settled)
        return;
    FEditor->Close();
    FocusListRow(saved);
}

void TfrmTaskList::FocusListRow(const QString &id)
{
    // The hidden editor would hand the focus on to whatever control comes next; the list is where
    // the work goes on.
    treeTaskList->setFocus(Qt::OtherFocusReason);
    if (id.isEmpty())
        return;
    for (int row = 0; row < FList.Count(); ++row) {
        if (FList.TaskAt(row).Id.ToString() != id || !FList.IsVisible(row))
            continue;
        const QModelIndex index = FModel->index(FModel->ModelRow(row), colSummary);
        treeTaskList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        treeTaskList->scrollTo(index);
        return;
    }
}

void TfrmTaskList::treeTaskListClick()
{
    if (!FEditor->Settle())
        return;
    FEditor->Close();
    UpdateControls();
}

// ---- finishing, moving, deleting

void TfrmTaskList::treeTaskListChecked(int row)
{
    if (row >= 0 && row < FList.Count())
        ToggleTaskFinished(&FList.TaskAt(row));
}

void TfrmTaskList::ToggleTaskFinished(const TtasksTask *task)
{
    if (!task)
        return;
    // A refused write changes nothing: the box is drawn from the task as it was. The row stays
    // where it was until the list is next read, so a wrong tick is undone where it happened.
    FList.SetFinished(getDB(), task->Id, task->Done() ? QDateTime() : qor::Now(), TtasksTaskList::TTickPlace::Stays);
    UpdateControls();
}

void TfrmTaskList::FinishFromReminder(const QString &id)
{
    if (const TtasksTask *task = FList.TaskById(id); task && !task->Done())
        ToggleTaskFinished(task);
}

void TfrmTaskList::itDuedateMoveClick(QAction *item)
{
    const TtasksDueChoice choice = GeneralDueChoiceOf(item ? item->data().toInt() : 4);
    MoveDueDates(FList.SelectedIds(), DueDateFromNow(DueChoiceHours(choice)));
}

void TfrmTaskList::MoveDueDates(const QStringList &ids, const QDateTime &due)
{
    const QStringList moving = ids; // ending the selection below empties the list's
    FList.MoveDueDates(getDB(), moving, due);
    EndSelection();
    UpdateControls();
}

void TfrmTaskList::btnDeleteTaskClick()
{
    // Every selected task: the strip under the list can bring them back.
    DeleteTasks(FList.SelectedIds());
}

void TfrmTaskList::DeleteTasks(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const QStringList deleting = ids; // ending the selection below empties the list's
    FList.DeleteTasks(getDB(), deleting);
    EndSelection();
    UpdateControls();
}

void TfrmTaskList::AfterUndo(const TtasksUndoOutcome &outcome)
{
    // The rows selected stay selected where they are still listed: the next Ctrl+Z or a move
    // acts on what the user sees selected.
    const QStringList selected = FList.SelectedIds();
    const QString current = CurrentTaskId();
    if (outcome.TagsChanged)
        ReloadTags();
    else
        FList.Reread(getDB(), outcome.TaskIds);
    SelectTasks(selected, current);
    UpdateControls();
}

void TfrmTaskList::DeleteTask(const TtasksTask *task)
{
    if (!task)
        return;
    const QString id = task->Id; // the row goes with the task
    FList.DeleteTask(getDB(), id);
    EndSelection();
    UpdateControls();
}

void TfrmTaskList::btnMarkAsReadClick()
{
    FList.MarkAllRead();
    UpdateControls();
}

// ---- tray

void TfrmTaskList::itTrayShowListClick()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmTaskList::itExitClick()
{
    if (FEditor->Settle())
        Terminate();
}

void TfrmTaskList::Terminate()
{
    // Leaves the loops directly (closing only hides this window); its destruction then stores the geometry.
    qor::platform::RequestTermination();
}

// ---- reminders and the shortcut

void TfrmTaskList::eventsShortCut(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    // Ctrl+N is the list's own key; other windows of the program may use it for themselves.
    const bool newTask = (key.key() == Qt::Key_Q && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
                         || (key.key() == Qt::Key_N && modifiers == Qt::ControlModifier && QApplication::activeWindow() == this);
    if (newTask && btnNewTask->isEnabled())
        RunHandler(this, [this] { btnNewTaskClick(); });
    // Not handled here: the key goes on to the focused control.
}

void TfrmTaskList::notificationsTimer()
{
    CheckReminders();
}

void TfrmTaskList::CheckReminders(bool woke)
{
    const QDateTime now = qor::Now();
    // Past midnight the list's day is over: yesterday's finished tasks leave, as a reload has them.
    if (FList.Day().isValid() && FList.Day() != now.date())
        ReloadTasks(CurrentGroupTag());
    FReminders->Tick(woke);
    UpdateControls();
}

void TfrmTaskList::ShowReminder(const TtasksTask &task)
{
    FReminders->ShowTask(task);
}

// ---- checklist report and exports

TtasksReportLayout TfrmTaskList::PrepareChecklist()
{
    return LayoutChecklist(ChecklistRows(FList, [this](const QString &ids) { return FTagsControler->TagIdsToTitles(ids); }),
                           qor::Now());
}

void TfrmTaskList::itPrintTasksClick()
{
    ShowChecklistPreview(PrepareChecklist(), this);
}

void TfrmTaskList::itTreePDFExportClick()
{
    ExportChecklist(this, PrepareChecklist(), TtasksChecklistFormat::Pdf);
}

void TfrmTaskList::itTreeHTMLExportClick()
{
    ExportChecklist(this, PrepareChecklist(), TtasksChecklistFormat::Html);
}

void TfrmTaskList::itTrayExportCSVClick()
{
    ExportDatabaseToCSV(this);
}

void TfrmTaskList::itTrayImportCSVClick()
{
    ImportFile(TtasksFileFormat::Csv);
}

void TfrmTaskList::ImportFile(TtasksFileFormat format)
{
    // New tags come with the tasks: both are read again.
    if (ImportTasksFromFile(this, format, &FUndo))
        ReloadTags();
}

// ---- the task pool and the settings window

void TfrmTaskList::btnTasksPoolClick()
{
    itTrayTasksPoolClick();
}

void TfrmTaskList::itTrayTasksPoolClick()
{
    if (ShowTasksPool(this, &FUndo))
        ReloadTasks(CurrentGroupTag());
}

void TfrmTaskList::btnSettingsClick()
{
    TtasksSettings &settings = getSettings();
    bool accepted = false;
    // Whatever happens in the window, tags may have changed in it: reload them all the same.
    RunHandler(this, [&] { accepted = ShowSettingsDialog(settings, this, &FUndo); });
    if (accepted)
        ApplyTheme(tasks::theme);
    ReloadTags();
}

void TfrmTaskList::itTraySettingsClick()
{
    btnSettingsClick();
}
