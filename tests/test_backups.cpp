#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_draft.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_backups_view.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <iostream>
#include <unistd.h>

#include <csignal>

using namespace tasks::backups;

namespace {
const QDateTime Noon = At(2026, 12, 14, 12, 0);

QByteArray Digest(const QString &file)
{
    return QCryptographicHash::hash(ReadFile(file), QCryptographicHash::Sha256);
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool Root()
{
    return ::geteuid() == 0;
}

// A folder the copies cannot be written to: a small file system of its own (as root), or a folder
// without write permission. What is placed in it first stays readable.
class HostileFolder
{
public:
    enum TKind { ReadOnly, Full };
    HostileFolder(const QString &folder, TKind kind, const std::function<void()> &fill)
        : FFolder(folder), FKind(kind)
    {
        QDir().mkpath(folder);
        if (Root()) {
            const QString size = kind == Full ? QStringLiteral("size=96k") : QStringLiteral("size=4m");
            FMounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                   QStringLiteral("-o"), size, QStringLiteral("tmpfs"), folder})
                       == 0;
            if (!FMounted)
                return;
        } else if (kind == Full) {
            return; // a full disk needs a file system of its own
        }
        fill();
        if (kind == ReadOnly) {
            if (FMounted)
                FReady = QProcess::execute(QStringLiteral("mount"),
                                           {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder})
                         == 0;
            else
                FReady = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            FReady = true;
        }
    }
    ~HostileFolder()
    {
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), FFolder});
        else
            QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool Ready() const { return FReady; }

private:
    QString FFolder;
    TKind FKind;
    bool FMounted = false;
    bool FReady = false;
};
} // namespace

class BackupsTest : public UiTest
{
protected:
    QString Db() { return DataPath(QStringLiteral("tasks.db")); }
    QString Backups() { return DataPath(QStringLiteral("backups")); }

    // `count` open tasks with notes of some length, in one statement.
    void AddMany(int count, const QString &prefix)
    {
        Exec(QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i < %1) "
                            "insert into tasks (taskid, summary, note, createddt) select substr(hex(randomblob(8)), 1, 16), "
                            "'%2 ' || i, hex(randomblob(100)), datetime('now') from n")
                 .arg(count)
                 .arg(prefix));
    }
    // A copy of the database as it is now, the way a daily copy lies in the folder.
    QString KeepCopy(const QString &file)
    {
        freeDB(); // everything stored; the file is quiet
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(Db(), file)) << file.toStdString();
        return file;
    }
    bool WaitForBackups() { return QTest::qWaitFor([] { return !getBackups().Busy(); }, 60000); }
    static QStringList Summaries(const QString &file)
    {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select summary from tasks order by summary")});
        shell.waitForFinished(20000);
        return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // 4 KiB in the middle of the file overwritten, as a stray write or a failing disk leaves it.
    void DamageMiddle(const QString &file)
    {
        freeDB();
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek(damaged.size() / 2));
        damaged.write(QByteArray(4096, '\xab'));
    }
    // A fresh data folder for the next case of a table.
    void StartOver()
    {
        freeBackups();
        freeDB();
        QFile::remove(Db());
        QDir(Backups()).removeRecursively();
        for (const QString &kept : QDir(DataPath()).entryList({QStringLiteral("tasks.db.damaged-*")}))
            QFile::remove(DataPath(kept));
        QFile::remove(DraftFile());
        FUser.Shown.clear();
        FUser.ForgetAnswers();
        FUser.Unattended = false;
        FErrors.clear();
    }
    QStringList BackupLines() const { return FLogLines.filter(QStringLiteral("EtasksBackupError")); }
    QStringList ShownTitled(const QString &title) const
    {
        return FUser.Shown.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(title + QLatin1Char('|'))));
    }
};

