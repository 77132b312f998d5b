/*
 * Builds a checklist layout from thirty rows, opens its preview window, and checks that the
 * embedded print preview shows both pages on A4 paper under the expected title. It then prints
 * from the preview widget into a PDF file and counts that file's pages with the external pdfinfo
 * tool, to confirm that the printer gets the same pages.
 */
#include "tasks_report_preview.h"

#include "test_support.h"

#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
class ReportPreviewTest : public DataFolderTest
{
};
} // namespace

TEST_F(ReportPreviewTest, PreviewShowsEveryPreparedPageOnFullPaper)
{
    QVector<TtasksReportRow> rows(30);
    for (int i = 0; i < rows.size(); ++i)
        rows[i].title = QString("task %1").arg(i);
    const TtasksReportLayout layout = LayoutChecklist(rows, QDateTime::currentDateTime());
    // Thirty rows spill onto a second page, so this assertion pins the page split that every later
    // check depends on.
    ASSERT_EQ(layout.pages.size(), 2);

    TtasksChecklistPreview preview(layout);
    preview.show();
    auto *pages = preview.findChild<QPrintPreviewWidget *>();
    ASSERT_NE(pages, nullptr);
    // The preview may render its pages after it is shown, so the count is polled until it matches
    // rather than read once.
    QTRY_COMPARE(pages->pageCount(), 2);
    EXPECT_EQ(preview.Printer().pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(preview.windowTitle(), "TODO list");

    // Printing from the preview sends the same pages to the printer (a PDF printer here).
    const QString printed = AppData() + "/printed.pdf";
    preview.Printer().setOutputFormat(QPrinter::PdfFormat);
    preview.Printer().setOutputFileName(printed);
    pages->print();
    QProcess info;
    info.start("pdfinfo", {printed});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+2\\n")));
    preview.close();
}
