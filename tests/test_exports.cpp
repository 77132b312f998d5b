/*
 * Drives the export features through the task list window the way a user reaches them. Each test
 * adds tasks to the database, selects rows by clicking, and triggers a menu item. UiTest's
 * scripted user (FUser) then answers the options dialog and the file dialog in turn. Each answer
 * is queued on FUser before the action whose dialog takes it, so the handler, then the file name,
 * then the trigger is the order every step keeps. Results are read back from the written files,
 * from pdftotext's layout text of the PDF, from config.ini, and from the errors and messages
 * UiTest collects.
 */
#include "qor_clock.h"
#include "tasks_form_main.h"
#include "tasks_report_preview.h"
#include "test_support_ui.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

// The checklist and the CSV export as a person reaches them: the list's context menu and the tray
// menu, the options dialog, then the file dialog.
class ExportsTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The program's clock is stopped at noon, so anything it derives from "now", such as the
        // due column or what counts as today, is the same on every run.
        StopClock(At(2026, 6, 10, 12, 0));
        FUser.Unattended = true;
    }
    // Queues the answer for the next dialog. It checks that the dialog carries a
    // cbxOpenAfterExport check box, then accepts it without touching that box, so the export goes
    // on to ask for a file name.
    void AcceptOptions()
    {
        FUser.SetNextDialogHandler([](QDialog *dialog) {
            EXPECT_NE(dialog->findChild<QCheckBox *>(QStringLiteral("cbxOpenAfterExport")), nullptr);
            return int(QDialog::Accepted);
        });
    }
};