// The day's copy comes at the first start of a day and, in a program left running, at the first
// write of the next day; only the copies of the newest seven days stay, and what is no copy of
// this database stays untouched.
TEST_F(BackupsTest, TheDaysCopyComesAtStartOrFirstWriteAndSevenDaysOfCopiesStay)
{
    StopClock(Noon);
    AddTask(QStringLiteral("kept task"));
    // Nine earlier days of copies, the oldest with a copy made before a restore as well.
    for (int back = 1; back <= 9; ++back)
        KeepCopy(DailyFile(Db(), Noon.date().addDays(-back)));
    KeepCopy(ExtraFile(Db(), QDateTime(Noon.date().addDays(-9), QTime(18, 30, 5))));
    KeepCopy(ExtraFile(Db(), QDateTime(Noon.date().addDays(-3), QTime(9, 0, 0))));
    const QString stalePiece = DailyFile(Db(), Noon.date().addDays(-12)) + QStringLiteral(".part-Abcdefghijklmnop");
    const QString freshPiece = DailyFile(Db(), Noon.date().addDays(-11)) + QStringLiteral(".part-Bcdefghijklmnopq");
    for (const QString &piece : {stalePiece, freshPiece})
        WriteFile(piece, "half a copy");
    QFile stale(stalePiece);
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime));
    stale.close();
    for (const char *other : {"notes.txt", "other-2020-01-01.db", "tasks-2020-13-45.db"})
        WriteFile(QDir(Backups()).filePath(QLatin1String(other)), "not ours");

    {
        TfrmTaskList form;
        ASSERT_TRUE(WaitForBackups());
        const QString today = DailyFile(Db(), Noon.date());
        ASSERT_TRUE(QFileInfo::exists(today));
        EXPECT_EQ(Check(today).State, TtasksCheck::Ok);
        EXPECT_EQ(Summaries(today), QStringList{QStringLiteral("kept task")});
        QStringList expected{QStringLiteral("notes.txt"), QStringLiteral("other-2020-01-01.db"),
                             QStringLiteral("tasks-2020-13-45.db"), QFileInfo(freshPiece).fileName()};
        for (int back = 0; back <= 6; ++back)
            expected << QFileInfo(DailyFile(Db(), Noon.date().addDays(-back))).fileName();
        expected << QFileInfo(ExtraFile(Db(), QDateTime(Noon.date().addDays(-3), QTime(9, 0, 0)))).fileName();
        expected.sort();
        EXPECT_EQ(FilesIn(Backups()), expected);
        EXPECT_TRUE(BackupLines().isEmpty()) << BackupLines().join('\n').toStdString();

        // The next day, the program still running: reading makes no copy, the first write does.
        const QByteArray todays = Digest(today);
        StopClock(Noon.addDays(1));
        QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(WaitForBackups());
        EXPECT_FALSE(QFileInfo::exists(DailyFile(Db(), Noon.date().addDays(1))));
        AddTask(QStringLiteral("next day's task"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(DailyFile(Db(), Noon.date().addDays(1))); }, 60000));
        ASSERT_TRUE(WaitForBackups());
        EXPECT_EQ(Summaries(DailyFile(Db(), Noon.date().addDays(1))),
                  (QStringList{QStringLiteral("kept task"), QStringLiteral("next day's task")}));
        EXPECT_EQ(Digest(today), todays) << "a day's copy is made once";
        EXPECT_FALSE(QFileInfo::exists(DailyFile(Db(), Noon.date().addDays(-6)))) << "seven days stay";
        EXPECT_TRUE(QFileInfo::exists(DailyFile(Db(), Noon.date().addDays(-5))));
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}

// A copy that cannot be written (a read-only folder, a full disk) is logged each time, shown once
// in the run, and leaves the older copies and the folder as they were.
TEST_F(BackupsTest, AFailedCopyIsLoggedShownOnceAndLeavesTheOlderCopies)
{
    for (const HostileFolder::TKind kind : {HostileFolder::ReadOnly, HostileFolder::Full}) {
        const char *name = kind == HostileFolder::ReadOnly ? "read-only folder" : "full disk";
        SCOPED_TRACE(name);
        freeBackups();
        freeDB();
        QFile::remove(Db());
        QDir(Backups()).removeRecursively();
        FUser.Shown.clear();
        FUser.Unattended = true; // the failure's box is recorded and closed
        FLogLines.clear();
        StopClock(Noon);
        AddTask(QStringLiteral("the older day's task"));
        const QString older = DataPath(QStringLiteral("older.db"));
        KeepCopy(older);
        AddMany(600, QStringLiteral("task")); // larger than what is left on the small disk
        freeDB();
        const QString olderCopy = DailyFile(Db(), Noon.date().addDays(-2));
        const HostileFolder folder(Backups(), kind, [&] { QFile::copy(older, olderCopy); });
        if (!folder.Ready()) {
            // A full disk of its own needs a tmpfs (root, allowed to mount); a read-only folder as
            // root too, since root writes through permissions.
            std::cout << "[  SKIPPED ] " << name << ": a small tmpfs could not be mounted here\n";
            continue;
        }
        const QByteArray olderBytes = Digest(olderCopy);
        const QByteArray database = Digest(Db());
        {
            TfrmTaskList form;
            ASSERT_TRUE(QTest::qWaitFor([&] { return BackupLines().size() == 1; }, 60000)) << FLogLines.join('\n').toStdString();
            ASSERT_TRUE(WaitForBackups());
            EXPECT_TRUE(BackupLines().first().contains(QStringLiteral("Cannot make the daily backup"))) << BackupLines().first().toStdString();
            ASSERT_EQ(ShownTitled(QStringLiteral("Backup")).size(), 1) << FUser.Shown.join('\n').toStdString();
            EXPECT_TRUE(ShownTitled(QStringLiteral("Backup")).first().contains(QStringLiteral("older backups are kept")));

            // Tried again at a write an hour later: logged again, not shown again.
            StopClock(Noon.addSecs(2 * 3600));
            AddTask(QStringLiteral("a later task"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return BackupLines().size() == 2; }, 60000)) << FLogLines.join('\n').toStdString();
            ASSERT_TRUE(WaitForBackups());
            EXPECT_EQ(ShownTitled(QStringLiteral("Backup")).size(), 1);
        }
        EXPECT_EQ(FilesIn(Backups()), QStringList{QFileInfo(olderCopy).fileName()});
        EXPECT_EQ(Digest(olderCopy), olderBytes);
        EXPECT_NE(Digest(Db()), database) << "the program went on storing tasks";
        EXPECT_EQ(Check(Db()).State, TtasksCheck::Ok);
    }
}

