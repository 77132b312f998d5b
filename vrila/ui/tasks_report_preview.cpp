#include "tasks_report_preview.h"

#include "tasks_dialogs.h"
#include "tasks_report_paint.h"

tasks_report_detail::PrinterHolder::PrinterHolder() : FPrinter(QPrinter::HighResolution)
{
    // Our pages carry their own margins; the printer's must not shift them.
    FPrinter.setFullPage(true);
}

TtasksChecklistPreview::TtasksChecklistPreview(const TtasksReportLayout &layout, QWidget *parent)
    : QPrintPreviewDialog(&FPrinter, parent), FLayout(layout)
{
    FPrinter.setDocName(layout.title);
    FPrinter.setCreator(QString::fromLatin1(ChecklistProgramName));
    setObjectName(QStringLiteral("frmChecklistPreview"));
    setWindowTitle(layout.title);
    setAccessibleName(layout.title);
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *printer) {
        printer->setFullPage(true); // the preview swaps the printer's engine, which forgets it
        PaintChecklist(FLayout, *printer);
    });
}

void ShowChecklistPreview(const TtasksReportLayout &layout, QWidget *parent)
{
    TtasksChecklistPreview preview(layout, parent);
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    tasks::dialogs::Exec(&preview);
}
