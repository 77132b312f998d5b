/*
 * Runs the user-facing exports. A checklist export first asks whether to open the result, then
 * asks for a file name, then writes the layout as PDF or HTML. A database export asks only for a
 * file name and runs ExportTasksToCSV under a modal progress window that is fed through a
 * callback. Both return false as soon as a dialog is cancelled, and true once writing has
 * finished.
 */
#include "tasks_exports.h"

#include "tasks_csv.h"
#include "tasks_dialogs.h"
#include "tasks_report_html.h"
#include "tasks_report_layout.h"
#include "tasks_report_paint.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProgressDialog>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// What our engine offers before an export: whether to open the file once it is written.
bool AskExportOptions(QWidget *parent, const QString &title, bool &openAfterwards)
{
    // The dialog lives on the stack, so its checkbox and buttons, parented to it, go away when the
    // function returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmExportOptions"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *open = new QCheckBox(QStringLiteral("Open the file after exporting"), &dialog);
    open->setObjectName(QStringLiteral("cbxOpenAfterExport"));
    layout->addWidget(open);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("btnsExportOptions"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel or closing the window leaves openAfterwards untouched and stops the export before any
    // file dialog.
    if (tasks::dialogs::Exec(&dialog) != QDialog::Accepted)
        return false;
    // Read only after acceptance, so a cancelled dialog never changes the caller's flag.
    openAfterwards = open->isChecked();
    return true;
}
} // namespace

bool ExportChecklist(QWidget *parent, const TtasksReportLayout &layout, TtasksChecklistFormat format)
{
    // Any format other than Pdf takes the HTML title, filter and writer.
    const bool pdf = format == TtasksChecklistFormat::Pdf;
    bool openAfterwards = false;
    if (!AskExportOptions(parent, pdf ? QStringLiteral("Export to PDF") : QStringLiteral("Export to HTML"), openAfterwards))
        return false;
    const QString fileName =
        tasks::dialogs::SaveFileName(parent, pdf ? QStringLiteral("Export to PDF") : QStringLiteral("Export to HTML"),
                                     QString(), pdf ? QStringLiteral("PDF Files (*.pdf)") : QStringLiteral("HTML Files (*.html *.htm)"));
    // An empty name means the file dialog was cancelled; nothing is written.
    if (fileName.isEmpty())
        return false;
    if (pdf)
        WriteChecklistPDF(layout, fileName);
    else
        WriteChecklistHTML(layout, fileName);
    // Reached only when the writer returned; a writer that raises skips opening the file.
    if (openAfterwards)
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    return true;
}

bool ExportDatabaseToCSV(QWidget *parent)
{
    // The name is used exactly as typed: no extension is added.
    const QString fileName = tasks::dialogs::SaveFileName(parent, QStringLiteral("Export DB -> CSV"), QString(),
                                                          QStringLiteral("CSV Files (*.CSV)"));
    if (fileName.isEmpty())
        return false;
    // With a null cancel text there is no cancel button, and a 0..0 range shows a busy bar until
    // the first callback sets the maximum.
    QProgressDialog progress(QStringLiteral("Exporting tasks..."), QString(), 0, 0, parent);
    progress.setObjectName(QStringLiteral("frmExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // Exports finishing within 500 ms never show the window.
    progress.setMinimumDuration(500);
    ExportTasksToCSV(fileName, [&](int done, int count) {
        // A modal progress window handles events at every step; every 500 rows keeps the windows
        // painting without costing the export more than its writing.
        if (done % 500 != 0 && done != count)
            return;
        // The count is set on each update, since the callback is the only place it is known. For
        // example, with 1234 rows the window updates at 500, 1000 and 1234.
        progress.setMaximum(count);
        progress.setValue(done);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    return true;
}
