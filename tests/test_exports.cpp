#include "qor_clock.h"
#include "tasks_dialogs.h"
#include "tasks_form_main.h"
#include "tasks_report_preview.h"
#include "test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>

// The checklist and the CSV export as a person reaches them: the list's context menu and the tray
// menu, the options dialog, then the file dialog.
class ExportsTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        StopClock(At(2026, 6, 10, 12, 0));
        tasks::dialogs::Reset();
        tasks::dialogs::SetUnattended(true);
    }
    void TearDown() override
    {
        tasks::dialogs::Reset();
        DataFolderTest::TearDown();
    }
    static void AcceptOptions()
    {
        tasks::dialogs::SetNextDialogHandler([](QDialog *dialog) {
            EXPECT_NE(dialog->findChild<QCheckBox *>(QStringLiteral("cbxOpenAfterExport")), nullptr);
            return int(QDialog::Accepted);
        });
    }
};

TEST_F(ExportsTest, ChecklistOfTheSelectionInSelectionOrderToPdfAndHtml)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils not installed";
    AddTask(QStringLiteral("Alpha task"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("Beta task"));
    TfrmTaskList form;
    ClickRow(form, QStringLiteral("Beta task"));
    ClickRow(form, QStringLiteral("Alpha task"), 1, Qt::ControlModifier);

    const QString pdf = AppData() + QStringLiteral("/checklist");
    AcceptOptions();
    tasks::dialogs::SetNextFileName(pdf);
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreePDFExport");
    ASSERT_TRUE(QFileInfo::exists(pdf)) << "written under the name as typed";
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page.contains(QStringLiteral("TODO list")));
    EXPECT_LT(page.indexOf(QStringLiteral("Beta task")), page.indexOf(QStringLiteral("Alpha task"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("unplanned")));

    const QString html = AppData() + QStringLiteral("/checklist.html");
    AcceptOptions();
    tasks::dialogs::SetNextFileName(html);
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreeHTMLExport");
    const QString written = QString::fromUtf8(ReadFile(html));
    EXPECT_LT(written.indexOf(QStringLiteral("Beta task")), written.indexOf(QStringLiteral("Alpha task")));

    // Cancelled at the options or at the file name: nothing is written.
    const QString cancelled = AppData() + QStringLiteral("/cancelled.pdf");
    tasks::dialogs::SetNextDialogHandler([](QDialog *) { return int(QDialog::Rejected); });
    tasks::dialogs::SetNextFileName(cancelled);
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itTreePDFExport");
    EXPECT_FALSE(QFileInfo::exists(cancelled)) << "no file is asked for after the options were cancelled";
    tasks::dialogs::Reset();
    tasks::dialogs::SetUnattended(true);
    AcceptOptions();
    tasks::dialogs::SetNextFileName(QString());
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
    tasks::dialogs::SetNextDialogHandler([&](QDialog *dialog) {
        auto *preview = dynamic_cast<TtasksChecklistPreview *>(dialog);
        EXPECT_NE(preview, nullptr) << "not the checklist preview";
        if (!preview)
            return int(QDialog::Rejected);
        preview->show();
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget && widget->pageCount() > 0; }));
        pages = widget ? widget->pageCount() : -1;
        for (const TtasksReportBox &box : preview->Layout().pages.value(0).boxes)
            if (box.lines.size() == 1 && box.lines.first().endsWith(QLatin1String(" task")))
                printed << box.lines.first();
        QTest::keyClick(preview, Qt::Key_Escape);
        return preview->result();
    });
    ChooseFromRowMenu(form, QStringLiteral("Alpha task"), "itPrintTasks");
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(printed, (QStringList{QStringLiteral("Gamma task"), QStringLiteral("Alpha task")}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ExportsTest, TrayExportWritesTheWholeDatabaseAndImportIsAnnounced)
{
    AddTask(QStringLiteral("open; with a semicolon"));
    AddTask(QStringLiteral("done"), At(2026, 6, 1, 9, 0), At(2026, 6, 2, 10, 0));
    TfrmTaskList form;
    const QString file = AppData() + QStringLiteral("/tasks");
    tasks::dialogs::SetNextFileName(file);
    Find<QAction>(form, "itTrayExportCSV")->trigger();
    const QByteArray csv = ReadFile(file);
    ASSERT_FALSE(csv.isEmpty());
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "UTF-8 with its mark";
    EXPECT_TRUE(csv.contains("open\\sc with a semicolon"));
    EXPECT_TRUE(csv.contains("done")) << "finished tasks of earlier days too";
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".CSV")));

    // A file that cannot be created: the error box, nothing written.
    const QString blocked = AppData() + QStringLiteral("/tasks/sub/out.csv");
    tasks::dialogs::SetNextFileName(blocked);
    Find<QAction>(form, "itTrayExportCSV")->trigger();
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(blocked));

    tasks::dialogs::Shown().clear();
    Find<QAction>(form, "itTrayImportCSV")->trigger();
    ASSERT_EQ(tasks::dialogs::Shown().size(), 1);
    EXPECT_TRUE(tasks::dialogs::Shown()[0].endsWith(QStringLiteral("|Will be implemented soon!")));
}