TEST_F(ExportsTest, ChecklistOfTheSelectionInSelectionOrderToPdfAndHtml)
{
    // The PDF is only checked through pdftotext's output, so without that tool on the path the
    // whole test is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils not installed";
    AddTask(QStringLiteral("Alpha task"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("Beta task"));
    // "Gamma " followed by sixty "word " repeats, long enough that both exports are expected to
    // cut it with an ellipsis.
    const QString longSummary = QStringLiteral("Gamma ") + QStringLiteral("word ").repeated(60);
    AddTask(longSummary);
    TfrmTaskList form;
    ClickRow(form, QStringLiteral("Beta task"));
    // Beta is clicked first and the others are added with Ctrl, so the selection order differs
    // from the list order; the exports must follow the selection, which puts Beta before Alpha.
    ClickRow(form, QStringLiteral("Alpha task"), 1, Qt::ControlModifier);
    ClickRow(form, longSummary, 1, Qt::ControlModifier);

    const QString pdf = AppData() + QStringLiteral("/checklist.pdf");
    AcceptOptions();
    FUser.SetNextFileName(pdf);
    // The menu is opened on Alpha's row, yet the checklist covers the whole selection.
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreePDFExport");
    ASSERT_TRUE(QFileInfo::exists(pdf));
    QProcess text;
    // -layout keeps the page's columns on their lines, and "-" sends the text to standard output,
    // which is read just below.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page.contains(QStringLiteral("TODO list")));
    EXPECT_LT(page.indexOf(QStringLiteral("Beta task")), page.indexOf(QStringLiteral("Alpha task"))) << page.toStdString();
    // Beta was added without a due date, so its due column prints "unplanned".
    EXPECT_TRUE(page.contains(QStringLiteral("unplanned")));
    // A summary cut at the column's edge says so.
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Gamma (word )+word\u2026")))) << page.toStdString();

    const QString html = AppData() + QStringLiteral("/checklist.html");
    AcceptOptions();
    FUser.SetNextFileName(html);
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreeHTMLExport");
    const QString written = QString::fromUtf8(ReadFile(html));
    EXPECT_LT(written.indexOf(QStringLiteral("Beta task")), written.indexOf(QStringLiteral("Alpha task")));
    EXPECT_TRUE(written.contains(QRegularExpression(QStringLiteral(">Gamma (word )+word\u2026</div>"))));

    // Cancelled at the options or at the file name: nothing is written.
    const QString cancelled = AppData() + QStringLiteral("/cancelled.pdf");
    // The options are rejected while a file name is still queued. If the export went on to the
    // file dialog anyway, it would write cancelled.pdf, and the check below would fail.
    FUser.SetNextDialogHandler([](QDialog *) { return int(QDialog::Rejected); });
    FUser.SetNextFileName(cancelled);
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreePDFExport");
    EXPECT_FALSE(QFileInfo::exists(cancelled)) << "no file is asked for after the options were cancelled";
    // Drops the file name the cancelled export left unused, so it cannot answer the next file
    // dialog.
    FUser.ForgetAnswers();
    AcceptOptions();
    // An empty file name is the answer for cancelling the file dialog; that must end the export
    // without an error.
    FUser.SetNextFileName(QString());
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreePDFExport");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ExportsTest, PrintTasksPreviewsTheSelectedTasksInSelectionOrder)
{
    AddTask(QStringLiteral("Alpha task"));
    AddTask(QStringLiteral("Beta task"));
    AddTask(QStringLiteral("Gamma task"));
    TfrmTaskList form;
    ClickRow(form, QStringLiteral("Gamma task"));
    ClickRow(form, QStringLiteral("Alpha task"), 1, Qt::ControlModifier);
    QStringList printed;
    int pages = -1;
    // The handler takes the checklist preview, shows it so the preview widget lays out its pages,
    // and waits until at least one page exists. It collects the task lines from the first page,
    // then presses Escape and returns the dialog's result as if it had run modally.
    FUser.SetNextDialogHandler([&](QDialog *dialog) {
        auto *preview = dynamic_cast<TtasksChecklistPreview *>(dialog);
        EXPECT_NE(preview, nullptr) << "not the checklist preview";
        if (!preview)
            return int(QDialog::Rejected);
        preview->show();
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget && widget->pageCount() > 0; }));
        pages = widget ? widget->pageCount() : -1;
        // value(0) yields an empty page when the layout has none, so the loop then adds nothing
        // and the comparison below fails instead of crashing.
        for (const TtasksReportBox &box : preview->Layout().pages.value(0).boxes)
            if (box.lines.size() == 1 && box.lines.first().endsWith(QLatin1String(" task")))
                printed << box.lines.first();
        QTest::keyClick(preview, Qt::Key_Escape);
        return preview->result();
    });
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itPrintTasks");
    // pages starts at -1, so a handler that never ran shows up here as -1 rather than as a page
    // count.
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(printed, (QStringList{QStringLiteral("Gamma task"), QStringLiteral("Alpha task")}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ExportsTest, TrayExportWritesTheWholeDatabaseAndImportIsAnnounced)
{
    // The semicolon is expected in the file escaped as "\sc".
    AddTask(QStringLiteral("open; with a semicolon"));
    // Due and finished on earlier days; the tray export still writes it, unlike the list, which
    // shows only today's finished tasks.
    AddTask(QStringLiteral("done"), At(2026, 6, 1, 9, 0), At(2026, 6, 2, 10, 0));
    TfrmTaskList form;
    const QString file = AppData() + QStringLiteral("/tasks.csv");
    FUser.SetNextFileName(file);
    Find<QAction>(form, "itTrayExportCSV")->trigger();
    const QByteArray csv = ReadFile(file);
    ASSERT_FALSE(csv.isEmpty());
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "UTF-8 with its mark";
    EXPECT_TRUE(csv.contains("open\\sc with a semicolon"));
    EXPECT_TRUE(csv.contains("done")) << "finished tasks of earlier days too";

    // A file that cannot be created: the error box, nothing written.
    const QString blocked = AppData() + QStringLiteral("/tasks/sub/out.csv");
    FUser.SetNextFileName(blocked);
    Find<QAction>(form, "itTrayExportCSV")->trigger();
    // The one error comes from this failed export; the first export raised none.
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(blocked));

    // The export read back finds its own tasks: updated, not doubled.
    FUser.Shown.clear();
    FUser.SetNextFileName(file);
    Find<QAction>(form, "itTrayImportCSV")->trigger();
    ASSERT_EQ(FUser.Shown.size(), 1);
    // Both rows of the file match existing tasks, so the import counts two updated and none new.
    EXPECT_TRUE(FUser.Shown[0].contains(QStringLiteral("0 new tasks, 2 updated."))) << FUser.Shown[0].toStdString();
}