// A damaged database at start, by the kind of damage and what the user answers: the user is told
// what the check found, the damaged bytes are kept, the newest copy that passes the check is
// offered with its date and task count and the tasks that could still be read on top of it, and
// the damaged file is never written to. Declined, what could be read is shown.
TEST_F(BackupsTest, ADamagedDatabaseIsKeptAndTheNewestGoodCopyOffered)
{
    enum TDamage { Page, Truncated, Header };
    struct Case
    {
        const char *name;
        TDamage damage;
        bool goodCopy;   // a copy that passes the check lies below a damaged newer one
        bool restore;    // the user's answer
        bool later;      // declined, then restored from the settings window's list
    };
    const Case cases[] = {
        {"overwritten b-tree page, restored", Page, true, true, false},
        {"overwritten b-tree page, declined", Page, true, false, false},
        {"truncated file, restored", Truncated, true, true, false},
        {"truncated file, no good copy", Truncated, false, false, false},
        {"truncated file, declined, restored from the settings window", Truncated, true, false, true},
        // SQLite calls it no database at all (SQLITE_NOTADB), not a damaged one.
        {"destroyed header, restored", Header, true, true, false},
        {"destroyed header, declined", Header, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freeBackups();
        freeDB();
        QFile::remove(Db());
        QDir(Backups()).removeRecursively();
        for (const QString &kept : QDir(DataPath()).entryList({QStringLiteral("tasks.db.damaged-*")}))
            QFile::remove(DataPath(kept));
        // A refused save of an earlier case left its input as a draft for the next start to offer.
        QFile::remove(DraftFile());
        FUser.Shown.clear();
        FUser.ForgetAnswers();
        FUser.Unattended = false;
        FErrors.clear();
        StopClock(Noon);
        // Two days ago: a good copy with two tasks. Yesterday: a copy that is damaged itself.
        AddTask(QStringLiteral("first"));
        AddTask(QStringLiteral("second"), {}, Noon.addDays(-3));
        const QString good = DailyFile(Db(), Noon.date().addDays(-2));
        if (c.goodCopy)
            KeepCopy(good);
        AddMany(300, QStringLiteral("later"));
        const QString damagedCopy = KeepCopy(DailyFile(Db(), Noon.date().addDays(-1)));
        {
            QFile half(damagedCopy);
            ASSERT_TRUE(half.resize(half.size() / 2));
        }
        // The database itself.
        freeDB();
        if (c.damage == Page) {
            // The header of the tasks table's root page, overwritten.
            const int root = Value(QStringLiteral("select rootpage from sqlite_master where name='tasks'")).toInt();
            const int pageSize = Value(QStringLiteral("pragma page_size")).toInt();
            freeDB();
            QFile file(Db());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(qint64(root - 1) * pageSize));
            file.write(QByteArray(64, '\xab'));
        } else if (c.damage == Header) {
            QFile file(Db());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(100, 'x'));
        } else {
            QFile file(Db());
            ASSERT_TRUE(file.resize(file.size() / 2));
        }
        const QByteArray damagedBytes = ReadFile(Db());
        ASSERT_EQ(Check(Db()).State, TtasksCheck::Damaged);

        if (c.goodCopy)
            FUser.SetNextAnswer(c.restore ? QMessageBox::Yes : QMessageBox::No);
        else
            FUser.Unattended = true;
        {
            TfrmTaskList form;
            // The check runs beside the start-up; a write that comes before its outcome waits for it
            // and is refused.
            try {
                AddTask(QStringLiteral("too early"));
                ADD_FAILURE() << "a write reached the damaged file";
            } catch (const EtasksSQLError &refused) {
                EXPECT_EQ(refused.Message(), QStringLiteral("The task database did not pass its check, so nothing is stored."));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ShownTitled(QStringLiteral("Damaged Task Database")).isEmpty(); }, 60000));
            ASSERT_TRUE(WaitForBackups());
            const QStringList told = ShownTitled(QStringLiteral("Damaged Task Database"));
            ASSERT_EQ(told.size(), 1) << FUser.Shown.join('\n').toStdString();
            const QString text = told.first();
            EXPECT_TRUE(text.contains(QStringLiteral("The check found:\n"))
                        && (c.damage == Header ? text.contains(QStringLiteral("file is not a database"))
                                               : text.contains(QStringLiteral("malformed")) || text.contains(QStringLiteral("btreeInitPage"))))
                << text.toStdString();
            const QString kept = DamagedFile(Db(), Noon.date());
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(kept))) << text.toStdString();
            EXPECT_EQ(ReadFile(kept), damagedBytes);
            if (c.goodCopy) {
                EXPECT_TRUE(text.contains(QStringLiteral("of %1 (2 tasks: 1 open, 1 finished)")
                                              .arg(QLocale().toString(Noon.date().addDays(-2), QLocale::ShortFormat))))
                    << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(QStringLiteral("No backup passes the check"))) << text.toStdString();
            }
            // The later tasks, read from what is left: every one through the list's index when only the
            // table's root is overwritten, those before the cut of a truncated file, none without a header.
            static const QRegularExpression onTop(QStringLiteral("with (\\d+) tasks? on top"));
            const int added = onTop.match(text).captured(1).toInt();
            if (c.goodCopy && c.damage == Page) {
                EXPECT_EQ(added, 300) << text.toStdString();
            } else if (c.goodCopy && c.damage == Truncated) {
                EXPECT_TRUE(added > 0 && added < 300) << text.toStdString();
            } else if (c.goodCopy) {
                EXPECT_EQ(added, 0) << text.toStdString();
            }
            // The later tasks among summaries, sorted.
            const auto laterOnly = [](QStringList summaries) {
                summaries.removeAll(QStringLiteral("first"));
                summaries.removeAll(QStringLiteral("second"));
                summaries.sort();
                return summaries;
            };

            if (c.restore) {
                EXPECT_EQ(Check(Db()).State, TtasksCheck::Ok);
                const QStringList stored = Summaries(Db());
                const QStringList later = laterOnly(stored);
                EXPECT_TRUE(stored.contains(QStringLiteral("first")) && stored.contains(QStringLiteral("second")));
                EXPECT_EQ(later.size(), added);
                EXPECT_EQ(later.filter(QRegularExpression(QStringLiteral("^later \\d+$"))), later);
                QStringList listed = ListedSummaries(form);
                EXPECT_TRUE(listed.contains(QStringLiteral("first")));
                EXPECT_EQ(laterOnly(listed), later);
                // Writable again, and its copies are made again.
                AddTask(QStringLiteral("after the restore"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(DailyFile(Db(), Noon.date())); }, 60000));
                ASSERT_TRUE(WaitForBackups());
                continue;
            }
            // Opened read-only, what could be read is listed: every task through the list's index, the
            // first ones of a truncated file, nothing of a file without its header.
            const QStringList listed = ListedSummaries(form);
            if (c.damage == Header) {
                EXPECT_TRUE(listed.isEmpty()) << listed.join('\n').toStdString();
                // Then the list's read fails, and says why in SQLite's words.
                EXPECT_FALSE(FErrors.filter(QStringLiteral("file is not a database")).isEmpty()) << FErrors.join('\n').toStdString();
            } else {
                EXPECT_TRUE(listed.contains(QStringLiteral("first")));
                EXPECT_GT(laterOnly(listed).size(), 0);
                if (c.damage == Page) {
                    EXPECT_EQ(laterOnly(listed).size(), 300);
                }
            }
            if (c.goodCopy) {
                EXPECT_EQ(laterOnly(listed).size(), added);
            }
            // A save from the editor is refused with the reason, nothing is written, and no copy of
            // the damaged file is made.
            FErrors.clear();
            QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
            QTest::keyClicks(Find<QLineEdit>(form, "edTaskSummary"), QStringLiteral("typed"));
            QTest::mouseClick(Find<QToolButton>(form, "btnSaveTask"), Qt::LeftButton);
            ASSERT_EQ(FErrors.size(), 1);
            EXPECT_TRUE(FErrors.first().contains(QStringLiteral("opened read-only"))) << FErrors.first().toStdString();
            QCoreApplication::processEvents();
            ASSERT_TRUE(WaitForBackups());
            if (c.later) {
                // The damaged file is replaced by the chosen copy, and the tasks are writable again.
                TtasksBackupsPanel panel;
                panel.show();
                QTreeWidget *list = panel.List();
                list->setFocus();
                const QString goodDate = QLocale().toString(Noon.date().addDays(-2), QLocale::ShortFormat);
                for (int i = 0; i < 3 && (list->selectedItems().isEmpty() || list->selectedItems().first()->text(0) != goodDate); ++i)
                    QTest::keyClick(list, Qt::Key_Down);
                FUser.SetNextAnswer(QMessageBox::Yes);
                QTest::mouseClick(panel.RestoreButton(), Qt::LeftButton);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !getBackups().Busy() && panel.isEnabled(); }, 60000));
                EXPECT_TRUE(FErrors.size() == 1) << FErrors.join('\n').toStdString();
                EXPECT_TRUE(FUser.Shown.last().startsWith(QStringLiteral("Restore Backup|Replace the damaged"))) << FUser.Shown.last().toStdString();
                EXPECT_EQ(Check(Db()).State, TtasksCheck::Ok);
                EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("first")}));
                // What was typed is still in the editor, and now it is stored.
                QTest::mouseClick(Find<QToolButton>(form, "btnSaveTask"), Qt::LeftButton);
                EXPECT_EQ(FErrors.size(), 1) << FErrors.join('\n').toStdString();
                EXPECT_EQ(Summaries(Db()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("typed")}));
                EXPECT_EQ(ReadFile(DamagedFile(Db(), Noon.date())), damagedBytes);
                ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(DailyFile(Db(), Noon.date())); }, 60000));
                ASSERT_TRUE(WaitForBackups());
                continue;
            }
        }
        EXPECT_EQ(ReadFile(Db()), damagedBytes);
        EXPECT_FALSE(QFileInfo::exists(DailyFile(Db(), Noon.date())));
    }
}

