#pragma once

// The print preview of a laid-out checklist; printing is done from there. Window layer.

#include "tasks_report_layout.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

class QWidget;

namespace tasks_report_detail {
// Constructed before the dialog and destroyed after it, so the preview never sees a dead printer.
struct PrinterHolder
{
    PrinterHolder();
    QPrinter FPrinter;
};
} // namespace tasks_report_detail

class TtasksChecklistPreview : private tasks_report_detail::PrinterHolder, public QPrintPreviewDialog
{
public:
    // The layout is copied: the preview repaints from it whenever it needs the pages.
    TtasksChecklistPreview(const TtasksReportLayout &layout, QWidget *parent = nullptr);
    QPrinter &Printer() { return FPrinter; }
    const TtasksReportLayout &Layout() const { return FLayout; }

private:
    TtasksReportLayout FLayout;
};

// Maximized and modal, as the window's "Print Tasks..." shows it.
void ShowChecklistPreview(const TtasksReportLayout &layout, QWidget *parent);
