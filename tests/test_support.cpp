#include "test_support.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_errors.h"
#include "tasks_log.h"
#include "tasks_settings.h"

#include <QDir>
#include <ctime>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

void DataFolderTest::SetUp()
{
    ASSERT_TRUE(FTemp.isValid());
    FOldAppData = qgetenv("APPDATA");
    qputenv("APPDATA", FTemp.path().toLocal8Bit());
    ResetEnvVarsTable();
    freeDB();
    freeSettings(true);
    freeLog();
    qor::ClearFixedNow();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetErrorSink([this](const QString &message) { FErrors << message; });
}

void DataFolderTest::TearDown()
{
    SetErrorSink({});
    freeDB();
    freeSettings(true);
    freeLog();
    qor::ClearFixedNow();
    if (FOldAppData.isEmpty())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", FOldAppData);
    ResetEnvVarsTable();
}

QString DataFolderTest::DataPath(const QString &name) const
{
    const QString folder = FTemp.path() + QStringLiteral("/VRILA");
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

void DataFolderTest::StopClock(const QDateTime &now)
{
    qor::SetFixedNow(now);
}

void DataFolderTest::Exec(const QString &sql)
{
    getSettings();
    getDB().Write(sql);
}

QString DataFolderTest::AddTask(const QString &summary, const QDateTime &due, const QDateTime &finished,
                                const QString &created)
{
    getSettings();
    const QString id = NewId();
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    params.SetParam(QStringLiteral("summary"), summary);
    params.SetDateTimeParam(QStringLiteral("duedt"), due);
    params.SetDateTimeParam(QStringLiteral("finisheddt"), finished);
    if (created.isEmpty())
        params.SetNullParam(QStringLiteral("createddt"));
    else
        params.SetParam(QStringLiteral("createddt"), created);
    getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) values "
                                 "(:taskid, :summary, '', coalesce(:createddt, datetime('now')), :duedt, :finisheddt)"),
                  params);
    return id;
}

QString DataFolderTest::AddTag(const QString &title, int color)
{
    getSettings();
    const QString id = NewId();
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), id);
    params.SetParam(QStringLiteral("title"), title);
    params.SetParam(QStringLiteral("color"), color);
    getDB().Write(QStringLiteral("insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, "
                                 "datetime('now'))"),
                  params);
    return id;
}

void DataFolderTest::Tag(const QString &taskId, const QString &tagId)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), taskId);
    params.SetParam(QStringLiteral("tagid"), tagId);
    getDB().Write(QStringLiteral("insert into tags_tasks (taskid, tagid) values (:taskid, :tagid)"), params);
}

QStringList DataFolderTest::Column(const QString &sql)
{
    QStringList values;
    getDB().ForEachRow(sql, {}, [&](const TtasksRowView &row) {
        values << (row.IsNull(0) ? QStringLiteral("NULL") : row.Text(0));
    });
    return values;
}

QString DataFolderTest::Value(const QString &sql)
{
    return Column(sql).value(0);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

LocalZone::LocalZone(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

LocalZone::~LocalZone()
{
    if (FHad)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    tzset();
}

ForeignLock::ForeignLock(const QString &file) : FShell(std::make_unique<QProcess>())
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return;
    FShell->setProcessChannelMode(QProcess::MergedChannels);
    FShell->start(shell, {file});
    if (!FShell->waitForStarted(10000))
        return;
    FShell->write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray output;
    while (!output.contains("held") && FShell->waitForReadyRead(10000))
        output += FShell->readAll();
    FHeld = output.contains("held") && !output.contains("Error");
}

ForeignLock::~ForeignLock()
{
    Release();
}

void ForeignLock::Release()
{
    if (FShell->state() == QProcess::NotRunning)
        return;
    FShell->write("COMMIT;\n.quit\n");
    FShell->closeWriteChannel();
    if (!FShell->waitForFinished(10000))
        FShell->kill();
    FShell->waitForFinished(10000);
    FHeld = false;
}

const QByteArray DefaultSettingsText = "[main]\n"
                                       "db_file=%APPDATA%\\VRILA\\tasks.db\n"
                                       "night_hours_from=22\n"
                                       "night_hours_to=7\n"
                                       "theme=Turquoise Gray\n"
                                       "default_duedatetime=0\n"
                                       "time_granularity=10\n"
                                       "close_minimizes=1\n";

QDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QDateTime Today(int hour, int minute, int second)
{
    return QDateTime(qor::Now().date(), QTime(hour, minute, second));
}

#include "tasks_form_main.h"
#include "tasks_list_model.h"

#include <QTabBar>
#include <QTest>
#include <QTreeView>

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
    QTreeView *tree = TaskTree(form);
    for (int row = 0; row < tree->model()->rowCount(); ++row)
        if (includeHidden || !tree->isRowHidden(row, QModelIndex()))
            rows << tree->model()->index(row, colSummary).data().toString();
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
    return static_cast<int>(ListedSummaries(form, true).indexOf(summary));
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
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

void ChooseFromRowMenu(TfrmTaskList &form, const QString &summary, const char *item)
{
    QWidget *viewport = TaskTree(form)->viewport();
    const QPoint at = CellCenter(form, summary, 1);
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
    ASSERT_TRUE(action->isEnabled()) << item << " is disabled";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}