// The settings window lists the copies with their dates and counts and, from the keyboard,
// restores the chosen one after a copy of the tasks as they are; list, tags and the main window's
// list follow.
TEST_F(BackupsTest, TheSettingsWindowListsTheCopiesAndRestoresOneFromTheKeyboard)
{
    StopClock(Noon);
    const QString tag = AddTag(QStringLiteral("Errands"));
    Tag(AddTask(QStringLiteral("buy milk")), tag);
    AddTask(QStringLiteral("filed"), {}, Noon.addDays(-4));
    const QString older = KeepCopy(DailyFile(Db(), Noon.date().addDays(-3)));
    const QByteArray olderBytes = Digest(older);
    Exec(QStringLiteral("delete from tags_tasks"));
    Exec(QStringLiteral("delete from tags"));
    Exec(QStringLiteral("delete from tasks where summary='buy milk'"));
    AddTask(QStringLiteral("new one"));
    AddTask(QStringLiteral("new two"));

    TfrmTaskList form;
    ASSERT_TRUE(WaitForBackups()); // today's copy: 2 open, 1 finished
    QStringList listed = ListedSummaries(form);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("new one"), QStringLiteral("new two")}));
    const QString restoredDate = QLocale().toString(Noon.date().addDays(-3), QLocale::ShortFormat);

    FUser.SetNextDialogHandler([&](QDialog *dialog) {
        dialog->show();
        QApplication::setActiveWindow(dialog);
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto *list = Find<QTreeWidget>(*dialog, "lvBackups");
        auto *restore = Find<QPushButton>(*dialog, "btnRestoreBackup");
        EXPECT_EQ(list->accessibleName(), QStringLiteral("Backups"));
        EXPECT_FALSE(restore->accessibleName().isEmpty());
        auto rows = [list] {
            QStringList texts;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = list->topLevelItem(i);
                texts << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
            }
            return texts;
        };
        EXPECT_EQ(rows(), (QStringList{QLocale().toString(Noon.date(), QLocale::ShortFormat) + QStringLiteral("|2|1"),
                                       restoredDate + QStringLiteral("|1|1")}));
        EXPECT_FALSE(restore->isEnabled()) << "nothing chosen yet";

        // Tab to the list, down to the older copy, Tab to Restore, Space; Yes.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().value(0)->text(0), restoredDate);
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), restore);
        FUser.SetNextAnswer(QMessageBox::Yes);
        QTest::keyClick(restore, Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !getBackups().Busy() && dialog->isEnabled(); }, 60000));
        EXPECT_EQ(Find<QLabel>(*dialog, "lblBackupStatus")->text(), QStringLiteral("Restored the backup of %1.").arg(restoredDate));

        // The copy made first holds the tasks as they were; the list shows it, and the tags are back.
        const QList<TtasksBackupInfo> copies = List(Db());
        EXPECT_EQ(copies.size(), 3);
        const auto before = std::find_if(copies.begin(), copies.end(), [](const TtasksBackupInfo &info) { return !info.Daily; });
        EXPECT_NE(before, copies.end());
        if (before != copies.end()) {
            EXPECT_EQ(Summaries(before->File), (QStringList{QStringLiteral("filed"), QStringLiteral("new one"), QStringLiteral("new two")}));
            EXPECT_EQ(rows().size(), 3);
            EXPECT_TRUE(rows().contains(LocalDateTimeText(before->Made) + QStringLiteral("|2|1"))) << rows().join(' ').toStdString();
        }
        auto *tags = Find<QTreeView>(*dialog, "vtTagsList");
        EXPECT_EQ(tags->model()->rowCount(), 1);
        EXPECT_EQ(tags->model()->index(0, 0).data().toString(), QStringLiteral("Errands"));
        // The window behind has read the restored tasks already.
        EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("buy milk")}));
        QTest::mouseClick(Find<QPushButton>(*dialog, "btnCancel"), Qt::LeftButton);
        return dialog->result();
    });
    QTest::mouseClick(Find<QToolButton>(form, "btnSettings"), Qt::LeftButton);
    EXPECT_TRUE(FUser.Shown.filter(QStringLiteral("Restore Backup|")).value(0).contains(restoredDate));
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("buy milk")}));
    EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("Errands")}));
    EXPECT_EQ(Summaries(Db()), (QStringList{QStringLiteral("buy milk"), QStringLiteral("filed")}));
    EXPECT_EQ(Digest(older), olderBytes) << "the copy restored from stays as it was";
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}

