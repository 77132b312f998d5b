// Writes a sample checklist (PDF and HTML) so a person can look at it: scripts/report_preview.sh.
#include "report_row.h"
#include "tasks_report_html.h"
#include "tasks_report_paint.h"

#include <QGuiApplication>
#include <QLocale>
#include <cstdio>

int main(int argc, char **argv)
{
    // The offscreen platform lets the sample run without a display, unless the caller already
    // chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_sample <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // A fixed US English locale keeps dates and numbers in the samples the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Rows that cover a set due time, a done task, a CRLF inside a note, a title too long for its
    // column, a note that wraps and a tag list with a quoted tag.
    QVector<TtasksReportRow> rows{
        ReportRow("Call the plumber about the boiler", false, "8/20/13 6:28:05 PM", "Ask about the noise at night", "Home"),
        ReportRow("Send the quarterly report", true, "8/21/13 9:00 AM", "Figures from finance\r\nCheck the totals twice", "Home,work"),
        ReportRow("Buy a birthday present for Ana", false, "unplanned", QString(), QString()),
        ReportRow(QString("A very long summary that does not fit into its column and is cut at the edge ").repeated(2), false,
            "unplanned", QString("A long note that wraps over several lines and makes its row taller. ").repeated(6),
            "\"big project\",errands,Home,work"),
    };
    // Thirty short fillers lengthen the list: every third is done (10 of them) and every fourth
    // has a note (7).
    for (int i = 1; i <= 30; ++i)
        rows << ReportRow(QString("Filler task %1").arg(i), i % 3 == 0, "unplanned", i % 4 == 0 ? "short note" : QString(), "");
    // The report's moment is fixed and equals the first row's due time, so each run lays out the
    // same output.
    const TtasksReportLayout layout = LayoutChecklist(rows, QDateTime(QDate(2013, 8, 20), QTime(18, 28, 5)));
    // The PDF is written first; any std::exception from either writer prints its message and ends
    // with status 1, and a failed PDF leaves the HTML unwritten.
    try {
        WriteChecklistPDF(layout, folder + "/checklist.pdf");
        WriteChecklistHTML(layout, folder + "/checklist.html");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