namespace {
// An environment variable for one test; its value comes back afterwards.
class EnvValue
{
public:
    // Records whether the variable was set, and its old value, before overwriting it, so the
    // destructor can tell restoring from removing.
    EnvValue(const char *name, const QByteArray &value) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvValue()
    {
        // A variable that did not exist before is removed again rather than left set to an empty
        // value.
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char *FName;
    bool FHad;
    QByteArray FOld;
};
} // namespace

TEST_F(ExportsTest, NamesGetTheFiltersExtensionAndTheDialogOpensWhereTheLastExportWent)
{
    const QString home = AppData() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    // HOME and XDG_CONFIG_HOME point into the test's data folder, so the default export folder is
    // looked up there and not in the real home.
    EnvValue homeVar("HOME", home.toLocal8Bit());
    EnvValue configVar("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    AddTask(QStringLiteral("a task"));
    TfrmTaskList form;
    ClickRow(form, QStringLiteral("a task"));
    const QString settingsFile = DataPath(QStringLiteral("config.ini"));
    // Queues the typed name and starts one export: the CSV from the tray action, or the PDF and
    // HTML from the row menu after accepting the options. It returns the folder last offered to
    // the file dialog, or an empty string if none was offered.
    auto exportAs = [&](const char *item, const QString &typed) {
        FUser.SetNextFileName(typed);
        if (QByteArray(item) == "itTrayExportCSV") {
            Find<QAction>(form, item)->trigger();
        } else {
            AcceptOptions();
            ChooseFromRowMenu(form, QStringLiteral("a task"), item);
        }
        return FUser.OfferedFolders.value(FUser.OfferedFolders.size() - 1);
    };

    // Not the folder the program was started from: home's Documents, or home while there is none.
    EXPECT_EQ(exportAs("itTrayExportCSV", QString()), home);
    const QString documents = home + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    // A bare name is taken in the offered folder and gets the CSV filter's extension.
    EXPECT_EQ(exportAs("itTrayExportCSV", QStringLiteral("in documents")), documents);
    EXPECT_TRUE(QFileInfo::exists(documents + QStringLiteral("/in documents.csv")));
    EXPECT_EQ(ReadFile(settingsFile), DefaultSettingsText) << "nothing to remember while the folder is the usual one";

    struct Case { const char *item; const char *typed; const char *written; };
    const Case cases[] = {
        {"itTrayExportCSV", "tasks", "tasks.csv"},
        {"itTrayExportCSV", "dotted.", "dotted.csv"},
        {"itTrayExportCSV", "own.txt", "own.txt"},
        {"itTreePDFExport", "checklist", "checklist.pdf"},
        {"itTreePDFExport", "checklist.PDF", "checklist.PDF"},
        {"itTreeHTMLExport", "page", "page.html"},
        {"itTreeHTMLExport", "page.htm", "page.htm"},
    };
    const QString out = AppData() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    // An absolute path into out makes out the remembered folder for every case below.
    exportAs("itTrayExportCSV", out + QStringLiteral("/first"));
    // "dotted." becomes "dotted.csv", and "checklist.PDF" keeps its own extension regardless of
    // its case; only a name without an extension gets the filter's one.
    for (const Case &c : cases) {
        // Each dialog opens in the folder of the export before it.
        EXPECT_EQ(exportAs(c.item, QString::fromLatin1(c.typed)), out) << c.typed;
        EXPECT_TRUE(QFileInfo::exists(out + QLatin1Char('/') + QString::fromLatin1(c.written))) << c.typed;
    }
    // Seven cases plus the first export give eight files; a case that wrote under another name
    // would change the count.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), qsizetype(std::size(cases)) + 1);
    // Remembered in a section of its own; the settings above it stay as they were.
    EXPECT_EQ(ReadFile(settingsFile), DefaultSettingsText + "[exports]\nlast_folder=" + out.toUtf8() + "\n");

    // A folder whose name would break the file's lines is used but not remembered.
    const QByteArray remembered = ReadFile(settingsFile);
    // The folder's name holds a line break and a section header, which would corrupt config.ini if
    // it were written there.
    const QString odd = AppData() + QStringLiteral("/two\n[main]");
    ASSERT_TRUE(QDir().mkpath(odd));
    exportAs("itTrayExportCSV", odd + QStringLiteral("/odd"));
    EXPECT_TRUE(QFileInfo::exists(odd + QStringLiteral("/odd.csv")));
    EXPECT_EQ(ReadFile(settingsFile), remembered);

    // A remembered folder that is gone: Documents again.
    ASSERT_TRUE(QDir(out).removeRecursively());
    // With out removed, the remembered folder is skipped and the dialog falls back to Documents.
    EXPECT_EQ(exportAs("itTreeHTMLExport", QString()), documents);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}