// Restoring when the tasks as they are cannot be copied first: refused, with the reason, and the
// database stays as it was.
TEST_F(BackupsTest, ARestoreWhoseCopyOfTheCurrentTasksFailsChangesNothing)
{
    StopClock(Noon);
    AddTask(QStringLiteral("old"));
    const QString older = DataPath(QStringLiteral("older.db"));
    KeepCopy(older);
    AddTask(QStringLiteral("current"));
    freeDB();
    const QString olderCopy = DailyFile(Db(), Noon.date().addDays(-1));
    const QString todays = DailyFile(Db(), Noon.date());
    const HostileFolder folder(Backups(), HostileFolder::ReadOnly, [&] {
        QFile::copy(older, olderCopy);
        QFile::copy(Db(), todays); // no daily copy to be tried at start
    });
    if (!folder.Ready())
        GTEST_SKIP() << "root without the right to mount a tmpfs: no read-only folder";
    const QByteArray database = Digest(Db());

    TfrmTaskList form;
    TtasksBackupsPanel panel;
    panel.show();
    QTreeWidget *list = panel.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    FUser.SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(panel.RestoreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !getBackups().Busy() && panel.isEnabled(); }, 60000));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors.first().contains(QStringLiteral("could not be backed up first"))) << FErrors.first().toStdString();
    EXPECT_EQ(Digest(Db()), database);
}

