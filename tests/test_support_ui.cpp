#include "test_support_ui.h"

#include "tasks_form_main.h"
#include "tasks_list_model.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <optional>

namespace {
// First in, first out: an empty queue gives nullopt, otherwise the front is removed and returned.
template <typename T>
std::optional<T> Take(std::deque<T> &queue)
{
    if (queue.empty())
        return std::nullopt;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
} // namespace

TMessageBoxWatch::TMessageBoxWatch(QMessageBox::StandardButton press, std::function<void()> seen)
{
    // Polling every 20 ms works because the timer keeps firing inside the nested event loop of a
    // modal box that blocks its caller.
    FLook.setInterval(20);
    QObject::connect(&FLook, &QTimer::timeout, [this, press, seen = std::move(seen)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks do nothing until a visible QMessageBox is the active modal widget.
        if (!box || !box->isVisible())
            return;
        // Stopped first, so each watch handles only one box.
        FLook.stop();
        Caption = box->windowTitle();
        Text = box->text();
        Icon = box->icon();
        // seen runs while the box is still open, after its caption, text and icon are recorded.
        if (seen)
            seen();
        // If the box has no button of that kind, reject closes it as Escape would.
        if (auto *button = qobject_cast<QPushButton *>(box->button(press)))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            box->reject();
    });
    FLook.start();
}

void TStandInUser::ForgetAnswers()
{
    FAnswers.clear();
    FFileNames.clear();
    FDialogHandlers.clear();
}

QMessageBox::StandardButton TStandInUser::Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                              const QString &text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    // A queued answer comes first and is logged in Shown as "title|text"; a real Person is asked
    // only when nothing is queued and the run is attended.
    if (auto answer = Take(FAnswers)) {
        Shown << title + QLatin1Char('|') + text;
        return *answer;
    }
    if (Unattended) {
        Shown << title + QLatin1Char('|') + text;
        return defaultButton;
    }
    return tasks::dialogs::Person().Ask(parent, icon, title, text, buttons, defaultButton);
}

QString TStandInUser::SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    // The folder is recorded even when a queued name answers.
    OfferedFolders << folder;
    // A queued empty name means cancel; otherwise it is resolved against the offered folder, so
    // "b.db" with folder "/x" gives "/x/b.db", and an absolute name stays as it is.
    if (auto name = Take(FFileNames))
        return name->isEmpty() ? QString() : QDir(folder).absoluteFilePath(*name);
    if (Unattended)
        return QString();
    return tasks::dialogs::Person().SaveFileName(parent, caption, folder, filter);
}

QString TStandInUser::OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    OfferedFolders << folder;
    if (auto name = Take(FFileNames))
        return name->isEmpty() ? QString() : QDir(folder).absoluteFilePath(*name);
    if (Unattended)
        return QString();
    return tasks::dialogs::Person().OpenFileName(parent, caption, folder, filter);
}

int TStandInUser::Exec(QDialog *dialog)
{
    // The handler's return value becomes the dialog result; unattended runs with no handler get
    // Rejected.
    if (auto handler = Take(FDialogHandlers))
        return (*handler)(dialog);
    if (Unattended)
        return QDialog::Rejected;
    return tasks::dialogs::Person().Exec(dialog);
}

void TStandInUser::Error(QWidget *, const QString &message)
{
    Errors << message;
}

void TStandInUser::Beep()
{
    ++Beeps;
}

void TStandInUser::Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                          const std::function<void()> &clicked, const tasks::dialogs::TtasksReminderActions &actions)
{
    // Each reminder is recorded, but it is shown on screen only when RemindersOnScreen is set.
    Reminders << title + QLatin1Char('|') + text;
    ReminderActions.push_back(actions);
    if (RemindersOnScreen)
        tasks::dialogs::Person().Remind(tray, title, text, msecs, clicked, actions);
}

void UiTest::SetUp()
{
    DataFolderTest::SetUp();
    tasks::dialogs::SetUser(&FUser);
}

