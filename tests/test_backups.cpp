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
    QStringList BackupLines() const { return FLogLines.filter(QStringLiteral("EtasksBackupError")); }
    QStringList ShownTitled(const QString &title) const { return FUser.Shown.filter(QRegularExpression(QLatin1Char('^') + title + QLatin1Char('|'))); }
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
// offered with its date and task count, and the damaged file is never written to.
TEST_F(BackupsTest, ADamagedDatabaseIsKeptAndTheNewestGoodCopyOffered)
{
    enum TDamage { Page, Truncated };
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
                        && (text.contains(QStringLiteral("malformed")) || text.contains(QStringLiteral("btreeInitPage"))))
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

            if (c.restore) {
                EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("first")}));
                EXPECT_EQ(Check(Db()).State, TtasksCheck::Ok);
                EXPECT_EQ(Summaries(Db()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
                // Writable again, and its copies are made again.
                AddTask(QStringLiteral("after the restore"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(DailyFile(Db(), Noon.date())); }, 60000));
                ASSERT_TRUE(WaitForBackups());
                continue;
            }
            // Opened read-only: a save from the editor is refused with the reason, nothing is written,
            // and no copy of the damaged file is made.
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