// Choosing to update copies the tasks before the updater is started, and the window waits meanwhile.
TEST_F(BackupsTest, AnUpdateStartsOnlyOnceTheTasksAreCopied)
{
    StopClock(Noon);
    AddMany(2000, QStringLiteral("task"));
    TfrmTaskList form;
    ASSERT_TRUE(WaitForBackups());
    StopClock(Noon.addSecs(60));
    bool started = false, copied = false, waited = false;
    BackUpBeforeUpdate(&form, [&] {
        started = true;
        const QString before = ExtraFile(Db(), Noon.addSecs(60));
        copied = QFileInfo::exists(before) && Check(before).State == TtasksCheck::Ok;
    });
    waited = !started && !form.isEnabled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 60000));
    EXPECT_TRUE(waited);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(form.isEnabled());
}

// A real vrila killed in the middle of its day's copy: the older copies and the database stay
// whole, no half copy takes a copy's name, and the next start makes the day's copy.
TEST_F(BackupsTest, AProgramKilledDuringACopyLeavesTheOlderCopiesAndTheDatabaseWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + QStringLiteral("/config/VRILA");
    const QString db = folder + QStringLiteral("/tasks.db");
    const QDate today = QDate::currentDate();
    {
        // Large enough that the copy takes a while: about 60 MB.
        QProcess shell;
        QDir().mkpath(folder);
        // The program's whole schema, so that its start writes nothing.
        QString sql;
        for (const char *statement : SchemaStatements)
            sql += QString::fromLatin1(statement);
        for (const char *statement : IndexStatements)
            sql += QString::fromLatin1(statement);
        for (const char *statement : SideTableStatements)
            sql += QString::fromLatin1(statement);
        for (const char *statement : ChangeTableStatements)
            sql += QString::fromLatin1(statement);
        sql += QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i < 150000) insert into "
                              "tasks select substr(hex(randomblob(8)),1,16), 'task ' || i, hex(randomblob(180)), "
                              "'2020-01-01 00:00:00', null, case when i % 3 = 0 then '2020-01-02 00:00:00' end from n;");
        shell.start(QStringLiteral("sqlite3"), {db, sql});
        ASSERT_TRUE(shell.waitForFinished(120000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }
    QStringList olderCopies;
    for (int back = 1; back <= 2; ++back) {
        const QString copy = DailyFile(db, today.addDays(-back));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(db, copy));
        olderCopies << copy;
    }
    QHash<QString, QByteArray> digests;
    for (const QString &file : olderCopies + QStringList{db})
        digests.insert(file, Digest(file));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.remove(QStringLiteral("APPDATA"));
    const QString todays = DailyFile(db, today);
    auto copying = [&] {
        return !QDir(Folder(db)).entryList({QStringLiteral("*.part-*")}, QDir::Files).isEmpty() || QFileInfo::exists(todays);
    };
    {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VRILA_EXE), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(copying, 60000));
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    }
    for (auto it = digests.constBegin(); it != digests.constEnd(); ++it)
        EXPECT_EQ(Digest(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(Check(db).State, TtasksCheck::Ok);
    // Caught mid-copy (the usual case): only a piece is left. Caught after the rename: a whole copy.
    if (QFileInfo::exists(todays)) {
        EXPECT_EQ(Summaries(todays).size(), 150000);
        EXPECT_EQ(Check(todays).State, TtasksCheck::Ok);
    }
    const QStringList pieces = QDir(Folder(db)).entryList({QStringLiteral("*.part-*")}, QDir::Files);
    // Pieces an hour old go at the next copy.
    for (const QString &piece : pieces) {
        QFile file(QDir(Folder(db)).filePath(piece));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime));
    }
    if (QFileInfo::exists(todays))
        return;

    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(again.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(todays); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QDir(Folder(db)).entryList({QStringLiteral("*.part-*")}, QDir::Files).isEmpty(); }, 60000));
    ::kill(static_cast<pid_t>(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(20000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(Check(todays).State, TtasksCheck::Ok);
    EXPECT_EQ(Summaries(todays).size(), 150000);
}

// The day's work survives a damaged file: what SQLite can still read of it (new tasks, a finished
// one, a new tag and its link) is added to the newest good copy, and the box says what the copy
// holds and how much comes on top. Declined, the tasks that could be read are listed, read-only.
TEST_F(BackupsTest, ARestoreAfterDamageAddsBackTheDaysWorkThatCanStillBeRead)
{
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restored" : "declined");
        StartOver();
        StopClock(Noon);
        const QString first = AddTask(QStringLiteral("first"));
        AddMany(400, QStringLiteral("older"));
        // This morning's copy.
        KeepCopy(DailyFile(Db(), Noon.date()));
        // The day's work after it.
        const QString tag = AddTag(QStringLiteral("Errands"));
        Tag(AddTask(QStringLiteral("new one")), tag);
        AddTask(QStringLiteral("new two"));
        AddTask(QStringLiteral("new three"));
        Exec(QStringLiteral("update tasks set finisheddt='2026-12-14 11:30:00' where taskid='%1'").arg(first));
        QStringList before = Summaries(Db());
        DamageMiddle(Db());
        const QByteArray damagedBytes = ReadFile(Db());
        ASSERT_EQ(Check(Db()).State, TtasksCheck::Damaged);

        FUser.SetNextAnswer(restore ? QMessageBox::Yes : QMessageBox::No);
        TfrmTaskList form;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ShownTitled(QStringLiteral("Damaged Task Database")).isEmpty(); }, 60000));
        ASSERT_TRUE(WaitForBackups());
        const QString text = ShownTitled(QStringLiteral("Damaged Task Database")).first();
        EXPECT_TRUE(text.contains(QStringLiteral("of %1 (401 tasks: 401 open, 0 finished), with 4 tasks on top that could "
                                                 "still be read from the damaged file")
                                      .arg(QLocale().toString(Noon.date(), QLocale::ShortFormat))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Changes that could not be read are lost."))) << text.toStdString();

        QStringList listed = ListedSummaries(form);
        listed.sort();
        before.sort();
        EXPECT_EQ(listed, before) << "every task is listed: the finished one was finished today";
        if (restore) {
            EXPECT_EQ(Check(Db()).State, TtasksCheck::Ok);
            EXPECT_EQ(Summaries(Db()), before);
            EXPECT_EQ(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(first)),
                      QStringLiteral("2026-12-14 11:30:00"));
            EXPECT_EQ(Column(QStringLiteral("select t.summary from tags_tasks l join tasks t on t.taskid = l.taskid "
                                            "join tags g on g.tagid = l.tagid where g.title = 'Errands'")),
                      QStringList{QStringLiteral("new one")});
            EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("Errands")}));
            EXPECT_TRUE(getBackups().Salvaged().isEmpty());
        } else {
            EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("Errands")}));
            EXPECT_THROW(AddTask(QStringLiteral("refused")), EtasksSQLError);
            EXPECT_EQ(ReadFile(Db()), damagedBytes);
        }
        EXPECT_EQ(ReadFile(DamagedFile(Db(), Noon.date())), damagedBytes);
        EXPECT_TRUE(FErrors.filter(QStringLiteral("closed dataset")).isEmpty()) << FErrors.join('\n').toStdString();
    }
}