void UiTest::TearDown()
{
    // Cleared before the base teardown, the reverse of the order in SetUp.
    tasks::dialogs::SetUser(nullptr);
    DataFolderTest::TearDown();
}

QTreeView *TaskTree(TfrmTaskList &form)
{
    return Find<QTreeView>(form, "treeTaskList");
}

QTabBar *GroupTabs(TfrmTaskList &form)
{
    return Find<QTabBar>(form, "tabsGroups");
}

QStringList ListedSummaries(TfrmTaskList &form, bool includeHidden)
{
    QStringList rows;
    // With includeHidden, rows come from the form's task list rather than the view.
    if (includeHidden) {
        for (int row = 0; row < form.TaskList().Count(); ++row)
            rows << form.TaskList().TaskAt(row).Summary.ToString();
        return rows;
    }
    // The view hides no rows: the model holds only those shown.
    QTreeView *tree = TaskTree(form);
    // The helper relies on model rows matching the shown rows, so a row the view hides itself
    // makes it throw.
    for (int row = 0; row < tree->model()->rowCount(); ++row) {
        if (tree->isRowHidden(row, QModelIndex()))
            throw std::runtime_error("the view hides a row of its own");
        rows << tree->model()->index(row, colSummary).data().toString();
    }
    return rows;
}

QStringList TabCaptions(TfrmTaskList &form)
{
    QStringList captions;
    QTabBar *tabs = GroupTabs(form);
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    return captions;
}

int RowOfSummary(TfrmTaskList &form, const QString &summary)
{
    // Gives -1 when the summary is not listed; indexOf returns qsizetype, hence the cast.
    return static_cast<int>(ListedSummaries(form).indexOf(summary));
}

int ListedRow(TfrmTaskList &form, const QString &summary)
{
    const int row = RowOfSummary(form, summary);
    if (row < 0)
        throw std::runtime_error("no listed task \"" + summary.toStdString() + "\"");
    return row;
}

namespace {
QPoint CellCenter(TfrmTaskList &form, const QString &summary, int column)
{
    // A person clicks what is on the screen.
    if (!form.isVisible()) {
        // A hidden form is shown and awaited, because visualRect is only meaningful on screen; a
        // row scrolled out of view gives an invalid rect and throws.
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window never showed");
    }
    QTreeView *tree = TaskTree(form);
    const QRect cell = tree->visualRect(tree->model()->index(ListedRow(form, summary), column));
    if (!cell.isValid())
        throw std::runtime_error("row \"" + summary.toStdString() + "\" is not on screen");
    return cell.center();
}
} // namespace

void ClickRow(TfrmTaskList &form, const QString &summary, int column, Qt::KeyboardModifiers modifiers)
{
    QWidget *viewport = TaskTree(form)->viewport();
    const QPoint at = CellCenter(form, summary, column);
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, at);
}

void DoubleClickRow(TfrmTaskList &form, const QString &summary, int column)
{
    QWidget *viewport = TaskTree(form)->viewport();
    const QPoint at = CellCenter(form, summary, column);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    // Press, release, double-click, release is the sequence of events a real double click
    // delivers.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

void ChooseFromRowMenu(TfrmTaskList &form, const QString &summary, const char *item)
{
    QWidget *viewport = TaskTree(form)->viewport();
    // The menu is opened over column 1 of the row.
    const QPoint at = CellCenter(form, summary, 1);
    // The event carries both the viewport position and its global position, as a right click
    // would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QMenu *menu = Find<QMenu>(form, "tasklist_popup");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << "no menu opened";
    QAction *action = Find<QAction>(*menu, item);
    // An item of a submenu: open the submenu by its entry first.
    if (!menu->actions().contains(action)) {
        for (QAction *entry : menu->actions()) {
            if (entry->menu() && entry->menu()->actions().contains(action)) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
                menu = entry->menu();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << "no submenu opened for " << item;
                break;
            }
        }
    }
    // A disabled item would ignore the click, so the test stops here with its name.
    ASSERT_TRUE(action->isEnabled()) << item << " is disabled";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}