// The command line never answers from a damaged file as if it were whole (a damaged index can
// read as fewer tasks without an error): status 2, SQLite's findings on stderr, nothing written.
TEST_F(BackupsTest, TheCommandLineRefusesADamagedFileWithTheReason)
{
    struct Case
    {
        const char *name;
        bool header;        // else 4 KiB in the middle
        const char *reason; // what SQLite says, when it is known beforehand
    };
    const Case cases[] = {{"4 KiB overwritten in the middle", false, ""},
                          {"header destroyed", true, "file is not a database"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        AddTask(QStringLiteral("first"));
        AddMany(400, QStringLiteral("older"));
        if (c.header) {
            freeDB();
            QFile file(Db());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(100, 'x'));
        } else {
            DamageMiddle(Db());
        }
        const QByteArray damagedBytes = ReadFile(Db());
        for (const QStringList &arguments : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("list"), QStringLiteral("--all")},
                                             QStringList{QStringLiteral("add"), QStringLiteral("more")}}) {
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
            // No program runs for it: a channel of its own.
            QTemporaryDir runtime;
            ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QProcessEnvironment env = ProgramEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            QProcess vrila;
            vrila.setProcessEnvironment(env);
            vrila.start(QStringLiteral(VRILA_EXE), arguments);
            ASSERT_TRUE(vrila.waitForFinished(60000));
            const QString err = QString::fromLocal8Bit(vrila.readAllStandardError());
            EXPECT_EQ(vrila.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(vrila.exitCode(), 2) << err.toStdString();
            EXPECT_TRUE(vrila.readAllStandardOutput().isEmpty());
            EXPECT_TRUE(err.contains(QStringLiteral("is damaged: ")) && err.contains(QLatin1String(c.reason))) << err.toStdString();
            EXPECT_FALSE(err.contains(QStringLiteral("is damaged: \n"))) << "the findings are named";
        }
        EXPECT_EQ(ReadFile(Db()), damagedBytes);
    }
}

// An empty file (SQLite opens it as an empty database) or a database without the task tables is
// no backup: listed as unreadable, never offered at a damaged start, and never restored.
TEST_F(BackupsTest, AnEmptyOrSchemaLessCopyIsNeitherOfferedNorRestored)
{
    StopClock(Noon);
    AddTask(QStringLiteral("kept"));
    AddTask(QStringLiteral("also kept"));
    KeepCopy(DailyFile(Db(), Noon.date().addDays(-3)));
    AddTask(QStringLiteral("current"));
    freeDB();
    // Both newer than the good copy.
    const QString empty = DailyFile(Db(), Noon.date().addDays(-1));
    WriteFile(empty, QByteArray());
    const QString other = ExtraFile(Db(), QDateTime(Noon.date().addDays(-1), QTime(18, 0)));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sqlite3"), {other, QStringLiteral("create table notes(x); insert into notes values (1);")}), 0);
    WriteFile(DailyFile(Db(), Noon.date()), ReadFile(Db())); // no day's copy is made meanwhile
    const QByteArray database = Digest(Db());

    {
        TfrmTaskList form;
        ASSERT_TRUE(WaitForBackups());
        TtasksBackupsPanel panel;
        panel.show();
        QTreeWidget *list = panel.List();
        ASSERT_EQ(list->topLevelItemCount(), 4);
        list->setFocus();
        // From the keyboard: today's copy, then the two that are no backups.
        QTest::keyClick(list, Qt::Key_Down);
        for (int row = 1; row <= 2; ++row) {
            QTest::keyClick(list, Qt::Key_Down);
            const QTreeWidgetItem *item = list->selectedItems().value(0);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->text(1), QStringLiteral("unreadable"));
            FErrors.clear();
            FUser.SetNextAnswer(QMessageBox::Yes);
            QTest::mouseClick(panel.RestoreButton(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !getBackups().Busy() && panel.isEnabled(); }, 60000));
            ASSERT_EQ(FErrors.size(), 1);
            EXPECT_TRUE(FErrors.first().contains(QStringLiteral("does not pass the check: it holds no task tables")))
                << FErrors.first().toStdString();
            EXPECT_EQ(Digest(Db()), database);
            list->setCurrentItem(list->topLevelItem(row));
        }
        EXPECT_EQ(ListedSummaries(form).size(), 3);
    }

    // Damaged: the good copy behind them is offered and restored.
    freeBackups();
    freeDB();
    QFile::remove(DailyFile(Db(), Noon.date()));
    {
        QFile file(Db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'x'));
    }
    FUser.SetNextAnswer(QMessageBox::Yes);
    TfrmTaskList form;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ShownTitled(QStringLiteral("Damaged Task Database")).isEmpty(); }, 60000));
    ASSERT_TRUE(WaitForBackups());
    const QString text = ShownTitled(QStringLiteral("Damaged Task Database")).first();
    EXPECT_TRUE(text.contains(QStringLiteral("of %1 (2 tasks: 2 open, 0 finished)")
                                  .arg(QLocale().toString(Noon.date().addDays(-3), QLocale::ShortFormat))))
        << text.toStdString();
    EXPECT_EQ(Summaries(Db()), (QStringList{QStringLiteral("also kept"), QStringLiteral("kept")}));
}

// Copies dated after today (made while the clock ran ahead) do not push out the copies made now,
// and are not trusted as the newest: they are kept and listed after today's.
TEST_F(BackupsTest, CopiesDatedAheadAreKeptAndListedAfterTodays)
{
    StopClock(Noon);
    AddTask(QStringLiteral("task"));
    QStringList expected; // newest first, as listed
    for (int days = 8; days >= 1; --days)
        expected << KeepCopy(DailyFile(Db(), Noon.date().addDays(days)));
    const QString yesterday = KeepCopy(DailyFile(Db(), Noon.date().addDays(-1)));
    const QString today = DailyFile(Db(), Noon.date());
    const QString beforeUpdate = ExtraFile(Db(), Noon.addSecs(3600));
    {
        TfrmTaskList form;
        ASSERT_TRUE(WaitForBackups());
        EXPECT_TRUE(QFileInfo::exists(today));
        // Later that day, the copy before an update.
        StopClock(Noon.addSecs(3600));
        bool started = false;
        BackUpBeforeUpdate(&form, [&] { started = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 60000));
        ASSERT_TRUE(WaitForBackups());

        TtasksBackupsPanel panel;
        panel.show();
        const QTreeWidgetItem *ahead = panel.List()->topLevelItem(2);
        ASSERT_TRUE(ahead);
        EXPECT_EQ(ahead->text(0), QStringLiteral("%1 (dated ahead)").arg(QLocale().toString(Noon.date().addDays(8), QLocale::ShortFormat)));
    }
    expected = QStringList{beforeUpdate, today} + expected + QStringList{yesterday};
    QStringList listed;
    for (const TtasksBackupInfo &info : List(Db(), false))
        listed << info.File;
    EXPECT_EQ(listed, expected);
    for (const QString &file : expected)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

// Another program holding the file in the middle of its write: a read says so in SQLite's words.
TEST_F(BackupsTest, AReadMeetingAnotherProgramsLockSaysSo)
{
    AddTask(QStringLiteral("one"));
    TfrmTaskList form;
    ASSERT_TRUE(WaitForBackups());
    ASSERT_EQ(ListedSummaries(form), QStringList{QStringLiteral("one")});
    FErrors.clear();
    ForeignLock lock(Db());
    ASSERT_TRUE(lock.Held());
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors.first().contains(QStringLiteral("database is locked"))) << FErrors.first().toStdString();
    lock.Release();
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("one")});
    EXPECT_EQ(FErrors.size(), 1);
}
